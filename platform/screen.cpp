// The screen memory of the text-mode programs and the code page 437 table.
// Platform layer: plain memory, no terminal. Every write is clipped to the 80x25 cells, so no caller
// can write outside the screen; only the renderer reads it to update a terminal.
#include "platform/screen.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

namespace {

// The state behind the scr_ functions: cells row by row, cursor and bell count. The cells have no
// initial value here, so a new state must come from make_screen, which blanks them.
struct ScreenState {
    std::array<Cell, SCREEN_COLS * SCREEN_ROWS> cells;
    int cursorCol = 0;
    int cursorRow = 0;
    CursorShape shape = CursorShape::Underline;
    // A running count, not a flag: render_update keeps its own count and beeps once for each bell
    // it is behind, so bells rung between two updates are not merged.
    unsigned bells = 0;
};

ScreenState make_screen()
{
    ScreenState s;
    s.cells.fill(BLANK_CELL);
    return s;
}

ScreenState screen = make_screen();

// The glyphs of code page 437, byte by byte.
constexpr std::array<char32_t, 256> CP437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// A missing entry would still compile, with the array padded by zeros at its end, but every glyph
// after the gap would move down by one. These spot checks fail on such a shift.
static_assert(CP437[0xB3] == 0x2502 && CP437[0xCD] == 0x2550 && CP437[0xE1] == 0x00DF && CP437[0xFB] == 0x221A);

bool on_screen(int col, int row) { return col >= 0 && col < SCREEN_COLS && row >= 0 && row < SCREEN_ROWS; }

// A rectangle cut to the screen; empty when nothing of it is on the screen.
struct Rect {
    int col, row, width, height;
};
// Takes the far edges from the uncut position, so what hangs off the left or top is lost rather
// than moved in: col -2 with width 5 gives c0 = 0, c1 = 3 and width 3. A negative width or height
// comes out as 0.
Rect clip(int col, int row, int width, int height)
{
    int c0 = std::max(col, 0), r0 = std::max(row, 0);
    int c1 = std::min(col + width, SCREEN_COLS), r1 = std::min(row + height, SCREEN_ROWS);
    return {c0, r0, std::max(c1 - c0, 0), std::max(r1 - r0, 0)};
}

// Does no range check, so callers test with on_screen or clip first. Cells lie row after row: with
// 80 columns, column 5 of row 2 is index 165. The renderer's copy of the shown cells uses the same
// order.
Cell& at(int col, int row) { return screen.cells[static_cast<std::size_t>(row * SCREEN_COLS + col)]; }

} // namespace

Cell scr_get(int col, int row) { return on_screen(col, row) ? at(col, row) : BLANK_CELL; }

void scr_put(int col, int row, Cell c)
{
    if (on_screen(col, row))
        at(col, row) = c;
}

void scr_fill(int col, int row, int width, int height, Cell c)
{
    Rect r = clip(col, row, width, height);
    for (int y = r.row; y < r.row + r.height; ++y)
        std::fill_n(&at(r.col, y), r.width, c);
}

// Positive n moves the contents up and negative n moves them down, within the clipped rectangle
// only; the rows left free get `fill`. With height 5 and n = 2, rows 2 to 4 go to rows 0 to 2, and
// rows 3 and 4 are filled.
void scr_scroll(int col, int row, int width, int height, int n, Cell fill)
{
    Rect r = clip(col, row, width, height);
    if (r.width == 0 || r.height == 0 || n == 0)
        return;
    // Scrolling by the full height or more leaves nothing to copy: the loops below do not run and
    // the fill covers the whole rectangle.
    int shift = std::min(std::abs(n), r.height);
    if (n > 0) {
        // Going from the top down, each row is read before a later step overwrites it.
        for (int y = r.row; y < r.row + r.height - shift; ++y)
            std::copy_n(&at(r.col, y + shift), r.width, &at(r.col, y));
        scr_fill(r.col, r.row + r.height - shift, r.width, shift, fill);
    } else {
        // Moving down needs the opposite order: starting from the top would overwrite rows that
        // are still to be copied.
        for (int y = r.row + r.height - 1; y >= r.row + shift; --y)
            std::copy_n(&at(r.col, y - shift), r.width, &at(r.col, y));
        scr_fill(r.col, r.row, r.width, shift, fill);
    }
}

// The area records the clipped position and size, not those asked for, so that its cell count
// matches its size and scr_restore accepts it.
ScreenArea scr_save(int col, int row, int width, int height)
{
    Rect r = clip(col, row, width, height);
    ScreenArea area{r.col, r.row, r.width, r.height, {}};
    area.cells.reserve(static_cast<std::size_t>(r.width * r.height));
    for (int y = r.row; y < r.row + r.height; ++y)
        area.cells.insert(area.cells.end(), &at(r.col, y), &at(r.col, y) + r.width);
    return area;
}

