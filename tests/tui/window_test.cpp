// Windows composed into the screen memory: the four shadow kinds over windows and over the bare
// screen, closing restoring exactly what lay below, clipping at the screen's edges, titles cut at the
// border, typing with wrap and scroll, and the key input's pushed keys and idle hook.
#include "tests/tui/harness.h"

namespace {

constexpr Cell BACK_FILL = make_cell('b', 0x1E);
constexpr Cell TOP_FILL = make_cell('t', 0x2F);

// A background window with a corner left bare, and a small window with a shadow above it.
constexpr WindowDesc BACK = {.col = 10, .row = 5, .cols = 20, .rows = 10, .fill = BACK_FILL};

struct ShadowCase {
    std::int16_t kind;
    std::vector<std::pair<int, int>> shadowed;   // cells that take the shadow attribute
    std::vector<std::pair<int, int>> untouched;  // cells around the strip that keep theirs
};

TEST_F(TuiTest, EachShadowKindDarkensItsStripOnTheWindowsBelow)
{
    // The top window is 6 x 3 at (14, 8): columns 14-19, rows 8-10.
    const std::vector<ShadowCase> cases = {
        {SHADOW_RIGHT_BELOW, {{20, 9}, {20, 11}, {15, 11}, {19, 11}}, {{20, 8}, {14, 11}, {21, 9}, {20, 12}}},
        {SHADOW_LEFT_BELOW, {{13, 9}, {13, 11}, {14, 11}, {19, 11}}, {{13, 8}, {20, 11}, {12, 9}}},
        {SHADOW_LEFT_ABOVE, {{13, 7}, {13, 9}, {14, 7}, {18, 7}}, {{13, 10}, {19, 7}, {12, 8}, {14, 6}}},
        {SHADOW_RIGHT_ABOVE, {{20, 8}, {20, 9}, {15, 7}, {20, 7}}, {{20, 10}, {14, 7}, {21, 8}}},
    };
    for (const ShadowCase& c : cases) {
        SCOPED_TRACE(c.kind);
        reset();
        win_open(BACK);
        win_open({.col = 14, .row = 8, .cols = 6, .rows = 3, .fill = TOP_FILL, .shadow = c.kind, .shadowAttr = 0x08});
        for (auto [col, row] : c.shadowed)
            EXPECT_EQ(scr_get(col, row), make_cell('b', 0x08)) << col << "," << row;
        for (auto [col, row] : c.untouched)
            EXPECT_EQ(scr_get(col, row), BACK_FILL) << col << "," << row;
        EXPECT_EQ(scr_get(14, 8), TOP_FILL);
        EXPECT_EQ(scr_get(19, 10), TOP_FILL);
    }
}

TEST_F(TuiTest, ShadowsFallOnlyOnWindowsBelowNeverOnTheBareScreenOrHigherWindows)
{
    win_open(BACK);
    // Its right-below shadow runs off the background window on the right (column 30 is bare).
    win_open({.col = 25, .row = 6, .cols = 5, .rows = 2, .fill = TOP_FILL, .shadow = SHADOW_RIGHT_BELOW, .shadowAttr = 0x08});
    EXPECT_EQ(scr_get(30, 7), BLANK_CELL);
    EXPECT_EQ(scr_get(29, 8), make_cell('b', 0x08));
    // A window opened above covers part of that shadow with its own cells.
    win_open({.col = 28, .row = 8, .cols = 2, .rows = 1, .fill = make_cell('x', 0x4F)});
    EXPECT_EQ(scr_get(29, 8), make_cell('x', 0x4F));
    EXPECT_EQ(scr_get(27, 8), make_cell('b', 0x08));
}

TEST_F(TuiTest, ClosingTheTopWindowRestoresExactlyWhatLayBelow)
{
    Window* back = win_open({.col = 2, .row = 1, .cols = 40, .rows = 12, .fill = BACK_FILL, .border = BORDER_DOUBLE,
                             .borderFg = 14, .borderBg = 1, .title = " Back "});
    win_put_text(back, "under the box", 3, 4, 15, 4);
    Window* middle = win_open({.col = 20, .row = 6, .cols = 30, .rows = 8, .fill = TOP_FILL,
                               .shadow = SHADOW_RIGHT_BELOW, .shadowAttr = 0x08});
    std::vector<Cell> before = snapshot();
    Window* top = win_open({.col = 5, .row = 3, .cols = 30, .rows = 8, .fill = make_cell(' ', 0x70),
                            .border = BORDER_SINGLE, .shadow = SHADOW_LEFT_BELOW, .shadowAttr = 0x08,
                            .title = " Top ", .bottom = " Press F2 "});
    win_put_text(top, "on top", 2, 2, 0, 7);
    EXPECT_NE(snapshot(), before);
    win_close(top);
    EXPECT_EQ(snapshot(), before);

    // Hiding and showing again, and sending a window to the back and the front.
    win_hide(middle);
    EXPECT_EQ(scr_get(45, 10), BLANK_CELL);
    win_show(middle);
    EXPECT_EQ(snapshot(), before);
    win_to_back(middle);
    EXPECT_EQ(scr_get(25, 8), BACK_FILL);
    win_to_front(middle);
    EXPECT_EQ(snapshot(), before);
    win_close(middle);
    win_close(back);
    EXPECT_EQ(snapshot(), std::vector<Cell>(SCREEN_COLS * SCREEN_ROWS, BLANK_CELL));
}

TEST_F(TuiTest, AWindowPartlyOffTheScreenWritesOnlyItsVisiblePart)
{
    Window* right = win_open({.col = 75, .row = 22, .cols = 10, .rows = 5, .fill = TOP_FILL, .border = BORDER_SINGLE,
                              .shadow = SHADOW_RIGHT_BELOW, .shadowAttr = 0x08});
    win_put_text(right, "0123456789", 0, 1, 15, 0);
    Window* left = win_open({.col = -3, .row = -2, .cols = 8, .rows = 4, .fill = BACK_FILL,
                             .shadow = SHADOW_LEFT_ABOVE, .shadowAttr = 0x08});
    win_put_text(left, "ABCDEFGH", 0, 3, 15, 0);
    EXPECT_EQ(text(75, 23, 5), "01234");
    EXPECT_EQ(scr_get(75, 22), make_cell(0xDA, 0x07));
    EXPECT_EQ(text(0, 1, 5), "DEFGH");
    EXPECT_EQ(scr_get(0, 0), BACK_FILL);
    EXPECT_EQ(scr_get(5, 0), BLANK_CELL);
    EXPECT_EQ(scr_get(74, 23), BLANK_CELL);
    win_close(right);
    win_close(left);
    EXPECT_EQ(snapshot(), std::vector<Cell>(SCREEN_COLS * SCREEN_ROWS, BLANK_CELL));
}

TEST_F(TuiTest, OnTheLastRowAShadowLosesOnlyItsBottomRow)
{
    win_open({.col = 0, .row = 0, .cols = 80, .rows = 25, .fill = BACK_FILL});
    win_open({.col = 10, .row = 20, .cols = 5, .rows = 5, .fill = TOP_FILL, .shadow = SHADOW_RIGHT_BELOW, .shadowAttr = 0x08});
    for (int row = 21; row <= 24; ++row)
        EXPECT_EQ(scr_get(15, row), make_cell('b', 0x08)) << row;
    EXPECT_EQ(scr_get(15, 20), BACK_FILL);
}

TEST_F(TuiTest, BordersAndALongTitleCutAtTheBorderColumn)
{
    win_open({.col = 3, .row = 2, .cols = 10, .rows = 3, .fill = BACK_FILL, .border = BORDER_DOUBLE, .borderFg = 14,
              .borderBg = 1, .title = "ABCDEFGHIJKLMNOP", .bottom = "end"});
    // Centred at cols / 2 - length / 2 = 5 - 8: its first three characters fall before the window.
    EXPECT_EQ(text(3, 2, 10), "DEFGHIJKLM");
    EXPECT_EQ(scr_get(13, 2), BLANK_CELL);
    EXPECT_EQ(attr(12, 2), 0x1E);
    EXPECT_EQ(text(3, 3, 10), "\xBA" "bbbbbbbb" "\xBA");
    EXPECT_EQ(text(3, 4, 10), "\xC8\xCD\xCD\xCD" "end" "\xCD\xCD\xBC");

    win_open({.col = 20, .row = 2, .cols = 4, .rows = 3, .border = BORDER_SINGLE});
    EXPECT_EQ(text(20, 2, 4), "\xDA\xC4\xC4\xBF");
    EXPECT_EQ(text(20, 4, 4), "\xC0\xC4\xC4\xD9");
}

TEST_F(TuiTest, TypingWrapsAtTheBorderAndScrollsOnTheLastRow)
{
    Window* w = win_open({.col = 0, .row = 0, .cols = 5, .rows = 4, .fill = make_cell('.', 0x07), .border = BORDER_SINGLE});
    win_set_cursor(w, 1, 1);
    for (char c : std::string("abcdefg"))
        win_type_char(w, static_cast<std::uint8_t>(c), 15, 1);
    EXPECT_EQ(text(1, 1, 3), "def");
    EXPECT_EQ(text(1, 2, 3), "g..");
    EXPECT_EQ(attr(1, 2), 0x1F);
    int col = 0, row = 0;
    win_get_cursor(w, col, row);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(row, 2);

    // The keep forms change only characters; the cursor is clamped to the window.
    win_put_text_keep(w, "XY", 1, 1);
    EXPECT_EQ(scr_get(1, 1), make_cell('X', 0x1F));
    win_set_cursor(w, 20, 20);
    win_get_cursor(w, col, row);
    EXPECT_EQ(col, 4);
    EXPECT_EQ(row, 3);
    win_scroll_down(w, 1);
    EXPECT_EQ(text(1, 1, 3), "...");
    EXPECT_EQ(text(1, 2, 3), "XYf");
    win_clear(w);
    EXPECT_EQ(text(0, 1, 5), "\xB3...\xB3");
}

TEST_F(TuiTest, PushedKeysComeBeforeTypedOnesAndTheIdleHookRunsWhileNoneCome)
{
    keys({'a', TK_F2});
    push_text("xy");
    EXPECT_EQ(get_key(), 'x');
    EXPECT_EQ(get_key(), 'y');
    EXPECT_EQ(get_key(), 'a');
    EXPECT_EQ(get_key(), TK_F2);

    static int calls;
    calls = 0;
    set_idle_hook([] {
        if (++calls == 3)
            push_key(TK_ESC);
    }, 1);
    EXPECT_EQ(get_key(), TK_ESC);
    EXPECT_EQ(calls, 3);
    set_idle_hook(nullptr, 50);
    EXPECT_THROW(get_key(), InputExhausted);

    // The queue holds 100 keys; the oldest are lost beyond that.
    for (int i = 0; i < 105; ++i)
        push_key(1000 + i);
    EXPECT_EQ(get_key(), 1005);
}

} // namespace
