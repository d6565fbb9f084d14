// Windows of the text-mode toolkit and the composition of the screen from them.
// Toolkit layer, above platform/screen: every window keeps its own complete cells; the screen memory
// is only ever written by composing a rectangle from the window list, so closing any window restores
// exactly what lay below it. Nothing here writes outside the screen or outside a window's cells.
//
// Composing one screen cell: walk the list from the top, skipping hidden windows. The first window
// that holds the cell gives it; if a higher window's shadow strip covered the cell on the way down,
// the cell keeps its character and takes that shadow's attribute (the last one met). A cell no window
// holds is a blank (light grey on black), even under a shadow: shadows darken only windows below them.
#include "tui/window.h"

#include "platform/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

struct ScreenState {
    int cols = SCREEN_COLS;
    int rows = SCREEN_ROWS;
    Window* top = nullptr; // the window list, topmost first
    Window* bottom = nullptr;
};
ScreenState scr;

// Border characters: horizontal, vertical, top-left, top-right, bottom-left, bottom-right.
struct BorderChars {
    std::uint8_t h, v, tl, tr, bl, br;
};
constexpr BorderChars BORDERS[] = {
    {.h = ' ', .v = ' ', .tl = ' ', .tr = ' ', .bl = ' ', .br = ' '},
    {.h = 0xCD, .v = 0xBA, .tl = 0xC9, .tr = 0xBB, .bl = 0xC8, .br = 0xBC},
    {.h = 0xC4, .v = 0xB3, .tl = 0xDA, .tr = 0xBF, .bl = 0xC0, .br = 0xD9},
};

bool inside(const Window* w, int col, int row)
{
    return col >= 0 && col < w->desc.cols && row >= 0 && row < w->desc.rows;
}

Cell& cell_at(Window* w, int col, int row) { return w->cells[row * w->desc.cols + col]; }

// Whether a screen cell lies in the window's one-cell-wide shadow strip.
bool in_shadow(const Window* w, int c, int r)
{
    const WindowDesc& d = w->desc;
    int left = d.col, top = d.row, right = d.col + d.cols, bottom = d.row + d.rows;
    switch (d.shadow) {
    case SHADOW_RIGHT_BELOW:
        return (c == right && r >= top + 1 && r <= bottom) || (r == bottom && c >= left + 1 && c <= right);
    case SHADOW_LEFT_BELOW:
        return (c == left - 1 && r >= top + 1 && r <= bottom) || (r == bottom && c >= left && c <= right - 1);
    case SHADOW_LEFT_ABOVE:
        return (c == left - 1 && r >= top - 1 && r <= bottom - 2) || (r == top - 1 && c >= left && c <= right - 2);
    case SHADOW_RIGHT_ABOVE:
        return (c == right && r >= top && r <= bottom - 2) || (r == top - 1 && c >= left + 1 && c <= right);
    default:
        return false;
    }
}

Cell compose(int c, int r)
{
    int shadow = -1;
    for (Window* w = scr.top; w; w = w->below) {
        if (w->state == WIN_HIDDEN)
            continue;
        int col = c - w->desc.col, row = r - w->desc.row;
        if (inside(w, col, row)) {
            Cell cell = cell_at(w, col, row);
            return shadow < 0 ? cell : cell_with_attr(cell, static_cast<std::uint8_t>(shadow));
        }
        if (in_shadow(w, c, r))
            shadow = w->desc.shadowAttr;
    }
    return BLANK_CELL;
}

// Recomposes a rectangle of the screen (screen coordinates), cut to the screen.
void refresh_screen(int col, int row, int width, int height)
{
    int c0 = std::max(col, 0), r0 = std::max(row, 0);
    int c1 = std::min(col + width, scr.cols), r1 = std::min(row + height, scr.rows);
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c)
            scr_put(c, r, compose(c, r));
}

// The window's rectangle with its shadow, for showing and hiding; a window being hidden is taken out
// of the list's composition first.
void refresh_with_shadow(Window* w)
{
    if (w->state == WIN_HIDDEN)
        return;
    if (w->state == WIN_HIDING)
        w->state = WIN_HIDDEN;
    const WindowDesc& d = w->desc;
    int col = d.col, row = d.row;
    switch (d.shadow) {
    case SHADOW_LEFT_BELOW:
    case SHADOW_LEFT_ABOVE:
        col -= 1;
        break;
    default:
        break;
    }
    if (d.shadow == SHADOW_LEFT_ABOVE || d.shadow == SHADOW_RIGHT_ABOVE)
        row -= 1;
    int extra = d.shadow == SHADOW_NONE ? 0 : 1;
    refresh_screen(col, row, d.cols + extra, d.rows + extra);
}

void unlink(Window* w)
{
    (w->above ? w->above->below : scr.top) = w->below;
    (w->below ? w->below->above : scr.bottom) = w->above;
    w->above = w->below = nullptr;
}

void link_top(Window* w)
{
    w->below = scr.top;
    (scr.top ? scr.top->above : scr.bottom) = w;
    scr.top = w;
}

