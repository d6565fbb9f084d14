// Pick lists of the toolkit: the doubly linked list of text lines, its drawing with the current row
// and scroll arrows, and the key loop that chooses one line. Toolkit layer, on windows and input.
// The list's nodes are its own; dialogs show the same records as list boxes through list_view.
#include "tui/list.h"

#include "tui/input.h"
#include "tui/list_view.h"

#include <new>

namespace {

// Runs the pick list's loop: the view of the list and the row a mouse click chose last.
struct PickRun {
    ListView view;
    int clickedRow = -1;
};

// A click on the top row gives Up and on the bottom row Down when the list has arrows; a click on a
// text row selects it (Space) the first time and gives Enter when it was the row clicked before.
int list_hit(PickRun& run, int col, int row)
{
    const PickList& l = *run.view.list;
    if (!l.window)
        return -1;
    const WindowDesc& d = l.window->desc;
    if (col < d.col || col >= d.col + d.cols || row < d.row || row >= d.row + d.rows)
        return -1;
    int r = row - d.row;
    if (l.flags & LIST_ARROWS) {
        if (r == 0)
            return TK_UP;
        if (r == d.rows - 1)
            return TK_DOWN;
    }
    int text_row = r - (l.border != BORDER_NONE ? 1 : 0);
    if (text_row < 0 || text_row >= listview_rows(run.view) || !listview_node_at(run.view, text_row))
        return -1;
    if (run.clickedRow == text_row && run.view.row == text_row)
        return TK_ENTER;
    run.clickedRow = text_row;
    run.view.row = text_row;
    return TK_SPACE;
}

} // namespace

int list_add(PickList& list, const std::string& text)
{
    auto* node = new (std::nothrow) ListNode;
    if (!node)
        return 0;
    try {
        node->text = text;
    } catch (const std::bad_alloc&) {
        delete node;
        return 0;
    }
    node->prev = list.last;
    (list.last ? list.last->next : list.first) = node;
    list.last = node;
    return 1;
}

void list_remove(PickList& list, ListNode* node)
{
    if (!node)
        return;
    (node->prev ? node->prev->next : list.first) = node->next;
    (node->next ? node->next->prev : list.last) = node->prev;
    delete node;
}

int list_remove_text(PickList& list, const std::string& text)
{
    int removed = 0;
    for (ListNode* n = list.first; n;) {
        ListNode* next = n->next;
        if (n->text == text) {
            list_remove(list, n);
            ++removed;
        }
        n = next;
    }
    return removed;
}

void list_clear(PickList& list)
{
    while (list.first)
        list_remove(list, list.first);
}

void list_reset(PickList& list)
{
    list_clear(list);
    list.window = nullptr;
}

ListNode* list_pick(PickList& list)
{
    list.window = win_open(listview_desc(list));
    PickRun run{.view = {.list = &list, .top = list.first, .row = 0}};
    int key = 0;
    while (key != TK_ENTER && key != TK_ESC) {
        set_mouse_target(MOUSE_LIST, [&run](int col, int row) { return list_hit(run, col, row); });
        listview_draw(run.view, true);
        key = get_key();
        if (key == TK_UP || key == TK_DOWN)
            listview_move(run.view, key);
    }
    set_mouse_target(MOUSE_NONE, nullptr);
    ListNode* chosen = key == TK_ENTER ? listview_node_at(run.view, run.view.row) : nullptr;
    win_close(list.window);
    list.window = nullptr;
    return chosen;
}
