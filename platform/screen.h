// The PC text screen as memory: 80x25 cells of a character and its attribute, the cursor, and the
// bell. A byte drawn means its code page 437 glyph; a cell may also hold any other Unicode character
// (mail in other character sets), one cell per character. Programs draw only into this memory, exactly as they would into video memory;
// the renderer (render.h) copies it to the terminal, and tests read it back as text and attributes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Cells
// A cell is the character in bits 0-20 and the attribute in bits 24-31. Bit 21 clear: the character
// is a code page 437 byte, as in video memory; set: it is a Unicode character code page 437 lacks.
inline constexpr int SCREEN_COLS = 80;
inline constexpr int SCREEN_ROWS = 25;
using Cell = std::uint32_t;
inline constexpr Cell CELL_UNICODE = 1u << 21;
inline constexpr Cell make_cell(std::uint8_t ch, std::uint8_t attr) { return Cell{ch} | Cell{attr} << 24; }
inline constexpr std::uint8_t cell_attr(Cell c) { return static_cast<std::uint8_t>(c >> 24); }
inline constexpr bool cell_is_unicode(Cell c) { return (c & CELL_UNICODE) != 0; }
// The code page 437 byte of a cell; '?' for a character code page 437 lacks.
inline constexpr std::uint8_t cell_char(Cell c) { return cell_is_unicode(c) ? '?' : static_cast<std::uint8_t>(c & 0xFF); }
// The same character with another attribute.
inline constexpr Cell cell_with_attr(Cell c, std::uint8_t attr) { return (c & 0x00FFFFFF) | Cell{attr} << 24; }
// A cell for any Unicode character: its code page 437 byte where it has one, so code page 437 text
// stays byte for byte what it was. A double-width character shows as one stand-in cell (U+FFFD), so
// every character keeps to its one column.
Cell make_unicode_cell(char32_t u, std::uint8_t attr);
// The Unicode character a cell shows.
char32_t cell_unicode(Cell c);
// Whether a character takes no cell of its own (a combining mark, a zero-width joiner).
bool unicode_is_combining(char32_t u);
// Whether a character is double-width on a terminal.
bool unicode_is_wide(char32_t u);
inline constexpr char32_t STAND_IN_CHAR = 0xFFFD;
// A blank cell, light grey on black.
inline constexpr Cell BLANK_CELL = make_cell(0x20, 0x07);

// Attributes: background * 16 + foreground; bit 3 bright foreground, bit 7 blink.
inline constexpr std::uint8_t ATTR_BRIGHT = 0x08;
inline constexpr std::uint8_t ATTR_BLINK = 0x80;

// Memory
// Every operation takes 0-based screen coordinates and clips to the screen.
Cell scr_get(int col, int row);
void scr_put(int col, int row, Cell c);
// Fills a rectangle with one cell.
void scr_fill(int col, int row, int width, int height, Cell c);
// Moves the rows of a rectangle up (n > 0) or down (n < 0) by |n| rows; freed rows get `fill`.
void scr_scroll(int col, int row, int width, int height, int n, Cell fill);
// A saved rectangle of the screen, put back exactly by scr_restore.
struct ScreenArea {
    int col = 0, row = 0, width = 0, height = 0;
    std::vector<Cell> cells;
};
ScreenArea scr_save(int col, int row, int width, int height);
void scr_restore(const ScreenArea& area);

// Cursor
enum class CursorShape : std::uint8_t { Hidden, Underline, Block };
void scr_set_cursor(int col, int row);
int scr_cursor_col();
int scr_cursor_row();
void scr_set_cursor_shape(CursorShape shape);
CursorShape scr_cursor_shape();

// Bell
// Rings the speaker: counted here, sounded by the renderer at its next update.
void scr_bell();
// Bells rung since the start (or the last reset).
unsigned scr_bells();

// Reading back
// One row as UTF-8 text (trailing blanks kept) and as its 80 attributes.
std::string scr_row_text(int row);
std::vector<std::uint8_t> scr_row_attrs(int row);
// Clears the screen, homes and shows the cursor and forgets the bells (start of a program or a test).
void scr_reset();

// Code page 437
// The Unicode character a PC shows for a byte (NUL shows as a blank).
char32_t cp437_to_unicode(std::uint8_t ch);
// The byte for a Unicode character; -1 when code page 437 has none.
int cp437_from_unicode(char32_t u);
// UTF-8 text to code page 437 bytes (characters it lacks become '?'); used for typed text and by tests.
std::string cp437_from_utf8(std::string_view utf8);
// Appends the UTF-8 form of a Unicode character.
void utf8_append(std::string& out, char32_t u);
// Whether a byte continues a UTF-8 character (10xxxxxx) rather than beginning one.
inline constexpr bool utf8_continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// The bytes of the first `n_chars` characters of UTF-8 text (all of it when it is shorter); through
// `chars`, how many characters that is.
std::size_t utf8_prefix(std::string_view s, std::size_t n_chars, std::size_t* chars = nullptr);
// Decodes the UTF-8 character at s[i] and moves i past it; a byte that starts no valid character
// gives U+FFFD and moves on by one.
char32_t utf8_next(std::string_view s, std::size_t& i);
// Code page 437 letters in upper and lower case (the accented ones that have a pair in the set
// too); every other byte as it is.
std::uint8_t cp437_upper(std::uint8_t c);
std::uint8_t cp437_lower(std::uint8_t c);
