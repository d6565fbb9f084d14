// Menus: horizontal bars and vertical drop-downs with hot letters and an optional help line,
// described by constant records of the calling program; a menu runs its own key loop until left.
#pragma once

#include "tui/window.h"

#include <cstdint>

struct Menu;
struct Dialog;

// Menus
inline constexpr std::int16_t MENU_VERTICAL = 0x02;  // else horizontal
inline constexpr std::int16_t MENU_HELP_LINE = 0x08; // a one-row help window shows the item's help

inline constexpr std::int16_t ITEM_SUBMENU = 2;
inline constexpr std::int16_t ITEM_DIALOG = 4;
inline constexpr std::int16_t ITEM_FUNCTION = 8;
inline constexpr std::int16_t ITEM_LEAVE = 16;

struct MenuItem {
    const char* text = nullptr; // null ends the item array
    std::int16_t flags = 0;     // ITEM_...: what Enter on the item does
    int hotKey = 0;             // key code, upper case
    std::int16_t hotPos = -1;   // index of the hot letter in the text
    std::int16_t col = 0, row = 0; // inside the menu window
    const Menu* submenu = nullptr;      // ITEM_SUBMENU
    const Dialog* dialog = nullptr;     // ITEM_DIALOG
    void (*function)(int item) = nullptr; // ITEM_FUNCTION, called with the item's index
    const char* help = nullptr;
};

struct Menu {
    std::int16_t col = 0, row = 0;   // screen position of the menu window
    std::int16_t rows = 1, cols = 1; // window size
    std::int16_t itemWidth = 0;      // vertical menus: texts padded to this width
    std::int16_t flags = 0;          // MENU_...
    std::int16_t normalFg = 7, normalBg = 0;
    std::int16_t hotFg = 15, hotBg = 0; // hot bg only when not selected
    std::int16_t selectedFg = 0, selectedBg = 7;
    std::int16_t helpFg = 7, helpBg = 0;
    std::int16_t helpCol = 0, helpRow = 0, helpWidth = 0;
    std::int16_t border = BORDER_NONE, borderFg = 7, borderBg = 0;
    std::int16_t shadow = SHADOW_NONE, shadowAttr = 8;
    const char* title = nullptr;
    const MenuItem* items = nullptr; // ended by an item with a null text; at most 100
};

// Runs the menu until Esc or an item with ITEM_LEAVE.
void menu_run(const Menu& menu);
