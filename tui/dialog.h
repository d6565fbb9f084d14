// Dialogs: a window of controls (buttons, static texts, edit lines, check boxes, radio buttons and
// list boxes) described by constant records of the calling program, and the message box built on
// them. A dialog runs its own key loop until one of its buttons ends it.
#pragma once

#include "tui/list.h"
#include "tui/menu.h"

#include <cstdint>

// Dialogs
inline constexpr std::int16_t DIALOG_HELP_LINE = 0x01;

inline constexpr std::int16_t CTL_BUTTON = 0;
inline constexpr std::int16_t CTL_STATIC = 4;
inline constexpr std::int16_t CTL_EDIT = 8;
inline constexpr std::int16_t CTL_CHECK = 16;
inline constexpr std::int16_t CTL_RADIO = 32;
inline constexpr std::int16_t CTL_LIST = 64;

inline constexpr std::int16_t CF_FOCUS = 0x01;    // can take the focus
inline constexpr std::int16_t CF_FUNCTION = 0x02; // buttons: call the function
inline constexpr std::int16_t CF_DIALOG = 0x04;   // buttons: run the dialog, then the callback
inline constexpr std::int16_t CF_MENU = 0x08;     // buttons: run the menu, then the callback
inline constexpr std::int16_t CF_END = 0x10;      // buttons: end the dialog when the callback agrees

struct Control {
    const char* text = nullptr; // the label; null ends the control array
    std::int16_t kind = CTL_STATIC;
    std::int16_t flags = 0;
    int hotKey = 0;           // key code that selects the control, upper case
    std::int16_t hotPos = -1; // index of the hot letter in the label
    std::int16_t col = 0, row = 0; // inside the dialog window
    std::int16_t maxLength = 0;    // edit line: the most characters the buffer takes
    std::int16_t width = 0;        // edit line: characters shown
    std::int16_t value = 0;        // radio button: the value it stands for
    std::int16_t normalFg = 7, normalBg = 0, focusFg = 0, focusBg = 7;
    char* buffer = nullptr;             // edit line: maxLength + 1 bytes
    std::int16_t* variable = nullptr;   // check box: its flag; radio button: the variable
    PickList* list = nullptr;           // list box (its col and row are screen positions)
    const Menu* menu = nullptr;         // CF_MENU
    const Dialog* dialog = nullptr;     // CF_DIALOG
    void (*function)() = nullptr;       // CF_FUNCTION
    const char* help = nullptr;
    // Buttons: non-zero ends the dialog (no callback counts as yes). Edit lines: called on Tab,
    // Enter and Esc. List boxes: called with the chosen node.
    int (*callback)(ListNode* node) = nullptr;
};

struct Dialog {
    std::int16_t col = 0, row = 0, rows = 3, cols = 3;
    std::int16_t flags = 0; // DIALOG_HELP_LINE
    Cell fill = BLANK_CELL;
    std::int16_t helpFg = 7, helpBg = 0;
    std::int16_t helpCol = 0, helpRow = 0, helpWidth = 0;
    std::int16_t border = BORDER_NONE, borderFg = 7, borderBg = 0;
    std::int16_t shadow = SHADOW_NONE, shadowAttr = 8;
    const char* title = nullptr;
    void (*start)() = nullptr;         // called once before the dialog is shown
    const Control* controls = nullptr; // ended by a control with a null text; at most 100
};

// Runs the dialog until a button ends it; returns the index of the control that had the focus.
int dialog_run(const Dialog& dialog);
// A centred box with a text and one or two buttons (Enter and Esc); true when it ended on the first.
bool message_box(const char* title, const char* text, const char* first, const char* second);
