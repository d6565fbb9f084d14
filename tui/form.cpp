// Forms of the toolkit: values shaped by templates, the editing of one field, and the walk between
// fields. Toolkit layer, on windows and input. A value always has exactly its template's length
// (blank-padded, literals in place) once shaped; nothing is written past the template's end + 1.
//
// Editing inserts: a typed character pushes the input positions from the cursor one to the right
// (the last one is lost); Backspace and Del pull them left and blank the last one. There is no
// overwrite mode; Home, End and Esc do nothing unless they are exit keys.
#include "tui/form.h"

#include "platform/screen.h"
#include "tui/input.h"

#include <cstring>
#include <string>

namespace {

constexpr int FIELDS_MAX = 1000;

int tmpl_len(const FormField& f) { return f.tmpl ? static_cast<int>(std::strlen(f.tmpl)) : 0; }

bool is_input(char t) { return t == TPL_ANY || t == TPL_DIGIT || t == TPL_UPPER; }

int label_len(const FormField& f) { return f.label ? static_cast<int>(std::strlen(f.label)) : 0; }

bool editable(const FormField& f) { return f.length != -1; }

// Literals take the template's character; input positions keep theirs, or become blanks when the
// whole value was empty; the value ends after the template.
void shape(const FormField& f)
{
    int n = tmpl_len(f);
    bool empty = f.value[0] == 0;
    bool ended = empty;
    for (int i = 0; i < n; ++i) {
        ended = ended || f.value[i] == 0;
        if (!is_input(f.tmpl[i]))
            f.value[i] = f.tmpl[i];
        else if (ended)
            f.value[i] = ' ';
    }
    f.value[n] = 0;
}

void draw_value(Window* w, const FormField& f, int fg, int bg)
{
    std::string shown(f.value);
    if (f.masked)
        for (int i = 0; i < static_cast<int>(shown.size()); ++i)
            if (is_input(f.tmpl[i]) && shown[static_cast<std::size_t>(i)] != ' ')
                shown[static_cast<std::size_t>(i)] = '*';
    win_put_text(w, shown.c_str(), f.col + label_len(f), f.row, fg, bg);
}

void show_help(Window* help, const FormField& f)
{
    if (!help)
        return;
    win_clear(help);
    win_put_text(help, f.help, 0, 0, f.valueFg, f.valueBg);
}

int first_input(const FormField& f)
{
    int n = tmpl_len(f);
    for (int i = 0; i < n; ++i)
        if (is_input(f.tmpl[i]))
            return i;
    return -1;
}

int prev_input(const FormField& f, int at)
{
    for (int i = at - 1; i >= 0; --i)
        if (is_input(f.tmpl[i]))
            return i;
    return at;
}

int next_input(const FormField& f, int at)
{
    int n = tmpl_len(f);
    for (int i = at + 1; i < n; ++i)
        if (is_input(f.tmpl[i]))
            return i;
    return at;
}

// Pulls the input positions after `at` one to the left; the last becomes a blank.
void delete_at(const FormField& f, int at)
{
    for (int i = at, j; (j = next_input(f, i)) != i; i = j)
        f.value[i] = f.value[j];
    int last = at;
    for (int j; (j = next_input(f, last)) != last;)
        last = j;
    f.value[last] = ' ';
}

// Pushes the input positions from `at` one to the right (the last is lost) and puts `ch` at `at`.
void insert_at(const FormField& f, int at, char ch)
{
    int last = at;
    for (int j; (j = next_input(f, last)) != last;)
        last = j;
    for (int i = last; i != at;) {
        int p = prev_input(f, i);
        f.value[i] = f.value[p];
        i = p;
    }
    f.value[at] = ch;
}

// The character a key puts at a template position, or 0 when the template refuses it. Text is
// every character from 32 to 254 of code page 437, so a letter typed as "ü" is one too.
char accepted(char t, int key)
{
    if (key < 32 || key > 254)
        return 0;
    if (t == TPL_DIGIT)
        return key >= '0' && key <= '9' ? static_cast<char>(key) : 0;
    if (t == TPL_UPPER)
        return static_cast<char>(cp437_upper(static_cast<std::uint8_t>(key)));
    return t == TPL_ANY ? static_cast<char>(key) : 0;
}

bool is_exit_key(const int* exit_keys, int key)
{
    for (; exit_keys && *exit_keys != TK_END_OF_KEYS; ++exit_keys)
        if (*exit_keys == key)
            return true;
    return false;
}

bool ends_field(int key)
{
    return key == TK_TAB || key == TK_ENTER || key == TK_SHIFT_TAB || key == TK_UP || key == TK_DOWN ||
           key == TK_CTRL_TAB;
}

// The form's hit rule: a click on a field's row, from its column to the end of its input, makes it
// the `clicked` field and stands for Ctrl-Tab.
int form_hit(Window* w, const FormField* fields, int& clicked, int col, int row)
{
    if (!w)
        return -1;
    const WindowDesc& d = w->desc;
    if (col < d.col || col >= d.col + d.cols || row < d.row || row >= d.row + d.rows)
        return -1;
    int x = col - d.col, y = row - d.row;
    for (int i = 0; i < FIELDS_MAX && fields[i].value; ++i) {
        const FormField& f = fields[i];
        if (editable(f) && y == f.row && x >= f.col && x <= f.col + label_len(f) + f.length) {
            clicked = i;
            return TK_CTRL_TAB;
        }
    }
    return -1;
}

} // namespace

