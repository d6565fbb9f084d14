// The screen memory: clipping, scrolling, saving and restoring, the cursor, and reading rows back as
// UTF-8 through the code page 437 table.
#include "platform/screen.h"

#include <gtest/gtest.h>

namespace {

void write_row(int row, const std::string& text, std::uint8_t attr = 0x07)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        scr_put(static_cast<int>(i), row, make_cell(static_cast<std::uint8_t>(text[i]), attr));
}

TEST(Screen, WritesOutsideTheScreenAreClipped)
{
    scr_reset();
    scr_put(-1, 0, make_cell('x', 0x70));
    scr_put(80, 0, make_cell('x', 0x70));
    scr_put(0, 25, make_cell('x', 0x70));
    scr_fill(75, 23, 10, 10, make_cell('#', 0x1F));
    EXPECT_EQ(scr_row_text(0), std::string(80, ' '));
    EXPECT_EQ(scr_row_text(24), std::string(75, ' ') + "#####");
    EXPECT_EQ(scr_row_attrs(24)[79], 0x1F);
    EXPECT_EQ(scr_get(80, 24), BLANK_CELL);
    EXPECT_EQ(scr_row_text(25), "");
    scr_set_cursor(100, -3);
    EXPECT_EQ(scr_cursor_col(), 79);
    EXPECT_EQ(scr_cursor_row(), 0);
}

TEST(Screen, ScrollingMovesOnlyTheRegion)
{
    scr_reset();
    for (int r = 0; r < 5; ++r)
        write_row(r, "row" + std::to_string(r));
    scr_scroll(0, 1, 80, 3, 1, make_cell(' ', 0x70)); // rows 1-3 up
    EXPECT_EQ(scr_row_text(0).substr(0, 4), "row0");
    EXPECT_EQ(scr_row_text(1).substr(0, 4), "row2");
    EXPECT_EQ(scr_row_text(2).substr(0, 4), "row3");
    EXPECT_EQ(scr_row_text(3), std::string(80, ' '));
    EXPECT_EQ(scr_row_attrs(3)[0], 0x70);
    EXPECT_EQ(scr_row_text(4).substr(0, 4), "row4");
    scr_scroll(0, 0, 2, 5, -2, BLANK_CELL); // two columns down by two
    EXPECT_EQ(scr_row_text(3).substr(0, 4), "ro  ");
    EXPECT_EQ(scr_row_text(0).substr(0, 4), "  w0");
}

TEST(Screen, SavedAreasComeBackExactly)
{
    scr_reset();
    write_row(10, "before", 0x1E);
    ScreenArea saved = scr_save(0, 10, 80, 2);
    write_row(10, "after!", 0x70);
    scr_restore(saved);
    EXPECT_EQ(scr_row_text(10).substr(0, 6), "before");
    EXPECT_EQ(scr_row_attrs(10)[0], 0x1E);
    ScreenArea clipped = scr_save(78, 24, 5, 5);
    EXPECT_EQ(clipped.width, 2);
    EXPECT_EQ(clipped.height, 1);
    scr_restore(clipped);
}

TEST(Screen, RowsReadBackAsUnicode)
{
    scr_reset();
    write_row(0, std::string("\xC9\xCD\xBB\xB3\xC4\xE1\xFB\x00\x01\x82", 10));
    EXPECT_TRUE(scr_row_text(0).starts_with("╔═╗│─ß√ ☺é ")) << scr_row_text(0);
    for (int b = 1; b < 256; ++b) {
        std::string utf8;
        utf8_append(utf8, cp437_to_unicode(static_cast<std::uint8_t>(b)));
        EXPECT_EQ(cp437_from_utf8(utf8), std::string(1, static_cast<char>(b))) << b;
    }
    EXPECT_EQ(cp437_from_utf8("a€b"), "a?b");
}

TEST(Screen, BellsAreCounted)
{
    scr_reset();
    scr_bell();
    scr_bell();
    EXPECT_EQ(scr_bells(), 2u);
    scr_reset();
    EXPECT_EQ(scr_bells(), 0u);
}

} // namespace
