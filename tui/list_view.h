// Inside the toolkit: the view of a pick list shared by list_pick and a dialog's list boxes (the
// first node shown and the current row), its drawing and its Up and Down moves.
#pragma once

#include "tui/list.h"

struct ListView {
    PickList* list = nullptr;
    ListNode* top = nullptr; // first node shown
    int row = 0;             // current row among the text rows
};

// The window of a list record.
WindowDesc listview_desc(const PickList& list);
// Text rows the list's window shows.
int listview_rows(const ListView& v);
// The node shown on a text row, or null.
ListNode* listview_node_at(const ListView& v, int row);
// Draws the rows (the current one selected when `show_current`, with the cursor at its start), the
// blank rows below the last node and the scroll arrows.
void listview_draw(const ListView& v, bool show_current);
// Up: the row above, or at row 0 show from the previous node. Down: unless the current row shows the
// last node, the row below, or at the last row show from the next node.
void listview_move(ListView& v, int key);
