// The reader's console on the screen memory: an output window, the text colour, writing with a
// cursor, clearing, scrolling, saving and restoring parts of the screen, and the boxes, prompt,
// message box and bell every reader screen is built from. Rows and columns count from 1.
#pragma once

#include "platform/screen.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Colours
inline constexpr std::uint8_t ATTR_NORMAL = 0x07;  // light grey on black
inline constexpr std::uint8_t ATTR_WHITE = 0x0F;   // white on black
inline constexpr std::uint8_t ATTR_BAR = 0x70;     // black on light grey
inline constexpr std::uint8_t ATTR_NOTICE = 0x8F;  // blinking white on black

// Window and colour
// The output window, in screen coordinates; the cursor goes to its top-left cell.
void tw_window(int left, int top, int right, int bottom);
void tw_full_screen();
void tw_attr(std::uint8_t attr);
std::uint8_t tw_current_attr();

// Writing
// Moves the cursor inside the window (window coordinates).
void tw_goto(int col, int row);
// Writes code page 437 text at the cursor in the current colour, every byte as the glyph of its cell
// (CR and LF too: text from a message never moves the cursor). Text that runs past the window's
// right edge goes on at the start of the same row.
void tw_puts(std::string_view text);
// Writes UTF-8 text as tw_puts does, one cell per character: a character code page 437 holds is drawn
// as that byte, any other as itself; a combining mark takes no cell (it is left out), and a
// double-width character shows as one stand-in cell, so the text keeps its columns.
void tw_puts_utf8(std::string_view text);
// printf into the window, drawn as tw_puts draws (the format is always a constant of the program).
void tw_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The program's own console text: as tw_puts, but "\n" goes to the start of the next row (scrolling
// the window at its bottom) and "\r" to the start of the row.
void tw_print(std::string_view text);
// Blanks from the cursor to the window's right edge in the current colour.
void tw_clreol();
// Blanks the window in the current colour and homes the cursor.
void tw_clrscr();
// Sets the attribute of `width` cells from a screen position, keeping their characters.
void tw_paint(int col, int row, int width, std::uint8_t attr);

// Scrolling by one row (screen coordinates); the freed row is blank in `attr`.
void tw_scroll_up(int left, int top, int right, int bottom, std::uint8_t attr = ATTR_NORMAL);
void tw_scroll_down(int left, int top, int right, int bottom, std::uint8_t attr = ATTR_NORMAL);

// Saving
ScreenArea tw_save(int left, int top, int right, int bottom);
void tw_restore(const ScreenArea& area);

// Cursor
void tw_cursor_show();
void tw_cursor_hide();

// Boxes and dialogs
enum class BoxLines { Double, Single };
// Fills the whole window with a box: borders and blank middle rows, in the current colour.
void tw_box(BoxLines lines);
// Asks for a text on rows 11-13 in a centred double-line box: echoes typed characters, Backspace or
// Left takes the last one back, Enter ends; at most `max_len` characters (one-character answers are
// upper-cased). The screen under the box is restored.
std::string tw_prompt(std::string_view prompt, int max_len);
// Shows a message in a single-line box on rows 11-14 with "Press <Esc>..." and waits for Esc.
void tw_message_box(std::string_view message);
// Rings the bell.
void tw_bell();
// Brings the terminal up to date with the screen memory (before a pause, a child program or the end).
void tw_flush();

// Resets window, colour and cursor (start of a program or a test).
void tw_reset();

// Bar lists
// A list of `count` rows on screen rows 2-24 with a selection bar (the row's 80 cells black on light
// grey while a key is awaited). Up/Down move the bar and scroll at the ends, PgUp/PgDn move by 22,
// Home/End go to the ends. `draw_row(index, row)` writes entry `index` on a screen row. The list is
// first drawn from `selected` with the bar on row 2. PgDn pages while selected + `pgdn_margin` is
// below `count`, else goes to the end. Returns the index chosen with Enter, or -1 for Esc.
int tw_bar_list(int count, int selected, int pgdn_margin, const std::function<void(int index, int row)>& draw_row);