void link_bottom(Window* w)
{
    w->above = scr.bottom;
    (scr.bottom ? scr.bottom->below : scr.top) = w;
    scr.bottom = w;
}

// Writes a text into the cells only; returns the columns written (first, end) for the refresh.
void put_cells(Window* w, const char* text, int col, int row, int attr, int& first, int& end)
{
    first = end = col;
    if (!text || row < 0 || row >= w->desc.rows)
        return;
    first = std::max(col, 0);
    end = first;
    for (int c = col; *text && c < w->desc.cols; ++c, ++text) {
        if (c < 0)
            continue;
        Cell& cell = cell_at(w, c, row);
        auto ch = static_cast<std::uint8_t>(*text);
        cell = make_cell(ch, attr < 0 ? cell_attr(cell) : static_cast<std::uint8_t>(attr));
        end = c + 1;
    }
}

void put_text(Window* w, const char* text, int col, int row, int attr)
{
    if (!w)
        return;
    int first = 0, end = 0;
    put_cells(w, text, col, row, attr, first, end);
    if (end > first)
        win_refresh(w, first, row, end - first, 1);
}

void draw_frame(Window* w)
{
    const WindowDesc& d = w->desc;
    if ((d.border != BORDER_DOUBLE && d.border != BORDER_SINGLE) || d.cols < 1 || d.rows < 1)
        return;
    const BorderChars& b = BORDERS[d.border];
    std::uint8_t attr = colour_attr(d.borderFg, d.borderBg);
    auto put = [&](int c, int r, std::uint8_t ch) { cell_at(w, c, r) = make_cell(ch, attr); };
    for (int c = 0; c < d.cols; ++c) {
        put(c, 0, b.h);
        put(c, d.rows - 1, b.h);
    }
    for (int r = 0; r < d.rows; ++r) {
        put(0, r, b.v);
        put(d.cols - 1, r, b.v);
    }
    put(0, 0, b.tl);
    put(d.cols - 1, 0, b.tr);
    put(0, d.rows - 1, b.bl);
    put(d.cols - 1, d.rows - 1, b.br);
}

// Title and bottom text: centred at cols / 2 - length / 2 of their row, in the border colours.
void draw_caption(Window* w, const char* text, int row)
{
    if (!text)
        return;
    int len = static_cast<int>(std::strlen(text));
    int first = 0, end = 0;
    put_cells(w, text, w->desc.cols / 2 - len / 2, row, colour_attr(w->desc.borderFg, w->desc.borderBg), first, end);
}

// The interior: the whole window, less the border when it has one.
struct Interior {
    int col, row, cols, rows;
};
Interior interior(const Window* w)
{
    int b = w->desc.border == BORDER_NONE ? 0 : 1;
    return {b, b, w->desc.cols - 2 * b, w->desc.rows - 2 * b};
}

void scroll(Window* w, int n, bool up)
{
    if (!w)
        return;
    Interior in = interior(w);
    if (in.cols <= 0 || in.rows <= 0)
        return;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < in.rows - 1; ++k) {
            int to = up ? in.row + k : in.row + in.rows - 1 - k;
            int from = up ? to + 1 : to - 1;
            std::memmove(&cell_at(w, in.col, to), &cell_at(w, in.col, from), static_cast<std::size_t>(in.cols) * sizeof(Cell));
        }
        int freed = up ? in.row + in.rows - 1 : in.row;
        std::fill_n(&cell_at(w, in.col, freed), in.cols, w->desc.fill);
    }
    win_refresh(w, 0, 0, w->desc.cols, w->desc.rows);
}

void type_char(Window* w, std::uint8_t ch, int attr)
{
    if (!w)
        return;
    int col = 0, row = 0;
    win_get_cursor(w, col, row);
    char text[2] = {static_cast<char>(ch), 0};
    put_text(w, text, col, row, attr);
    bool framed = w->desc.border != BORDER_NONE;
    int last_col = framed ? w->desc.cols - 2 : w->desc.cols - 1;
    int last_row = framed ? w->desc.rows - 2 : w->desc.rows - 1;
    int first_col = framed ? 1 : 0;
    if (col >= last_col) {
        if (row >= last_row)
            win_scroll_up(w, 1);
        else
            ++row;
        col = first_col;
    } else {
        ++col;
    }
    win_set_cursor(w, col, row);
}

} // namespace

Window* win_create(const WindowDesc& desc)
{
    auto* w = new (std::nothrow) Window;
    if (!w) {
        std::fputs("Not enough memory to Malloc", stdout);
        return nullptr;
    }
    w->desc = desc;
    int n = std::max(desc.rows, std::int16_t{0}) * std::max(desc.cols, std::int16_t{0});
    w->cells = new (std::nothrow) Cell[static_cast<std::size_t>(std::max(n, 1))];
    if (!w->cells) {
        delete w;
        return nullptr;
    }
    std::fill_n(w->cells, n, desc.fill);
    link_top(w);
    draw_frame(w);
    draw_caption(w, desc.title, 0);
    draw_caption(w, desc.bottom, desc.rows - 1);
    return w;
}

Window* win_open(const WindowDesc& desc)
{
    Window* w = win_create(desc);
    win_show(w);
    return w;
}

