// The reader's console primitives, drawn into the screen memory the way the reader's screens were
// drawn into video memory: one output window, one colour, one cursor.
// Reader layer, on platform/screen.h and platform/keys.h (and render.h only to bring the terminal up to
// date before the program pauses); knows nothing of messages.
#include "reader/textwin.h"

#include "platform/keys.h"
#include "platform/render.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Edges are inclusive screen positions counted from 1, and the cursor counts from 1 inside them.
// The writers keep col within 1 to width() and row within 1 to height(), so a cell computed from
// them always lies in the window.
struct TextWindow {
    int left = 1, top = 1, right = SCREEN_COLS, bottom = SCREEN_ROWS;
    std::uint8_t attr = ATTR_NORMAL;
    int col = 1, row = 1; // cursor, window coordinates
};
TextWindow tw;

// Window edge and cursor both count from 1 while the screen layer counts from 0, hence the 2: left
// 11 with col 3 gives 11 + 3 - 2 = 12, the thirteenth screen column.
void place_cursor() { scr_set_cursor(tw.left + tw.col - 2, tw.top + tw.row - 2); }

int width() { return tw.right - tw.left + 1; }
int height() { return tw.bottom - tw.top + 1; }

// Box characters in code page 437: horizontal, vertical, four corners.
struct BoxChars {
    std::uint8_t h, v, tl, tr, bl, br;
};
constexpr BoxChars DOUBLE_BOX = {.h = 0xCD, .v = 0xBA, .tl = 0xC9, .tr = 0xBB, .bl = 0xC8, .br = 0xBC};
constexpr BoxChars SINGLE_BOX = {.h = 0xC4, .v = 0xB3, .tl = 0xDA, .tr = 0xBF, .bl = 0xC0, .br = 0xD9};

constexpr char PRESS_ESC[] = "Press <Esc>...";

} // namespace

void tw_window(int left, int top, int right, int bottom)
{
    tw.left = std::clamp(left, 1, SCREEN_COLS);
    tw.top = std::clamp(top, 1, SCREEN_ROWS);
    // Right and bottom are clamped against the left and top just stored, so those must be set
    // first; a reversed window shrinks to one column or row instead of getting a negative size.
    tw.right = std::clamp(right, tw.left, SCREEN_COLS);
    tw.bottom = std::clamp(bottom, tw.top, SCREEN_ROWS);
    tw.col = tw.row = 1;
    place_cursor();
}

void tw_full_screen() { tw_window(1, 1, SCREEN_COLS, SCREEN_ROWS); }
void tw_attr(std::uint8_t attr) { tw.attr = attr; }
std::uint8_t tw_current_attr() { return tw.attr; }

void tw_goto(int col, int row)
{
    tw.col = std::clamp(col, 1, width());
    tw.row = std::clamp(row, 1, height());
    place_cursor();
}

void tw_puts(std::string_view text)
{
    for (char ch : text) {
        scr_put(tw.left + tw.col - 2, tw.top + tw.row - 2, make_cell(static_cast<std::uint8_t>(ch), tw.attr));
        // Only the column wraps. A text that exactly fills the row leaves the cursor at column 1
        // of the same row, and no write here can scroll.
        if (++tw.col > width())
            tw.col = 1;
    }
    place_cursor();
}

void tw_puts_utf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        // utf8_next moves i past the character it returns, which is why the loop header has no
        // step of its own.
        char32_t u = utf8_next(text, i);
        if (unicode_is_combining(u))
            continue;
        scr_put(tw.left + tw.col - 2, tw.top + tw.row - 2, make_unicode_cell(u, tw.attr));
        if (++tw.col > width())
            tw.col = 1;
    }
    place_cursor();
}

void tw_print(std::string_view text)
{
    for (std::size_t start = 0; start < text.size();) {
        std::size_t stop = text.find_first_of("\r\n", start);
        // With no line break left, stop is npos and substr cuts the oversized length down to the
        // rest of the text.
        tw_puts(text.substr(start, stop - start));
        if (stop == std::string_view::npos)
            break;
        // Both CR and LF return to column 1, but only LF changes the row, so "\r\n" advances one
        // row, not two.
        tw.col = 1;
        if (text[stop] == '\n') {
            if (tw.row == height())
                scr_scroll(tw.left - 1, tw.top - 1, width(), height(), 1, make_cell(' ', tw.attr));
            else
                ++tw.row;
        }
        place_cursor();
        start = stop + 1;
    }
}

void tw_printf(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had, so a longer result is cut to the
    // 511 characters the buffer holds. A negative result, an error, draws nothing.
    if (n > 0)
        tw_puts(std::string_view(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1)));
}

void tw_clreol()
{
    // The cursor's own cell is included: at column 78 of an 80-column window three cells are
    // blanked. The cursor stays where it is.
    scr_fill(tw.left + tw.col - 2, tw.top + tw.row - 2, width() - tw.col + 1, 1, make_cell(' ', tw.attr));
}