void scr_restore(const ScreenArea& area)
{
    Rect r = clip(area.col, area.row, area.width, area.height);
    // An area that clipping would change, or whose cell count does not fit its size, is ignored as
    // a whole. The copy below relies on this, as it takes r.width cells per row from area.cells.
    if (r.col != area.col || r.row != area.row || r.width != area.width || r.height != area.height ||
        area.cells.size() != static_cast<std::size_t>(r.width * r.height))
        return;
    for (int y = 0; y < r.height; ++y)
        std::copy_n(&area.cells[static_cast<std::size_t>(y * r.width)], r.width, &at(r.col, r.row + y));
}

// A position off the screen is pulled to the nearest edge, so (100, -3) becomes (79, 0) and the
// renderer can move to the stored position without a check.
void scr_set_cursor(int col, int row)
{
    screen.cursorCol = std::clamp(col, 0, SCREEN_COLS - 1);
    screen.cursorRow = std::clamp(row, 0, SCREEN_ROWS - 1);
}
int scr_cursor_col() { return screen.cursorCol; }
int scr_cursor_row() { return screen.cursorRow; }
void scr_set_cursor_shape(CursorShape shape) { screen.shape = shape; }
CursorShape scr_cursor_shape() { return screen.shape; }

void scr_bell() { ++screen.bells; }
unsigned scr_bells() { return screen.bells; }

// Gives one character per cell, so the string can hold more bytes than the row has columns. A row
// off the screen gives an empty string.
std::string scr_row_text(int row)
{
    std::string out;
    if (row < 0 || row >= SCREEN_ROWS)
        return out;
    for (int col = 0; col < SCREEN_COLS; ++col)
        utf8_append(out, cell_unicode(at(col, row)));
    return out;
}

// Entry n belongs to character n, not byte n, of scr_row_text for the same row.
std::vector<std::uint8_t> scr_row_attrs(int row)
{
    std::vector<std::uint8_t> out;
    if (row < 0 || row >= SCREEN_ROWS)
        return out;
    for (int col = 0; col < SCREEN_COLS; ++col)
        out.push_back(cell_attr(at(col, row)));
    return out;
}

// Replaces the whole state, so the cursor, its shape and the bell count go back to their start
// values along with the cells.
void scr_reset() { screen = make_screen(); }

char32_t cp437_to_unicode(std::uint8_t ch) { return CP437[ch]; }

// Returns the byte that shows `u`, or -1 when the code page has none. 0x7F is left out of the
// shortcut because that byte shows U+2302. Byte 0 is never returned: its glyph is a space, which
// the shortcut already maps to 0x20.
int cp437_from_unicode(char32_t u)
{
    if (u >= 0x20 && u < 0x7F)
        return static_cast<int>(u);
    for (int i = 1; i < 256; ++i)
        if (CP437[static_cast<std::size_t>(i)] == u)
            return i;
    return -1;
}

std::string cp437_from_utf8(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        char32_t u = utf8_next(s, i);
        // Codes below 0x80 pass unchanged, so line feeds and other control characters survive; the
        // table lookup would find no byte for them.
        int c = u < 0x80 ? static_cast<int>(u) : cp437_from_unicode(u);
        out.push_back(static_cast<char>(c < 0 ? '?' : c));
    }
    return out;
}

// Returns the length in bytes of the first `n_chars` characters, never cutting one in half, and
// stores in `chars` how many there were, which is fewer when the text is shorter.
std::size_t utf8_prefix(std::string_view s, std::size_t n_chars, std::size_t* chars)
{
    std::size_t n = 0, len = 0;
    // The count goes up only on bytes that start a character. It stops at the start of the one
    // after the last wanted, by then already counted, hence the --n. For "aéb" and 2 characters it
    // stops at "b" with n = 3, giving n = 2 and length 3.
    for (; len < s.size(); ++len)
        if (!utf8_continues(s[len]) && n++ == n_chars) {
            --n;
            break;
        }
    if (chars)
        *chars = n;
    return len;
}

// Decodes the character at `i` and moves `i` past it; `i` must be less than s.size(). It moves at
// least one byte even on malformed input, so loops such as cp437_from_utf8 come to an end.
char32_t utf8_next(std::string_view s, std::size_t& i)
{
    auto b = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte tell how many bytes follow; -1 marks one that cannot start a
    // character, such as a stray continuation byte.
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return extra == 0 ? b : STAND_IN_CHAR;
    }
    // The mask keeps the data bits of the first byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3 more bytes.
    // E2 94 82 starts with 2, then becomes 0x94 and finally 0x2502.
    char32_t u = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        auto next = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80) {
            // Skips only the first byte, so the byte that broke the sequence is decoded afresh as
            // a possible start.
            ++i;
            return STAND_IN_CHAR;
        }
        u = u << 6 | (next & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return u;
}

