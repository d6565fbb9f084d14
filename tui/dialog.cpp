// Dialogs of the toolkit: the focus among the controls, what each kind of control does with a key,
// their drawing, and the message box built from a fixed template. Toolkit layer, on windows, input,
// menus and pick lists. The records stay constant: what changes while a dialog runs (the focus, the
// cursor of each edit line, the view of each list box) lives in the run's own state.
//
// One pass of the loop: a key (or a click, which gives its control the focus and stands for its hot
// key) first chooses the focus, then the focused control acts on the key:
//   hot key of a control ............ that control gets the focus (not a printable key in an edit line)
//   Tab, Right*, Enter in an edit line, Down**  the next control that takes the focus, wrapping
//   Shift-Tab, Left*, Up** ........... the previous one
//   (* not in an edit line, ** not in a list box; an Enter that leaves an edit line is used up)
#include "tui/dialog.h"

#include "tui/input.h"
#include "tui/list_view.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int CONTROLS_MAX = 100;

struct DialogRun {
    const Dialog* dialog = nullptr;
    Window* window = nullptr;
    int count = 0;
    int focus = -1;
    bool ended = false;
    std::vector<int> cursor;        // per edit line: the cursor in its buffer
    std::vector<ListView> views;    // per list box
};

int label_len(const Control& c) { return c.text ? static_cast<int>(std::strlen(c.text)) : 0; }

bool takes_focus(const Control& c) { return (c.flags & CF_FOCUS) != 0; }

bool printable(int key) { return key >= 32 && key < TK_EXTENDED; }

// The columns a click may hit after a control's column.
int hit_width(const Control& c)
{
    switch (c.kind) {
    case CTL_EDIT:
        return label_len(c) + c.width;
    case CTL_CHECK:
    case CTL_RADIO:
        return label_len(c) + 4;
    default:
        return label_len(c);
    }
}

// A click on a control gives it the focus and stands for its hot key (Ctrl-Tab, which no control
// acts on, when it has none).
int dialog_hit(DialogRun& run, int col, int row)
{
    if (!run.window)
        return -1;
    const Control* cs = run.dialog->controls;
    for (int i = 0; i < run.count; ++i) {
        const Control& c = cs[i];
        bool hit = false;
        if (c.kind == CTL_LIST && c.list && c.list->window) {
            const WindowDesc& d = c.list->window->desc;
            hit = col >= d.col && col < d.col + d.cols && row >= d.row && row < d.row + d.rows;
        } else {
            int x = col - run.window->desc.col, y = row - run.window->desc.row;
            hit = y == c.row && x >= c.col && x < c.col + hit_width(c);
        }
        if (hit && takes_focus(c)) {
            run.focus = i;
            return c.hotKey ? c.hotKey : TK_CTRL_TAB;
        }
    }
    return -1;
}

void draw_control(DialogRun& run, int i)
{
    const Control& c = run.dialog->controls[i];
    Window* w = run.window;
    bool focused = i == run.focus;
    int fg = focused ? c.focusFg : c.normalFg, bg = focused ? c.focusBg : c.normalBg;
    int cursor_col = c.col;
    switch (c.kind) {
    case CTL_BUTTON:
        win_put_text(w, c.text, c.col, c.row, fg, bg);
        if (c.hotPos >= 0 && c.hotPos < label_len(c))
            win_put_char(w, static_cast<std::uint8_t>(c.text[c.hotPos]), c.col + c.hotPos, c.row,
                         focused ? c.normalFg : c.focusFg, focused ? c.normalBg : c.focusBg);
        break;
    case CTL_STATIC:
        win_put_text(w, c.text, c.col, c.row, c.normalFg, c.normalBg);
        break;
    case CTL_EDIT: {
        win_put_text(w, c.text, c.col, c.row, c.normalFg, c.normalBg);
        int at = run.cursor[static_cast<std::size_t>(i)];
        int first = std::max(0, at - c.width + 1);
        std::string shown = c.buffer ? std::string(c.buffer) : std::string();
        shown = first < static_cast<int>(shown.size()) ? shown.substr(static_cast<std::size_t>(first)) : "";
        shown.resize(static_cast<std::size_t>(std::max<int>(c.width, 0)), ' ');
        win_put_text(w, shown.c_str(), c.col + label_len(c), c.row, fg, bg);
        cursor_col = c.col + label_len(c) + at - first;
        break;
    }
    case CTL_CHECK:
    case CTL_RADIO: {
        bool on = c.variable && (c.kind == CTL_CHECK ? *c.variable != 0 : *c.variable == c.value);
        char mark[5] = {c.kind == CTL_CHECK ? '[' : '<', ' ', c.kind == CTL_CHECK ? ']' : '>', ' ', 0};
        if (on)
            mark[1] = static_cast<char>(c.kind == CTL_CHECK ? 0xFB : 4);
        win_put_text(w, mark, c.col, c.row, fg, bg);
        win_put_text(w, c.text, c.col + 4, c.row, fg, bg);
        cursor_col = c.col + 1;
        break;
    }
    case CTL_LIST:
        if (c.list)
            listview_draw(run.views[static_cast<std::size_t>(i)], focused);
        return;
    default:
        break;
    }
    if (focused)
        win_set_cursor(w, cursor_col, c.row);
}