void form_draw(Window* w, const FormField* fields)
{
    for (int i = 0; i < FIELDS_MAX && fields[i].value; ++i) {
        const FormField& f = fields[i];
        shape(f);
        if (f.label)
            win_put_text(w, f.label, f.col, f.row, f.labelFg, f.labelBg);
        draw_value(w, f, f.valueFg, f.valueBg);
    }
}

int field_edit(Window* w, Window* help, const FormField& f, const int* exit_keys)
{
    shape(f);
    int at = first_input(f);
    for (;;) {
        draw_value(w, f, f.editFg, f.editBg);
        show_help(help, f);
        win_set_cursor(w, f.col + label_len(f) + std::max(at, 0), f.row);
        int key = get_key();
        if (ends_field(key) || is_exit_key(exit_keys, key)) {
            draw_value(w, f, f.valueFg, f.valueBg);
            show_help(help, f);
            return key;
        }
        if (at < 0)
            continue; // a template of literals only takes nothing
        if (key == TK_BACKSPACE) {
            at = prev_input(f, at);
            delete_at(f, at);
        } else if (key == TK_LEFT) {
            at = prev_input(f, at);
        } else if (key == TK_RIGHT) {
            at = next_input(f, at);
        } else if (key == TK_DEL) {
            delete_at(f, at);
        } else if (char ch = accepted(f.tmpl[at], key)) {
            insert_at(f, at, ch);
            at = next_input(f, at);
        }
    }
}

int form_run(Window* w, Window* help, const FormField* fields, const int* exit_keys)
{
    form_draw(w, fields);
    int count = 0;
    while (count < FIELDS_MAX && fields[count].value)
        ++count;
    int current = 0;
    while (current < count && !editable(fields[current]))
        ++current;
    if (current == count) // nothing to edit: wait for an exit key
        for (;;)
            if (int key = get_key(); is_exit_key(exit_keys, key))
                return key;
    for (;;) {
        int clicked = -1;
        set_mouse_target(MOUSE_FORM, [w, fields, &clicked](int col, int row) {
            return form_hit(w, fields, clicked, col, row);
        });
        int key = field_edit(w, help, fields[current], exit_keys);
        if (fields[current].check) {
            int ok = fields[current].check(fields[current].value);
            form_draw(w, fields);
            if (!ok)
                continue;
        }
        if (clicked >= 0)
            current = clicked;
        if (key == TK_TAB || key == TK_ENTER || key == TK_DOWN) {
            for (int i = current + 1; i < count; ++i)
                if (editable(fields[i])) {
                    current = i;
                    break;
                }
        } else if (key == TK_SHIFT_TAB || key == TK_UP) {
            for (int i = current - 1; i >= 0; --i)
                if (editable(fields[i])) {
                    current = i;
                    break;
                }
        } else if (key != TK_CTRL_TAB) {
            set_mouse_target(MOUSE_NONE, nullptr);
            return key;
        }
    }
}