void win_show(Window* w)
{
    if (!w)
        return;
    w->state = WIN_SHOWN;
    refresh_with_shadow(w);
}

void win_hide(Window* w)
{
    if (!w || w->state == WIN_HIDDEN)
        return;
    w->state = WIN_HIDING;
    refresh_with_shadow(w);
}

void win_destroy(Window* w)
{
    if (!w)
        return;
    win_hide(w);
    unlink(w);
    delete[] w->cells;
    delete w;
}

void win_close(Window* w) { win_destroy(w); }

void win_to_front(Window* w)
{
    if (!w)
        return;
    unlink(w);
    link_top(w);
    win_show(w);
}

void win_to_back(Window* w)
{
    if (!w)
        return;
    unlink(w);
    link_bottom(w);
    win_show(w);
}

void win_put_text(Window* w, const char* text, int col, int row, int fg, int bg)
{
    put_text(w, text, col, row, colour_attr(fg, bg));
}

void win_put_text_keep(Window* w, const char* text, int col, int row) { put_text(w, text, col, row, -1); }

void win_put_char(Window* w, std::uint8_t ch, int col, int row, int fg, int bg)
{
    char text[2] = {static_cast<char>(ch), 0};
    put_text(w, text, col, row, colour_attr(fg, bg));
}

void win_put_char_keep(Window* w, std::uint8_t ch, int col, int row)
{
    char text[2] = {static_cast<char>(ch), 0};
    put_text(w, text, col, row, -1);
}

void win_cursor_char(Window* w, std::uint8_t ch, int fg, int bg)
{
    int col = 0, row = 0;
    win_get_cursor(w, col, row);
    win_put_char(w, ch, col, row, fg, bg);
}

void win_cursor_char_keep(Window* w, std::uint8_t ch)
{
    int col = 0, row = 0;
    win_get_cursor(w, col, row);
    win_put_char_keep(w, ch, col, row);
}

void win_type_char(Window* w, std::uint8_t ch, int fg, int bg) { type_char(w, ch, colour_attr(fg, bg)); }
void win_type_char_keep(Window* w, std::uint8_t ch) { type_char(w, ch, -1); }

void win_get_cursor(const Window* w, int& col, int& row)
{
    col = scr_cursor_col() - (w ? w->desc.col : 0);
    row = scr_cursor_row() - (w ? w->desc.row : 0);
}

void win_set_cursor(Window* w, int col, int row)
{
    if (!w)
        return;
    col = std::min(col, w->desc.cols - 1);
    row = std::min(row, w->desc.rows - 1);
    scr_set_cursor(w->desc.col + col, w->desc.row + row);
}

void win_move_cursor(Window* w, int n)
{
    int col = 0, row = 0;
    win_get_cursor(w, col, row);
    win_set_cursor(w, col + n, row);
}

void cursor_show() { scr_set_cursor_shape(CursorShape::Underline); }
void cursor_hide() { scr_set_cursor_shape(CursorShape::Hidden); }

void win_scroll_up(Window* w, int n) { scroll(w, n, true); }
void win_scroll_down(Window* w, int n) { scroll(w, n, false); }

void win_clear(Window* w)
{
    if (!w)
        return;
    Interior in = interior(w);
    for (int r = in.row; r < in.row + in.rows; ++r)
        std::fill_n(&cell_at(w, in.col, r), std::max(in.cols, 0), w->desc.fill);
    win_refresh(w, 0, 0, w->desc.cols, w->desc.rows);
}

void win_refresh(Window* w, int col, int row, int width, int height)
{
    if (!w || w->state == WIN_HIDDEN)
        return;
    if (w->state == WIN_HIDING)
        w->state = WIN_HIDDEN;
    refresh_screen(w->desc.col + col, w->desc.row + row, width, height);
}

int screen_cols() { return scr.cols; }
int screen_rows() { return scr.rows; }

void screen_query()
{
    scr.cols = SCREEN_COLS;
    scr.rows = SCREEN_ROWS;
}

void screen_set_lines(int, int) { screen_query(); }

void screen_clear(std::uint8_t ch, std::uint8_t attr)
{
    scr_fill(0, 0, scr.cols, scr.rows, make_cell(ch, attr));
    scr_set_cursor(0, 0);
}

void tone(int freq, int ms)
{
    if (freq != 0)
        scr_bell();
    clock_sleep_ms(static_cast<unsigned>(std::max(ms, 0)));
}

void beep(int kind)
{
    struct Note {
        int freq, ms;
    };
    static const std::vector<Note> SOUNDS[] = {
        {{200, 100}, {300, 100}, {400, 100}},
        {{400, 200}, {0, 300}, {400, 200}},
        {{3000, 300}},
        {{100, 1000}},
    };
    for (const Note& n : SOUNDS[kind >= 0 && kind <= 2 ? kind : 3])
        tone(n.freq, n.ms);
}

Window* win_top() { return scr.top; }

void win_reset()
{
    while (scr.top) {
        Window* w = scr.top;
        unlink(w);
        delete[] w->cells;
        delete w;
    }
    screen_query();
}