void draw_all(DialogRun& run)
{
    for (int i = 0; i < run.count; ++i)
        if (i != run.focus)
            draw_control(run, i);
    if (run.focus >= 0)
        draw_control(run, run.focus); // last, so that it keeps the cursor
}

// The next (step 1) or previous (step -1) control that takes the focus, wrapping.
int step_focus(const DialogRun& run, int step)
{
    for (int k = 1; k <= run.count; ++k) {
        int i = ((run.focus + step * k) % run.count + run.count) % run.count;
        if (takes_focus(run.dialog->controls[i]))
            return i;
    }
    return run.focus;
}

// Chooses the focus for a key; returns the key the focused control then acts on (0 when used up).
int choose_focus(DialogRun& run, int key)
{
    const Control* cs = run.dialog->controls;
    const Control& f = cs[run.focus];
    bool in_edit = f.kind == CTL_EDIT, in_list = f.kind == CTL_LIST;
    if (!(in_edit && printable(key))) {
        int k = key < TK_EXTENDED ? std::toupper(key) : key;
        for (int i = 0; i < run.count; ++i)
            if (cs[i].hotKey != 0 && cs[i].hotKey == k && takes_focus(cs[i])) {
                run.focus = i;
                return k;
            }
    }
    if (in_edit && (key == TK_TAB || key == TK_ENTER || key == TK_ESC) && f.callback)
        f.callback(nullptr);
    if (key == TK_TAB || (key == TK_RIGHT && !in_edit) || (key == TK_ENTER && in_edit) || (key == TK_DOWN && !in_list)) {
        run.focus = step_focus(run, 1);
        return key == TK_ENTER && in_edit ? 0 : key;
    }
    if (key == TK_SHIFT_TAB || (key == TK_LEFT && !in_edit) || (key == TK_UP && !in_list))
        run.focus = step_focus(run, -1);
    return key;
}

void edit_key(const Control& c, int& at, int key)
{
    if (!c.buffer)
        return;
    int len = static_cast<int>(std::strlen(c.buffer));
    at = std::min(at, len);
    if (key == TK_BACKSPACE && at > 0) {
        std::memmove(c.buffer + at - 1, c.buffer + at, static_cast<std::size_t>(len - at + 1));
        --at;
    } else if (key == TK_DEL && at < len) {
        std::memmove(c.buffer + at, c.buffer + at + 1, static_cast<std::size_t>(len - at));
    } else if (key == TK_HOME) {
        at = 0;
    } else if (key == TK_END) {
        at = len; // the end of the text: the buffer has nothing beyond it
    } else if (key == TK_LEFT && at > 0) {
        --at;
    } else if (key == TK_RIGHT && at < len) {
        ++at;
    } else if (printable(key) && key < 256 && at < c.maxLength) {
        // Shift right within the buffer of maxLength characters; the last one is lost.
        int keep = std::min(len, c.maxLength - 1);
        std::memmove(c.buffer + at + 1, c.buffer + at, static_cast<std::size_t>(std::max(keep - at, 0)));
        c.buffer[at] = static_cast<char>(key);
        c.buffer[keep + 1] = 0;
        ++at;
    }
}

void act(DialogRun& run, int key)
{
    const Control& c = run.dialog->controls[run.focus];
    int k = key < TK_EXTENDED ? std::toupper(key) : key;
    bool pressed = (c.hotKey != 0 && k == c.hotKey) || key == TK_ENTER || key == TK_SPACE;
    switch (c.kind) {
    case CTL_BUTTON:
        if (!pressed)
            break;
        if (c.flags & CF_END) {
            if (!c.callback || c.callback(nullptr))
                run.ended = true;
        } else if ((c.flags & CF_FUNCTION) && c.function) {
            c.function();
        } else if ((c.flags & CF_MENU) && c.menu) {
            menu_run(*c.menu);
            if (c.callback)
                c.callback(nullptr);
        } else if ((c.flags & CF_DIALOG) && c.dialog) {
            dialog_run(*c.dialog);
            if (c.callback)
                c.callback(nullptr);
        }
        break;
    case CTL_EDIT:
        edit_key(c, run.cursor[static_cast<std::size_t>(run.focus)], key);
        break;
    case CTL_CHECK:
        if (pressed && c.variable)
            *c.variable = *c.variable ? 0 : 1;
        break;
    case CTL_RADIO:
        if (pressed && c.variable)
            *c.variable = c.value;
        break;
    case CTL_LIST: {
        ListView& v = run.views[static_cast<std::size_t>(run.focus)];
        if (key == TK_UP || key == TK_DOWN) {
            listview_move(v, key);
        } else if (key == TK_ENTER && c.list) {
            listview_draw(v, true);
            ListNode* node = listview_node_at(v, v.row);
            if (c.callback)
                c.callback(node);
            v.top = c.list->first;
            v.row = 0;
        }
        break;
    }
    default:
        break;
    }
}

