// Framed windows in the screen memory for the poller's own windows (polling, inter-call delay,
// file transfer). Poller layer, on platform/screen.h; draws only inside the window and its shadow
// and puts back exactly what it covered.
#include "poll/pwin.h"

#include "poll/poller.h"

#include <algorithm>
#include <string>

namespace {

// Draws framed windows by writing character and attribute cells directly to the screen. pw_open
// saves the cells under the window and its shadow before it draws, and pw_close puts them back, so
// overlapping windows must be closed in the reverse order of opening. In between, the text
// functions add the window's corner to their positions through the descriptor kept in PwWindow.
// They don't clip, so callers must keep the text inside the frame.
void put_text(int col, int row, std::string_view text, std::uint8_t attr)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        scr_put(col + static_cast<int>(i), row, make_cell(static_cast<std::uint8_t>(text[i]), attr));
}

// The text is cut to width - 2 and starts at least one column in, so the corners survive. A width
// of 30 and 10 characters give an offset of 10.
void put_centred(const PwDesc& d, int row, const char* text)
{
    if (text == nullptr)
        return;
    std::string_view t(text);
    int col = d.col + std::max(1, (d.width - static_cast<int>(t.size())) / 2);
    put_text(col, row, t.substr(0, static_cast<std::size_t>(std::max(0, d.width - 2))), d.fill);
}

} // namespace

void pw_open(PwWindow& w, const PwDesc& d)
{
    // Only the address is kept: the descriptor must outlive the open window.
    w.desc = &d;
    w.saved = scr_save(d.col, d.row, d.width + (d.shadow ? 2 : 0), d.height + (d.shadow ? 1 : 0));
    const int right = d.col + d.width - 1, bottom = d.row + d.height - 1;
    scr_fill(d.col, d.row, d.width, d.height, make_cell(' ', d.fill));
    for (int c = d.col + 1; c < right; ++c) {
        scr_put(c, d.row, make_cell(0xC4, d.fill));
        scr_put(c, bottom, make_cell(0xC4, d.fill));
    }
    for (int r = d.row + 1; r < bottom; ++r) {
        scr_put(d.col, r, make_cell(0xB3, d.fill));
        scr_put(right, r, make_cell(0xB3, d.fill));
    }
    scr_put(d.col, d.row, make_cell(0xDA, d.fill));
    scr_put(right, d.row, make_cell(0xBF, d.fill));
    scr_put(d.col, bottom, make_cell(0xC0, d.fill));
    scr_put(right, bottom, make_cell(0xD9, d.fill));
    put_centred(d, d.row, d.title);
    put_centred(d, bottom, d.bottom);
    // The shadow recolours the cells and keeps their characters. For column 10 and width 20 the
    // right strip covers columns 30 and 31, from one row below the top down to the shadow row, and
    // the lower strip columns 12 to 29.
    if (d.shadow) {
        for (int r = d.row + 1; r <= bottom + 1; ++r)
            for (int c = right + 1; c <= right + 2; ++c)
                scr_put(c, r, make_cell(cell_char(scr_get(c, r)), ATTR_SHADOW));
        for (int c = d.col + 2; c <= right; ++c)
            scr_put(c, bottom + 1, make_cell(cell_char(scr_get(c, bottom + 1)), ATTR_SHADOW));
    }
}

void pw_close(PwWindow& w)
{
    // Makes a second close, or closing a window never opened, do nothing.
    if (w.desc == nullptr)
        return;
    scr_restore(w.saved);
    w.desc = nullptr;
}

void pw_clear(const PwWindow& w)
{
    // The window must be open, as desc is null otherwise.
    const PwDesc& d = *w.desc;
    scr_fill(d.col + 1, d.row + 1, d.width - 2, d.height - 2, make_cell(' ', d.fill));
}

void pw_text(const PwWindow& w, int col, int row, std::string_view text, std::uint8_t attr)
{
    put_text(w.desc->col + col, w.desc->row + row, text, attr);
}

void pw_text_keep(const PwWindow& w, int col, int row, std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        int c = w.desc->col + col + static_cast<int>(i), r = w.desc->row + row;
        scr_put(c, r, make_cell(static_cast<std::uint8_t>(text[i]), cell_attr(scr_get(c, r))));
    }
}

void pw_message_box(std::string_view text, const char* title)
{
    constexpr std::string_view BUTTON = "Press <Enter>";
    // Three columns are left free on each side of the text. Ten characters give max(10, 20) + 6 =
    // 26; a text too long for the screen is cut to the width minus 6.
    int width = std::min(SCREEN_COLS - 4, std::max<int>(static_cast<int>(text.size()), 20) + 6);
    PwDesc d{.col = (SCREEN_COLS - width) / 2, .row = 9, .width = width, .height = 6, .title = title};
    PwWindow w;
    pw_open(w, d);
    pw_text(w, 3, 2, text.substr(0, static_cast<std::size_t>(width - 6)), d.fill);
    pw_text(w, (width - static_cast<int>(BUTTON.size())) / 2, 4, BUTTON, ATTR_REVERSE);
    // Blocks until Enter or Esc; other keys are read and dropped.
    for (int k = 0; k != '\r' && k != KEY_CODE_ESC;)
        k = poll_key_get();
    pw_close(w);
}
