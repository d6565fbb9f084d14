// Data-entry forms: fields made of a label and an input area shaped by a template, edited in place in
// the caller's buffers inside a window, until one of the caller's exit keys.
#pragma once

#include "tui/window.h"

#include <cstdint>

// Templates
// '#' any character 32..128, '9' a digit, 'U' any character 32..128 with a-z made upper case; every
// other template character is a literal, copied into the value and never stopped on ("##:##").
inline constexpr char TPL_ANY = '#';
inline constexpr char TPL_DIGIT = '9';
inline constexpr char TPL_UPPER = 'U';

// Records
// A form is an array of fields ended by one whose value is null.
struct FormField {
    char* value = nullptr;        // the caller's buffer: at least the template's length + 1 bytes
    const char* label = nullptr;  // shown before the input area, or null
    const char* tmpl = nullptr;   // one template character per value position
    std::int16_t length = 0;      // the template's length; -1: shown but never edited
    std::int16_t col = 0, row = 0; // the label's place in the form window
    std::int16_t labelFg = 7, labelBg = 0;
    std::int16_t valueFg = 15, valueBg = 0;
    std::int16_t editFg = 0, editBg = 7;
    int (*check)(const char* value) = nullptr; // called when the field is left; 0 keeps the cursor there
    const char* help = nullptr;                // shown in the help window while the field is edited
    bool masked = false;                       // non-blanks drawn as '*'
};

// Running
// Edits the fields from the first editable one until a key of `exit_keys` (ended by TK_END_OF_KEYS);
// returns that key. The values are in the buffers whatever the key: there is no cancel.
int form_run(Window* w, Window* help, const FormField* fields, const int* exit_keys);
// Draws every field, its value shaped by its template.
void form_draw(Window* w, const FormField* fields);
// Edits one field; returns the key that ended it (Tab, Enter, Shift-Tab, Up, Down, Ctrl-Tab or an
// exit key).
int field_edit(Window* w, Window* help, const FormField& field, const int* exit_keys);