void show_help(const DialogRun& run, Window* help)
{
    if (!help || run.focus < 0)
        return;
    const Dialog& d = *run.dialog;
    win_clear(help);
    win_put_text(help, run.dialog->controls[run.focus].help, 0, 0, d.helpFg, d.helpBg);
}

} // namespace

int dialog_run(const Dialog& d)
{
    if (d.start)
        d.start();
    DialogRun run;
    run.dialog = &d;
    while (d.controls && run.count < CONTROLS_MAX && d.controls[run.count].text)
        ++run.count;
    for (int i = 0; i < run.count && run.focus < 0; ++i)
        if (takes_focus(d.controls[i]))
            run.focus = i;
    run.cursor.assign(static_cast<std::size_t>(run.count), 0);
    run.views.resize(static_cast<std::size_t>(run.count));

    run.window = win_open({.col = d.col,
                           .row = d.row,
                           .cols = d.cols,
                           .rows = d.rows,
                           .fill = d.fill,
                           .border = d.border,
                           .borderFg = d.borderFg,
                           .borderBg = d.borderBg,
                           .shadow = d.shadow,
                           .shadowAttr = d.shadowAttr,
                           .title = d.title,
                           .bottom = nullptr});
    for (int i = 0; i < run.count; ++i) {
        const Control& c = d.controls[i];
        if (c.kind == CTL_LIST && c.list) {
            c.list->window = win_open(listview_desc(*c.list));
            run.views[static_cast<std::size_t>(i)] = {.list = c.list, .top = c.list->first, .row = 0};
        }
    }
    draw_all(run);
    Window* help = nullptr;
    if (d.flags & DIALOG_HELP_LINE)
        help = win_open({.col = d.helpCol,
                         .row = d.helpRow,
                         .cols = d.helpWidth,
                         .rows = 1,
                         .fill = make_cell(' ', colour_attr(d.helpFg, d.helpBg))});

    for (;;) {
        show_help(run, help);
        if (run.ended || run.focus < 0) // nothing could end it
            break;
        set_mouse_target(MOUSE_DIALOG, [&run](int col, int row) { return dialog_hit(run, col, row); });
        int key = get_key();
        if (run.focus >= 0) {
            key = choose_focus(run, key);
            act(run, key);
        }
        draw_all(run);
    }

    for (int i = 0; i < run.count; ++i) {
        const Control& c = d.controls[i];
        if (c.kind == CTL_LIST && c.list) {
            win_close(c.list->window);
            c.list->window = nullptr;
        }
    }
    set_mouse_target(MOUSE_NONE, nullptr);
    win_destroy(help);
    win_destroy(run.window);
    return run.focus;
}

bool message_box(const char* title, const char* text, const char* first, const char* second)
{
    int text_len = text ? static_cast<int>(std::strlen(text)) : 0;
    int title_len = title ? static_cast<int>(std::strlen(title)) : 0;
    int width = std::max(text_len, title_len) + 4;
    int first_len = first ? static_cast<int>(std::strlen(first)) : 0;
    int second_len = second ? static_cast<int>(std::strlen(second)) : 0;
    auto button = [](const char* label, int key, int col) {
        return Control{.text = label,
                       .kind = CTL_BUTTON,
                       .flags = CF_FOCUS | CF_END,
                       .hotKey = key,
                       .hotPos = -1,
                       .col = static_cast<std::int16_t>(col),
                       .row = 4,
                       .normalFg = 7,
                       .normalBg = 4,
                       .focusFg = 15,
                       .focusBg = 4};
    };
    Control controls[4] = {
        {.text = text ? text : "", .kind = CTL_STATIC, .col = 2, .row = 2, .normalFg = 7, .normalBg = 1},
        button(first ? first : "", TK_ENTER, second ? 2 : width / 2 - first_len / 2),
    };
    if (second)
        controls[2] = button(second, TK_ESC, width - second_len - 2);
    Dialog box{.col = static_cast<std::int16_t>(screen_cols() / 2 - width / 2),
               .row = static_cast<std::int16_t>(screen_rows() / 2 - 3),
               .rows = 6,
               .cols = static_cast<std::int16_t>(width),
               .fill = make_cell(' ', 0x11),
               .border = BORDER_SINGLE,
               .borderFg = 14,
               .borderBg = 1,
               .shadow = SHADOW_RIGHT_BELOW,
               .shadowAttr = 8,
               .title = title,
               .controls = controls};
    return dialog_run(box) == 1;
}
