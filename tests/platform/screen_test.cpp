// The screen memory: clipping, scrolling, saving and restoring, the cursor, and reading rows back as
// UTF-8 through the code page 437 table.
#include "platform/screen.h"

#include <gtest/gtest.h>

namespace {

// Checks the 80 by 25 character screen kept in memory by drawing into it and reading whole rows
// back as UTF-8 text and attribute bytes. The screen is shared by the whole program, so a test
// that draws calls scr_reset() first and depends on nothing an earlier test left. The helper here
// writes a string from column 0, one byte per cell, so its text is code page 437 and not UTF-8.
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
    // Asks for columns 75 to 84 and rows 23 to 32; only columns 75 to 79 of rows 23 and 24 exist,
    // hence five # at the end of row 24.
    scr_fill(75, 23, 10, 10, make_cell('#', 0x1F));
    EXPECT_EQ(scr_row_text(0), std::string(80, ' '));
    EXPECT_EQ(scr_row_text(24), std::string(75, ' ') + "#####");
    EXPECT_EQ(scr_row_attrs(24)[79], 0x1F);
    EXPECT_EQ(scr_get(80, 24), BLANK_CELL);
    EXPECT_EQ(scr_row_text(25), "");
    // The cursor is clamped to the nearest edge, not refused: column 100 becomes 79 and row -3
    // becomes 0.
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
    // A negative distance moves down. Row 3 gets the "ro" of row 1, and row 0 keeps its "w0"
    // because columns 2 onwards lie outside the region.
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
    // From column 78 and row 24 only two columns and one row are left, so the saved area is
    // smaller than asked for.
    ScreenArea clipped = scr_save(78, 24, 5, 5);
    EXPECT_EQ(clipped.width, 2);
    EXPECT_EQ(clipped.height, 1);
    scr_restore(clipped);
}

TEST(Screen, RowsReadBackAsUnicode)
{
    scr_reset();
    // The length of 10 is given because the zero byte would otherwise end the string; that byte
    // reads back as a space.
    write_row(0, std::string("\xC9\xCD\xBB\xB3\xC4\xE1\xFB\x00\x01\x82", 10));
    EXPECT_TRUE(scr_row_text(0).starts_with("╔═╗│─ß√ ☺é ")) << scr_row_text(0);
    // Two bytes sharing one code point could not both come back as themselves, so this also shows
    // that the 255 are distinct.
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

TEST(Screen, ACellHoldsAnyCharacterAndCodePage437StaysByteForByte)
{
    scr_reset();
    // A character code page 437 holds becomes its byte, as drawn before; others keep themselves.
    EXPECT_EQ(make_unicode_cell(U'\u00FC', 0x07), make_cell(0x81, 0x07));
    EXPECT_EQ(make_unicode_cell(U'\u2500', 0x70), make_cell(0xC4, 0x70));
    EXPECT_EQ(make_unicode_cell(U'\u00DF', 0x07), make_cell(0xE1, 0x07));
    const struct {
        char32_t in, shown;
    } others[] = {{U'\u0436', U'\u0436'}, {U'\u20AC', U'\u20AC'}, {U'\u65E5', STAND_IN_CHAR}, {U'\U0001F600', STAND_IN_CHAR}};
    int col = 0;
    for (const auto& c : others) {
        Cell cell = make_unicode_cell(c.in, 0x1E);
        EXPECT_TRUE(cell_is_unicode(cell));
        EXPECT_EQ(cell_unicode(cell), c.shown);
        EXPECT_EQ(cell_attr(cell), 0x1E);
        EXPECT_EQ(cell_char(cell), '?') << "no code page 437 byte";
        scr_put(col++, 0, cell);
    }
    scr_put(col, 0, make_cell(0xCD, 0x07));
    // Fourteen is a count of UTF-8 bytes: 2 for the first character and 3 for each of the other
    // four.
    EXPECT_EQ(scr_row_text(0).substr(0, 14), "\u0436\u20AC\uFFFD\uFFFD\u2550");
    EXPECT_EQ(scr_row_attrs(0)[0], 0x1E);
    // A shadow or a repaint keeps the character.
    EXPECT_EQ(cell_unicode(cell_with_attr(make_unicode_cell(U'\u0436', 0x07), 0x08)), U'\u0436');
    EXPECT_EQ(cell_attr(cell_with_attr(make_unicode_cell(U'\u0436', 0x07), 0x08)), 0x08);
    EXPECT_TRUE(unicode_is_combining(U'\u0301'));
    EXPECT_FALSE(unicode_is_combining(U'e'));
}

TEST(Screen, CodePage437LettersChangeCase)
{
    // The step between cases is not ASCII's fixed 0x20: here it is 0x19 up, for the next letter
    // 0x0A.
    EXPECT_EQ(cp437_upper(0x81), 0x9A); // ü Ü
    EXPECT_EQ(cp437_lower(0x9A), 0x81);
    EXPECT_EQ(cp437_upper(0x84), 0x8E); // ä Ä
    EXPECT_EQ(cp437_upper(0xA0), 0xA0); // á has no capital here
    EXPECT_EQ(cp437_upper('q'), 'Q');
    EXPECT_EQ(cp437_lower('Q'), 'q');
    EXPECT_EQ(cp437_upper(0xE1), 0xE1);
}

} // namespace