void tw_clrscr()
{
    scr_fill(tw.left - 1, tw.top - 1, width(), height(), make_cell(' ', tw.attr));
    tw_goto(1, 1);
}

// Works in screen coordinates and ignores the output window, its colour and its cursor. The
// parameter hides the width() function here.
void tw_paint(int col, int row, int width, std::uint8_t attr)
{
    for (int c = col; c < col + width; ++c)
        scr_put(c - 1, row - 1, cell_with_attr(scr_get(c - 1, row - 1), attr));
}

void tw_scroll_up(int left, int top, int right, int bottom, std::uint8_t attr)
{
    // Inclusive edges become a zero-based origin and a size: rows 2 to 24 give origin 1 and height
    // 23.
    scr_scroll(left - 1, top - 1, right - left + 1, bottom - top + 1, 1, make_cell(' ', attr));
}

void tw_scroll_down(int left, int top, int right, int bottom, std::uint8_t attr)
{
    scr_scroll(left - 1, top - 1, right - left + 1, bottom - top + 1, -1, make_cell(' ', attr));
}

ScreenArea tw_save(int left, int top, int right, int bottom)
{
    return scr_save(left - 1, top - 1, right - left + 1, bottom - top + 1);
}

void tw_restore(const ScreenArea& area) { scr_restore(area); }

void tw_cursor_show() { scr_set_cursor_shape(CursorShape::Underline); }
void tw_cursor_hide() { scr_set_cursor_shape(CursorShape::Hidden); }

void tw_box(BoxLines lines)
{
    const BoxChars& b = lines == BoxLines::Double ? DOUBLE_BOX : SINGLE_BOX;
    int w = width(), h = height();
    auto row_of = [&](std::uint8_t first, std::uint8_t middle, std::uint8_t last) {
        std::string s(static_cast<std::size_t>(w), static_cast<char>(middle));
        s.front() = static_cast<char>(first);
        s.back() = static_cast<char>(last);
        return s;
    };
    for (int r = 1; r <= h; ++r) {
        // Each row is placed explicitly because a full-width row wraps onto itself instead of
        // moving down.
        tw_goto(1, r);
        if (r == 1)
            tw_puts(row_of(b.tl, b.h, b.tr));
        else if (r == h)
            tw_puts(row_of(b.bl, b.h, b.br));
        else
            tw_puts(row_of(b.v, ' ', b.v));
    }
}

namespace {

// A box centred across the screen from row `top` to `bottom`, drawn over what it saves; closing it
// puts back the screen and the output window it was opened over.
struct PopUp {
    ScreenArea saved;
    TextWindow outer;
};

PopUp popup_open(int box_width, int top, int bottom, BoxLines lines)
{
    // On an 80-column screen a box 30 wide gets left 26 and right 55. A box wider than the screen
    // starts at column 1 and is cut at the right edge.
    int left = std::max(1, (SCREEN_COLS - box_width) / 2 + 1);
    int right = std::min(SCREEN_COLS, left + box_width - 1);
    // The screen and the window record must be copied before the calls below change the colour,
    // the window and the cells.
    PopUp p{tw_save(left, top, right, bottom), tw};
    tw_attr(ATTR_BAR);
    tw_window(left, top, right, bottom);
    tw_box(lines);
    return p;
}

void popup_close(const PopUp& p)
{
    tw_restore(p.saved);
    tw = p.outer;
    // Assigning the record restores the colour and the logical cursor only; the screen's cursor
    // has to be moved separately.
    place_cursor();
}

} // namespace

