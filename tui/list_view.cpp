// The view of a pick list: which nodes its window shows, the current row, drawing and moving.
// Toolkit layer; used by list_pick and by the list boxes of dialogs, never by programs.
#include "tui/list_view.h"

#include "tui/input.h"

#include <algorithm>

namespace {

// Cells the border takes on each side, which is also the column and row where the text starts
// inside the window.
int frame(const PickList& l) { return l.border != BORDER_NONE ? 1 : 0; }

} // namespace

WindowDesc listview_desc(const PickList& l)
{
    return {.col = l.col,
            .row = l.row,
            .cols = l.cols,
            .rows = l.rows,
            .fill = l.fill,
            .border = l.border,
            .borderFg = l.borderFg,
            .borderBg = l.borderBg,
            .shadow = l.shadow,
            .shadowAttr = l.shadowAttr,
            .title = l.title,
            .bottom = nullptr};
}

// A bordered list of 10 rows shows 8 lines; one too small for its border gives 0.
int listview_rows(const ListView& v) { return std::max(v.list->rows - 2 * frame(*v.list), 0); }

// Counts `row` from the top shown node, not from the list's start; null past the last node or for
// a negative row.
ListNode* listview_node_at(const ListView& v, int row)
{
    ListNode* n = v.top;
    for (int i = 0; n && i < row; ++i)
        n = n->next;
    return row >= 0 ? n : nullptr;
}

void listview_draw(const ListView& v, bool show_current)
{
    const PickList& l = *v.list;
    Window* w = l.window;
    if (!w)
        return;
    int f = frame(l);
    // Keeps text off the right border: 20 columns with a border leave 18, even when textWidth is
    // 30.
    int width = std::min<int>(l.textWidth, std::max(l.cols - 2 * f, 0));
    ListNode* n = v.top;
    for (int r = 0; r < listview_rows(v); ++r) {
        // Rows past the last node are still drawn, as blanks, so they cover whatever was shown
        // there before.
        std::string text = n ? n->text : std::string();
        text.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
        bool current = show_current && n && r == v.row;
        win_put_text(w, text.c_str(), f, f + r, current ? l.selectedFg : l.normalFg, current ? l.selectedBg : l.normalBg);
        if (current)
            win_set_cursor(w, f, f + r);
        if (n)
            n = n->next;
    }
    // Drawn after the text, which in a borderless list can reach the same column.
    if (l.flags & LIST_ARROWS) {
        win_put_char(w, 30, l.cols - 1, 0, l.normalFg, l.normalBg);
        win_put_char(w, 31, l.cols - 1, l.rows - 1, l.normalFg, l.normalBg);
    }
}

void listview_move(ListView& v, int key)
{
    if (key == TK_UP) {
        if (v.row > 0)
            --v.row;
        else if (v.top && v.top->prev)
            v.top = v.top->prev;
    } else if (key == TK_DOWN) {
        // Stops at the last node; an empty list also returns here, so `v.top` is not null below.
        ListNode* current = listview_node_at(v, v.row);
        if (!current || !current->next)
            return;
        // With 8 rows shown, Down on row 7 keeps the row and scrolls the top by one node.
        if (v.row < listview_rows(v) - 1)
            ++v.row;
        else
            v.top = v.top->next;
    }
}
