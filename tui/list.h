// Pick lists: a scrollable list of text lines in a window, one of them to be chosen. The record
// belongs to the caller; the nodes belong to the list and live until removed or cleared.
#pragma once

#include "tui/window.h"

#include <cstdint>
#include <string>

// Pick lists
inline constexpr std::int16_t LIST_ARROWS = 0x01; // scroll arrows in the right border

struct ListNode {
    std::string text;
    ListNode* prev = nullptr;
    ListNode* next = nullptr;
};

// A list of text lines to choose from; the record belongs to the caller, the nodes to the list.
struct PickList {
    std::int16_t col = 0, row = 0, rows = 3, cols = 3;
    std::int16_t textWidth = 1; // characters shown per line
    std::int16_t flags = 0;     // LIST_ARROWS
    std::int16_t normalFg = 7, normalBg = 0;
    std::int16_t selectedFg = 0, selectedBg = 7;
    std::int16_t border = BORDER_NONE, borderFg = 7, borderBg = 0;
    Cell fill = BLANK_CELL;
    std::int16_t shadow = SHADOW_NONE, shadowAttr = 8;
    const char* title = nullptr;
    Window* window = nullptr; // while shown
    ListNode* first = nullptr;
    ListNode* last = nullptr;
};

// Appends a line; 0 when out of memory.
int list_add(PickList& list, const std::string& text);
// Removes every node holding the text; returns how many.
int list_remove_text(PickList& list, const std::string& text);
void list_remove(PickList& list, ListNode* node);
// Frees every node.
void list_clear(PickList& list);
// list_clear, and forgets the window.
void list_reset(PickList& list);
// Shows the list until Enter (the node of the current row) or Esc (null).
ListNode* list_pick(PickList& list);
