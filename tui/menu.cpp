// Menus of the toolkit: the key loop of a horizontal bar or a vertical drop-down, hot letters and the
// help line. Toolkit layer, on windows and input; a menu owns its windows only while it runs and
// never changes its record.
//
// A hot key does not open its item directly: an Enter is pushed for every item with that key, the
// first of them becomes current, and each pushed Enter opens the current item and makes the next
// one with the key current, so items sharing a hot key are opened one after another.
#include "tui/menu.h"

#include "tui/dialog.h"
#include "tui/input.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <string>

namespace {

constexpr int MENU_ITEMS_MAX = 100;

bool vertical(const Menu& m) { return (m.flags & MENU_VERTICAL) != 0; }

int item_count(const Menu& m)
{
    int n = 0;
    while (m.items && n < MENU_ITEMS_MAX && m.items[n].text)
        ++n;
    return n;
}

// The columns an item covers: vertical items are padded to the item width, horizontal ones have a
// blank on each side.
int item_width(const Menu& m, const MenuItem& item)
{
    return vertical(m) ? m.itemWidth : static_cast<int>(std::strlen(item.text)) + 2;
}

void draw_item(Window* w, const Menu& m, const MenuItem& item, bool selected)
{
    std::string text = " " + std::string(item.text);
    if (vertical(m))
        text.resize(static_cast<std::size_t>(std::max<int>(m.itemWidth, static_cast<int>(text.size()))), ' ');
    else
        text += ' ';
    int fg = selected ? m.selectedFg : m.normalFg, bg = selected ? m.selectedBg : m.normalBg;
    win_put_text(w, text.c_str(), item.col, item.row, fg, bg);
    if (item.hotPos >= 0 && item.hotPos < static_cast<int>(std::strlen(item.text))) {
        int hot_col = item.col + item.hotPos + 1;
        win_put_char(w, static_cast<std::uint8_t>(item.text[item.hotPos]), hot_col, item.row, m.hotFg,
                     selected ? m.selectedBg : m.hotBg);
        if (selected)
            win_set_cursor(w, hot_col, item.row);
    } else if (selected) {
        win_set_cursor(w, item.col, item.row);
    }
}

// The menu's hit rule: a click on an item's row within its columns gives the item's hot key.
int menu_hit(const Menu& m, int n, int col, int row)
{
    if (col < m.col || col >= m.col + m.cols || row < m.row || row >= m.row + m.rows)
        return -1;
    for (int i = 0; i < n; ++i) {
        const MenuItem& item = m.items[i];
        int c = col - m.col, r = row - m.row;
        if (r == item.row && c >= item.col && c < item.col + item_width(m, item))
            return item.hotKey;
    }
    return -1;
}

void show_help(Window* help, const Menu& m, const MenuItem& item)
{
    if (!help)
        return;
    win_clear(help);
    win_put_text(help, item.help, 0, 0, m.helpFg, m.helpBg);
}

// Opens the current item; returns the key the loop goes on with (Esc for a leave item).
int open_item(const Menu& m, int current)
{
    const MenuItem& item = m.items[current];
    if ((item.flags & ITEM_SUBMENU) && item.submenu)
        menu_run(*item.submenu);
    else if ((item.flags & ITEM_DIALOG) && item.dialog)
        dialog_run(*item.dialog);
    else if ((item.flags & ITEM_FUNCTION) && item.function)
        item.function(current);
    else if (item.flags & ITEM_LEAVE)
        return TK_ESC;
    return TK_ENTER;
}

} // namespace

void menu_run(const Menu& m)
{
    int n = item_count(m);
    Window* w = win_open({.col = m.col,
                          .row = m.row,
                          .cols = m.cols,
                          .rows = m.rows,
                          .fill = make_cell(' ', colour_attr(m.normalFg, m.normalBg)),
                          .border = m.border,
                          .borderFg = m.borderFg,
                          .borderBg = m.borderBg,
                          .shadow = m.shadow,
                          .shadowAttr = m.shadowAttr,
                          .title = m.title,
                          .bottom = nullptr});
    Window* help = nullptr;
    if (m.flags & MENU_HELP_LINE)
        help = win_open({.col = m.helpCol,
                         .row = m.helpRow,
                         .cols = m.helpWidth,
                         .rows = 1,
                         .fill = make_cell(' ', colour_attr(m.helpFg, m.helpBg))});
    for (int i = 0; i < n; ++i)
        draw_item(w, m, m.items[i], i == 0);

    int current = 0;
    std::deque<int> hot_queue; // items sharing the last hot key, still to be opened
    for (int key = 0; key != TK_ESC;) {
        set_mouse_target(MOUSE_MENU, [&m, n](int col, int row) { return menu_hit(m, n, col, row); });
        if (n > 0) {
            draw_item(w, m, m.items[current], true);
            show_help(help, m, m.items[current]);
        }
        key = get_key();
        if (key < TK_EXTENDED)
            key = std::toupper(key);
        int previous = current;
        if (n == 0) {
            // Nothing to choose: only Esc does anything.
        } else if ((vertical(m) && key == TK_UP) || (!vertical(m) && key == TK_LEFT)) {
            current = current == 0 ? n - 1 : current - 1;
        } else if ((vertical(m) && key == TK_DOWN) || (!vertical(m) && key == TK_RIGHT)) {
            current = current == n - 1 ? 0 : current + 1;
        } else if ((!vertical(m) && key == TK_DOWN) || key == TK_ENTER) {
            key = open_item(m, current);
            if (!hot_queue.empty()) {
                current = hot_queue.front();
                hot_queue.pop_front();
            }
        } else {
            hot_queue.clear();
            for (int i = 0; i < n; ++i)
                if (m.items[i].hotKey == key) {
                    hot_queue.push_back(i);
                    push_key(TK_ENTER);
                }
            if (!hot_queue.empty()) {
                current = hot_queue.front();
                hot_queue.pop_front();
            }
        }
        if (previous != current)
            draw_item(w, m, m.items[previous], false);
    }
    win_destroy(help);
    win_destroy(w);
    set_mouse_target(MOUSE_NONE, nullptr);
}