std::string tw_prompt(std::string_view prompt, int max_len)
{
    // The extra 4 covers two borders and a blank cell on either side. A 10-character prompt with
    // max_len 20 gives width 35: the answer fills columns 14 to 33, and the cursor after a full
    // answer rests on blank column 34.
    PopUp popup = popup_open(static_cast<int>(prompt.size()) + 1 + max_len + 4, 11, 13, BoxLines::Double);
    tw_goto(3, 2);
    tw_puts(prompt);
    tw_puts(" ");
    int answer_col = tw.col;
    std::string answer;
    tw_cursor_show();
    for (;;) {
        PcKey k = key_get();
        if (!k.extended && k.code == KEY_ENTER)
            break;
        // Tested before the length check below, so a full answer can still be shortened.
        if ((!k.extended && k.code == KEY_BACKSPACE) || (k.extended && k.code == SCAN_LEFT)) {
            if (!answer.empty()) {
                answer.pop_back();
                tw_goto(answer_col + static_cast<int>(answer.size()), 2);
                tw_puts(" ");
                // Writing the blank moved the cursor on, so it is put back for the next character.
                tw_goto(answer_col + static_cast<int>(answer.size()), 2);
            }
            continue;
        }
        // Control codes are ignored, so no key cancels the prompt; Enter is the only way out, and
        // may return an empty answer.
        if (k.extended || k.code < 0x20 || static_cast<int>(answer.size()) >= max_len)
            continue;
        char c = static_cast<char>(k.code);
        if (max_len == 1 && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        answer.push_back(c);
        tw_puts(std::string_view(&c, 1));
    }
    tw_cursor_hide();
    popup_close(popup);
    return answer;
}

void tw_message_box(std::string_view message)
{
    // sizeof counts the terminating NUL, so adding 1 matches the + 2 for borders above: 14
    // characters give 15 + 1 = 16 columns.
    int box_width = std::max(static_cast<int>(message.size()) + 2, static_cast<int>(sizeof PRESS_ESC) + 1);
    PopUp popup = popup_open(box_width, 11, 14, BoxLines::Single);
    tw_goto(2, 2);
    tw_puts(message);
    tw_goto(2, 3);
    tw_puts(PRESS_ESC);
    while (key_get() != key_char(KEY_ESC)) {
    }
    popup_close(popup);
}

void tw_bell() { scr_bell(); }

void tw_flush() { render_update(); }

void tw_reset()
{
    tw = TextWindow{};
    place_cursor();
}

int tw_bar_list(int count, int selected, int pgdn_margin, const std::function<void(int index, int row)>& draw_row)
{
    // 23 rows are visible but a page is 22, so one entry stays in view: after PgDn the former
    // bottom entry is on the top row.
    constexpr int FIRST_ROW = 2, LAST_ROW = 24, PAGE = 22;
    constexpr int ROWS = LAST_ROW - FIRST_ROW + 1;
    // An empty list returns the same value as Esc, without drawing or waiting for a key.
    if (count <= 0)
        return -1;
    selected = std::clamp(selected, 0, count - 1);
    auto redraw = [&](int start) {
        for (int i = start, row = FIRST_ROW; i < count && row <= LAST_ROW; ++i, ++row)
            draw_row(i, row);
    };
    int bar = FIRST_ROW;
    redraw(selected);
    for (;;) {
        tw_paint(1, bar, SCREEN_COLS, ATTR_BAR);
        PcKey k = key_get();
        // The bar is taken off before the key is handled, so a scroll never carries its colour to
        // another row.
        tw_paint(1, bar, SCREEN_COLS, ATTR_NORMAL);
        if (k == key_char(KEY_ENTER))
            return selected;
        if (k == key_char(KEY_ESC))
            return -1;
        if (!k.extended)
            continue;
        std::uint8_t scan = k.code;
        // Paging therefore starts from at least entry 45. The bar is at most 22 rows below the
        // top, so the redraw starts at 45 - 22 - 22 = 1 or later, never below 0.
        if (scan == SCAN_PGUP && selected <= 2 * PAGE)
            scan = SCAN_HOME;
        // With a margin of 22 or more, selected + 22 stays below count: for 100 entries and margin
        // 22, entry 77 pages to 99, while 78 goes to the end.
        if (scan == SCAN_PGDN && selected + pgdn_margin >= count)
            scan = SCAN_END;
        switch (scan) {
        case SCAN_UP:
            if (selected > 0) {
                --selected;
                // The top visible entry is always selected - (bar - FIRST_ROW). At the edge the
                // rows scroll under a fixed bar and one entry is drawn; elsewhere only the bar
                // moves.
                if (bar == FIRST_ROW) {
                    tw_scroll_down(1, FIRST_ROW, SCREEN_COLS, LAST_ROW);
                    draw_row(selected, FIRST_ROW);
                } else {
                    --bar;
                }
            }
            break;
        case SCAN_DOWN:
            if (selected < count - 1) {
                ++selected;
                if (bar == LAST_ROW) {
                    tw_scroll_up(1, FIRST_ROW, SCREEN_COLS, LAST_ROW);
                    draw_row(selected, LAST_ROW);
                } else {
                    ++bar;
                }
            }
            break;
        case SCAN_PGUP:
            // The bar keeps its row, so the first entry shown and the selection both shift by one
            // page.
            redraw(selected - (bar - FIRST_ROW) - PAGE);
            selected -= PAGE;
            break;
        case SCAN_PGDN:
            redraw(selected - (bar - FIRST_ROW) + PAGE);
            selected += PAGE;
            break;
        case SCAN_HOME:
            redraw(0);
            bar = FIRST_ROW;
            selected = 0;
            break;
        case SCAN_END: {
            // 100 entries start at 77 with the bar on row 24; 5 entries start at 0 with the bar on
            // row 6.
            int start = std::max(0, count - ROWS);
            redraw(start);
            bar = FIRST_ROW + (count - 1 - start);
            selected = count - 1;
            break;
        }
        default:
            break;
        }
    }
}
