// The toolkit's lowest layer: overlapping windows with borders, titles, bottom texts and drop
// shadows, each keeping its own cells, composed into the screen memory; text output, typing, the
// cursor, scrolling and the speaker. Coordinates given to window operations are relative to the
// window's top-left cell, border included; screen coordinates count from 0, column first.
#pragma once

#include "platform/screen.h"

#include <cstdint>

// Colours
// A colour pair as a PC attribute: bg * 16 + (fg & 15); a bg of -1 means fg is the whole attribute.
constexpr std::uint8_t colour_attr(int fg, int bg)
{
    return static_cast<std::uint8_t>(bg == -1 ? fg : bg * 16 + (fg & 15));
}

// Records
inline constexpr std::int16_t BORDER_NONE = 0;
inline constexpr std::int16_t BORDER_DOUBLE = 1;
inline constexpr std::int16_t BORDER_SINGLE = 2;

inline constexpr std::int16_t SHADOW_NONE = 0;
inline constexpr std::int16_t SHADOW_RIGHT_BELOW = 1;
inline constexpr std::int16_t SHADOW_LEFT_BELOW = 2;
inline constexpr std::int16_t SHADOW_LEFT_ABOVE = 3;
inline constexpr std::int16_t SHADOW_RIGHT_ABOVE = 4;

// What the caller fills in to describe a window, usually a constant.
struct WindowDesc {
    std::int16_t col = 0, row = 0;   // screen position of the top-left cell
    std::int16_t cols = 0, rows = 0; // size, border included
    Cell fill = BLANK_CELL;          // fills the window and the lines freed by scrolling
    std::int16_t border = BORDER_NONE;
    std::int16_t borderFg = 7, borderBg = 0; // border, title and bottom text
    std::int16_t shadow = SHADOW_NONE;
    std::int16_t shadowAttr = 8; // attribute of the screen cells under the shadow
    const char* title = nullptr;  // centred in the top border row
    const char* bottom = nullptr; // centred in the bottom border row
};

inline constexpr std::int16_t WIN_HIDDEN = 0;
inline constexpr std::int16_t WIN_SHOWN = 1;
inline constexpr std::int16_t WIN_HIDING = -1; // during the refresh that removes it

// An open window, allocated by the toolkit; its cells are always complete, the screen is composed
// from the window list.
struct Window {
    WindowDesc desc;
    std::int16_t state = WIN_HIDDEN;
    Window* above = nullptr; // towards the top of the list
    Window* below = nullptr;
    Cell* cells = nullptr; // rows * cols, row by row
};

// Create and destroy
// A new hidden window on top of the list, filled, with its border, title and bottom text; null when
// out of memory ("Not enough memory to Malloc" is printed when the record itself cannot be had).
Window* win_create(const WindowDesc& desc);
// win_create, then win_show.
Window* win_open(const WindowDesc& desc);
void win_show(Window* w);
void win_hide(Window* w);
// Hides, unlinks and frees the window.
void win_destroy(Window* w);
// win_hide, then win_destroy.
void win_close(Window* w);
void win_to_front(Window* w);
void win_to_back(Window* w);

// Output
// Writes the text from (col, row) while the column stays inside the window; the keep forms replace
// only the characters and keep each cell's attribute. Texts are code page 437 bytes.
void win_put_text(Window* w, const char* text, int col, int row, int fg, int bg);
void win_put_text_keep(Window* w, const char* text, int col, int row);
void win_put_char(Window* w, std::uint8_t ch, int col, int row, int fg, int bg);
void win_put_char_keep(Window* w, std::uint8_t ch, int col, int row);
// Write at the cursor without moving it.
void win_cursor_char(Window* w, std::uint8_t ch, int fg, int bg);
void win_cursor_char_keep(Window* w, std::uint8_t ch);
// Write at the cursor and advance it, going to the next row and scrolling at the window's end.
void win_type_char(Window* w, std::uint8_t ch, int fg, int bg);
void win_type_char_keep(Window* w, std::uint8_t ch);

// Cursor
// The hardware cursor relative to the window; setting clamps it to the window's last column and row.
void win_get_cursor(const Window* w, int& col, int& row);
void win_set_cursor(Window* w, int col, int row);
void win_move_cursor(Window* w, int n);
// The cursor's shape on the whole screen (normal while the user types, hidden otherwise).
void cursor_show();
void cursor_hide();

// Scrolling and clearing (inside the border)
void win_scroll_up(Window* w, int n);
void win_scroll_down(Window* w, int n);
void win_clear(Window* w);
// Recomposes a rectangle of the window (window coordinates) on the screen.
void win_refresh(Window* w, int col, int row, int width, int height);

// Screen
// Columns and rows of the screen.
int screen_cols();
int screen_rows();
// Reads the screen size again.
void screen_query();
// Asks for a text mode of `rows` lines; the screen memory here is always 80 x 25, so this only reads
// the size again.
void screen_set_lines(int rows, int cols);
// Fills the whole screen and puts the cursor at 0,0.
void screen_clear(std::uint8_t ch, std::uint8_t attr);

// Speaker
// A tone of `freq` Hz for `ms` milliseconds (0 Hz only waits); the terminal rings its bell.
void tone(int freq, int ms);
// 0 rising triple, 1 double, 2 high, other: a long low tone.
void beep(int kind);

// Tests
// The window list, topmost first; destroys every window and forgets them (start of a test).
Window* win_top();
void win_reset();