namespace {

// Ranges of Unicode characters, first and last.
struct UnicodeRange {
    char32_t first, last;
};
// Combining marks and zero-width characters: they belong to the character before them.
constexpr UnicodeRange COMBINING[] = {
    {.first = 0x0300, .last = 0x036F}, {.first = 0x0483, .last = 0x0489}, {.first = 0x0591, .last = 0x05BD},
    {.first = 0x0610, .last = 0x061A}, {.first = 0x064B, .last = 0x065F}, {.first = 0x0E31, .last = 0x0E31},
    {.first = 0x0E34, .last = 0x0E3A}, {.first = 0x0E47, .last = 0x0E4E}, {.first = 0x1AB0, .last = 0x1AFF},
    {.first = 0x1DC0, .last = 0x1DFF}, {.first = 0x200B, .last = 0x200F}, {.first = 0x20D0, .last = 0x20FF},
    {.first = 0xFE00, .last = 0xFE0F}, {.first = 0xFE20, .last = 0xFE2F}, {.first = 0xFEFF, .last = 0xFEFF},
};
// Characters a terminal draws two columns wide (East Asian wide and full-width forms, emoji).
constexpr UnicodeRange WIDE[] = {
    {.first = 0x1100, .last = 0x115F},   {.first = 0x2E80, .last = 0x303E},   {.first = 0x3041, .last = 0x33FF},
    {.first = 0x3400, .last = 0x4DBF},   {.first = 0x4E00, .last = 0x9FFF},   {.first = 0xA000, .last = 0xA4CF},
    {.first = 0xAC00, .last = 0xD7A3},   {.first = 0xF900, .last = 0xFAFF},   {.first = 0xFE30, .last = 0xFE4F},
    {.first = 0xFF00, .last = 0xFF60},   {.first = 0xFFE0, .last = 0xFFE6},   {.first = 0x1F300, .last = 0x1F64F},
    {.first = 0x1F900, .last = 0x1F9FF}, {.first = 0x20000, .last = 0x3FFFD},
};

bool in_ranges(char32_t u, std::span<const UnicodeRange> ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [u](const UnicodeRange& r) { return u >= r.first && u <= r.last; });
}

// Lower- and upper-case letter pairs of code page 437 beyond a-z.
struct CasePair {
    std::uint8_t lower, upper;
};
// Read in both directions by cp437_upper and cp437_lower. A letter whose other case is not in the
// code page has no entry and stays as it is, such as 0x85 (à).
constexpr CasePair CP437_CASES[] = {
    {.lower = 0x87, .upper = 0x80}, {.lower = 0x81, .upper = 0x9A}, {.lower = 0x82, .upper = 0x90},
    {.lower = 0x84, .upper = 0x8E}, {.lower = 0x86, .upper = 0x8F}, {.lower = 0x91, .upper = 0x92},
    {.lower = 0x94, .upper = 0x99}, {.lower = 0xA4, .upper = 0xA5},
};

} // namespace

// The lower bound is the first entry of COMBINING and spares ordinary text the scan. A range added
// below it would have no effect unless the bound moves too; the same holds for WIDE and 0x1100.
bool unicode_is_combining(char32_t u) { return u >= 0x0300 && in_ranges(u, COMBINING); }
bool unicode_is_wide(char32_t u) { return u >= 0x1100 && in_ranges(u, WIDE); }

// Uses a code page byte wherever one shows the character and stores the Unicode value only for the
// rest.
Cell make_unicode_cell(char32_t u, std::uint8_t attr)
{
    if (u < 0x20 || u == 0x7F)
        return make_cell(static_cast<std::uint8_t>(u), attr); // a control character shows its glyph
    int byte = cp437_from_unicode(u);
    if (byte >= 0)
        return make_cell(static_cast<std::uint8_t>(byte), attr);
    // A wide character would take two terminal columns for one cell and push the rest of the row
    // out of place. The second test matters because utf8_next can yield values up to 0x1FFFFF.
    if (unicode_is_wide(u) || u > 0x10FFFF)
        u = STAND_IN_CHAR;
    // The character takes the low 21 bits, enough for 0x10FFFF, and the attribute starts at bit
    // 24; cell_unicode masks with 0x1FFFFF to get the character back.
    return (static_cast<Cell>(u) | CELL_UNICODE | Cell{attr} << 24);
}

char32_t cell_unicode(Cell c) { return cell_is_unicode(c) ? static_cast<char32_t>(c & 0x1FFFFF) : CP437[c & 0xFF]; }

std::uint8_t cp437_upper(std::uint8_t c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<std::uint8_t>(c - 'a' + 'A');
    for (const CasePair& p : CP437_CASES)
        if (p.lower == c)
            return p.upper;
    return c;
}

std::uint8_t cp437_lower(std::uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::uint8_t>(c - 'A' + 'a');
    for (const CasePair& p : CP437_CASES)
        if (p.upper == c)
            return p.lower;
    return c;
}

// The limits are what 1, 2 and 3 bytes can carry: 7, 11 and 16 bits. 0x2502 takes the third branch
// and gives E2 94 82. The value itself is not checked.
void utf8_append(std::string& out, char32_t u)
{
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | u >> 6));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | u >> 12));
        out.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | u >> 18));
        out.push_back(static_cast<char>(0x80 | (u >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}
