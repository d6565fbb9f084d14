// Menus, pick lists, dialogs and the message box run headless: hot keys (one shared by two items),
// submenus, the help line, mouse clicks turned into keys, the ends of a pick list, a check box's keys,
// and the message box's buttons and layout.
#include "tests/tui/harness.h"

#include <string>
#include <vector>

namespace {

// Item functions are plain function pointers and cannot capture, so they report through this
// global; each test that uses it clears it first.
std::vector<std::string> opened; // what the item functions saw, in order

// The number is the index within the item's own menu, so "item 1" is Send on the bar but Second in
// the submenu.
void note_item(int item) { opened.push_back("item " + std::to_string(item)); }

constexpr MenuItem SUB_ITEMS[] = {
    {.text = "First", .flags = ITEM_FUNCTION, .hotKey = 'F', .hotPos = 0, .col = 1, .row = 1, .function = note_item},
    {.text = "Second", .flags = ITEM_FUNCTION, .hotKey = 'C', .hotPos = 2, .col = 1, .row = 2, .function = note_item},
    {},
};
constexpr Menu SUB = {.col = 20, .row = 3, .rows = 4, .cols = 12, .itemWidth = 10, .flags = MENU_VERTICAL,
                      .normalFg = 7, .normalBg = 0, .hotFg = 15, .hotBg = 0, .selectedFg = 0, .selectedBg = 7,
                      .border = BORDER_SINGLE, .shadow = SHADOW_RIGHT_BELOW, .shadowAttr = 8, .items = SUB_ITEMS};

// Two items share the hot key S.
constexpr MenuItem BAR_ITEMS[] = {
    {.text = "Save", .flags = ITEM_FUNCTION, .hotKey = 'S', .hotPos = 0, .col = 2, .row = 0, .function = note_item,
     .help = "Save it"},
    {.text = "Send", .flags = ITEM_FUNCTION, .hotKey = 'S', .hotPos = 0, .col = 10, .row = 0, .function = note_item,
     .help = "Send it"},
    {.text = "More", .flags = ITEM_SUBMENU, .hotKey = 'M', .hotPos = 0, .col = 18, .row = 0, .submenu = &SUB},
    {.text = "Exit", .flags = ITEM_LEAVE, .hotKey = 'X', .hotPos = 1, .col = 26, .row = 0},
    {},
};
// Item positions count from the window's corner: Save, at column 2 in a window at column 1, starts
// at screen column 3 with the blank before its text.
constexpr Menu BAR = {.col = 1, .row = 2, .rows = 1, .cols = 40, .flags = MENU_HELP_LINE, .normalFg = 7,
                      .normalBg = 0, .hotFg = 15, .hotBg = 0, .selectedFg = 0, .selectedBg = 7, .helpFg = 14,
                      .helpBg = 1, .helpCol = 0, .helpRow = 24, .helpWidth = 80, .items = BAR_ITEMS};

TEST_F(TuiTest, AHotKeySharedByTwoItemsOpensBoth)
{
    opened.clear();
    keys({'s', TK_ESC});
    menu_run(BAR);
    EXPECT_EQ(opened, (std::vector<std::string>{"item 0", "item 1"}));
}

// Attributes hold the background in the high four bits and the foreground in the low four:
// selected, 0 on 7, is 0x70, and its hot letter, 15 on 7, is 0x7F. In the submenu Down and Enter
// run Second, two Ups pass First and wrap round to Second for the next Enter, and f runs First:
// item 1, item 1, item 0.
TEST_F(TuiTest, MenuBarDrawsItsItemsHotLettersAndHelpLine)
{
    opened.clear();
    at_this_point([] {
        // " Save " selected: black on light grey, the hot letter white on light grey.
        EXPECT_EQ(text(3, 2, 6), " Save ");
        EXPECT_EQ(attr(3, 2), 0x70);
        EXPECT_EQ(attr(4, 2), 0x7F);
        EXPECT_EQ(attr(11, 2), 0x07);
        EXPECT_EQ(attr(12, 2), 0x0F) << "the S of Send";
        EXPECT_EQ(attr(28, 2), 0x07);
        EXPECT_EQ(attr(29, 2), 0x0F) << "the x of Exit";
        EXPECT_EQ(text(0, 24, 8), "Save it ");
        EXPECT_EQ(attr(0, 24), 0x1E);
    });
    keys({TK_RIGHT});
    at_this_point([] {
        EXPECT_EQ(attr(3, 2), 0x07);
        EXPECT_EQ(attr(11, 2), 0x70);
        EXPECT_EQ(text(0, 24, 8), "Send it ");
    });
    // Down opens the submenu; its own keys, then Esc back to the bar and Left, Left wraps to Exit.
    keys({TK_RIGHT, TK_DOWN});
    at_this_point([] {
        EXPECT_EQ(text(20, 3, 12), "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
        EXPECT_EQ(text(21, 4, 10), " First    ");
        EXPECT_EQ(attr(22, 4), 0x7F);
        EXPECT_EQ(attr(21, 5), 0x07);
        EXPECT_EQ(attr(24, 5), 0x0F) << "the c of Second";
    });
    keys({TK_DOWN, TK_ENTER, TK_UP, TK_UP, TK_ENTER, 'f', TK_ESC});
    at_this_point([] { EXPECT_EQ(text(21, 4, 10), std::string(10, ' ')); });
    keys({TK_LEFT, TK_LEFT, TK_LEFT, TK_ENTER});
    menu_run(BAR);
    EXPECT_EQ(opened, (std::vector<std::string>{"item 1", "item 1", "item 0"}));
    EXPECT_EQ(text(0, 24, 8), std::string(8, ' ')) << "the help line is gone";
    EXPECT_EQ(mouse_target_kind(), MOUSE_NONE);
}

TEST_F(TuiTest, MouseClicksOnMenuItemsOpenThem)
{
    opened.clear();
    click(20, 2);     // on " More " (window column 18 at screen column 19, up to 19 + 6)
    click(21, 5);     // on " Second " in the submenu
    keys({TK_ESC});
    click(28, 2);     // on " Exit "
    // A bar still running would read this step and fail the test. Once menu_run has returned, the
    // step stays in the queue unread.
    at_this_point([] { ADD_FAILURE() << "the bar was left by the click on Exit"; });
    menu_run(BAR);
    EXPECT_EQ(opened, (std::vector<std::string>{"item 1"}));
}

// Five lines in a window of five rows, two of them border, leave three visible, so the list has to
// scroll to reach its end.
PickList numbers()
{
    PickList l{.col = 5, .row = 5, .rows = 5, .cols = 12, .textWidth = 10, .flags = LIST_ARROWS, .normalFg = 7,
               .normalBg = 0, .selectedFg = 0, .selectedBg = 7, .border = BORDER_SINGLE};
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(list_add(l, "line " + std::to_string(i)), 1);
    return l;
}

TEST_F(TuiTest, DownOnAPickListsLastNodeAndUpOnItsFirstChangeNothing)
{
    PickList l = numbers();
    std::vector<Cell> first_screen;
    at_this_point([&] {
        first_screen = snapshot();
        EXPECT_EQ(text(6, 6, 10), "line 1    ");
        EXPECT_EQ(attr(6, 6), 0x70);
        EXPECT_EQ(text(6, 8, 10), "line 3    ");
        // The arrows, characters 30 and 31 of code page 437, sit on the right border at column 5 +
        // 12 - 1 = 16, in the top row 5 and the bottom row 9.
        EXPECT_EQ(scr_get(16, 5), make_cell(30, 0x07));
        EXPECT_EQ(scr_get(16, 9), make_cell(31, 0x07));
    });
    keys({TK_UP});
    at_this_point([&] { EXPECT_EQ(snapshot(), first_screen); });
    keys({TK_DOWN, TK_DOWN, TK_DOWN, TK_DOWN});
    std::vector<Cell> last_screen;
    at_this_point([&] {
        last_screen = snapshot();
        EXPECT_EQ(text(6, 6, 10), "line 3    ");
        EXPECT_EQ(text(6, 8, 10), "line 5    ");
        EXPECT_EQ(attr(6, 8), 0x70);
    });
    keys({TK_DOWN});
    at_this_point([&] { EXPECT_EQ(snapshot(), last_screen); });
    keys({TK_UP, TK_ENTER});
    ListNode* chosen = list_pick(l);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->text, "line 4");
    EXPECT_EQ(l.window, nullptr);
    EXPECT_EQ(text(6, 6, 10), std::string(10, ' '));

    // list_pick can run again on the same list, as closing its window does not clear the lines.
    // Esc gives a null pointer, so callers must test the result before using it.
    keys({TK_ESC});
    EXPECT_EQ(list_pick(l), nullptr);
    EXPECT_EQ(list_remove_text(l, "line 2"), 1);
    list_remove(l, l.first);
    EXPECT_EQ(l.first->text, "line 3");
    list_clear(l);
    EXPECT_EQ(l.first, nullptr);
    EXPECT_EQ(l.last, nullptr);
}

TEST_F(TuiTest, MouseClicksOnListRowsSelectThenChoose)
{
    PickList l = numbers();
    click(8, 9);   // the bottom row with the arrow: Down
    click(8, 7);   // the second text row: selected
    at_this_point([] { EXPECT_EQ(attr(6, 7), 0x70); });
    click(8, 7);   // again: chosen
    ListNode* chosen = list_pick(l);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->text, "line 2");
    list_clear(l);
}

// The constexpr control table below holds the addresses of these variables, which the language
// allows only for objects with static storage. They keep their values between tests, so each
// dialog test sets them first.
std::int16_t flag;
std::int16_t colour;
char name[11];

// dialog_run returns the index of the control that ended it: 5 for OK, with the static text
// counted, so an entry added before OK changes the number the tests expect. Red and Blue work as a
// group by sharing colour, where the chosen one stores its value, 1 or 2.
constexpr Control CONTROLS[] = {
    {.text = "Name: ", .kind = CTL_EDIT, .flags = CF_FOCUS, .hotKey = 'N', .hotPos = 0, .col = 2, .row = 1,
     .maxLength = 10, .width = 6, .buffer = name},
    {.text = "Check", .kind = CTL_CHECK, .flags = CF_FOCUS, .hotKey = 'C', .hotPos = 0, .col = 2, .row = 2,
     .variable = &flag},
    {.text = "Red", .kind = CTL_RADIO, .flags = CF_FOCUS, .hotKey = 'R', .hotPos = 0, .col = 2, .row = 3, .value = 1,
     .variable = &colour},
    {.text = "Blue", .kind = CTL_RADIO, .flags = CF_FOCUS, .hotKey = 'B', .hotPos = 0, .col = 12, .row = 3,
     .value = 2, .variable = &colour},
    {.text = "a static text", .kind = CTL_STATIC, .col = 2, .row = 4},
    {.text = "OK", .kind = CTL_BUTTON, .flags = CF_FOCUS | CF_END, .hotKey = 'O', .hotPos = 0, .col = 2, .row = 5,
     .normalFg = 7, .normalBg = 4, .focusFg = 15, .focusBg = 4},
    {},
};
constexpr Dialog DIALOG = {.col = 10, .row = 5, .rows = 8, .cols = 30, .border = BORDER_DOUBLE, .title = " Test ",
                           .controls = CONTROLS};

// flag becomes 1 by c, 0 by Space, 1 by Enter, and 0 again by the c after the edit line. Among the
// radio buttons Space takes Red and b goes on to Blue, which leaves colour at 2. Three Shift-Tabs
// lead back over Red and Check to Name, where a, b, Left and c give acb; o then presses OK.
TEST_F(TuiTest, ACheckBoxTogglesWithSpaceEnterAndItsHotKeyWhileTabOnlyMoves)
{
    flag = 0;
    colour = 0;
    name[0] = 0;
    keys({TK_TAB, 'c', ' '});
    at_this_point([] {
        EXPECT_EQ(flag, 0) << "the hot key and Space: twice";
        EXPECT_EQ(text(12, 7, 9), "[ ] Check");
    });
    keys({TK_ENTER});
    at_this_point([] {
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(text(12, 7, 9), "[\xFB] Check");
        EXPECT_EQ(attr(12, 7), 0x70) << "focused";
    });
    keys({TK_TAB});
    at_this_point([] {
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(text(12, 8, 9), "< > Red  ");
        EXPECT_EQ(attr(12, 8), 0x70) << "the focus moved on";
        EXPECT_EQ(attr(12, 7), 0x07);
    });
    // Printable keys go into the edit line, hot letters included; Enter leaves it.
    keys({' ', 'b', TK_SHIFT_TAB, TK_SHIFT_TAB, TK_SHIFT_TAB, 'a', 'b', TK_LEFT, 'c', TK_ENTER, 'c', 'o'});
    EXPECT_EQ(dialog_run(DIALOG), 5);
    EXPECT_EQ(flag, 0) << "the hot key c toggled it after the edit line";
    EXPECT_EQ(colour, 2);
    EXPECT_STREQ(name, "acb");
    EXPECT_EQ(snapshot(), std::vector<Cell>(SCREEN_COLS * SCREEN_ROWS, BLANK_CELL));
}

// A control's screen cell is the dialog's corner plus its own position: Blue starts at column 10 +
// 12 = 22 in row 5 + 3 = 8, and OK is in row 5 + 5 = 10.
TEST_F(TuiTest, MouseClicksOnDialogControlsActAsTheirHotKeys)
{
    flag = 0;
    colour = 0;
    name[0] = 0;
    click(13, 7);  // on the check box
    click(23, 8);  // on Blue
    click(12, 10); // on OK
    EXPECT_EQ(dialog_run(DIALOG), 5);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(colour, 2);
}

// True stands for the first button and false for the second. Esc answers false where there is a
// second button; with a null one both Escs are dropped, and the step queued after them still finds
// the box open.
TEST_F(TuiTest, AMessageBoxWithOnlyAnEnterButtonIgnoresEsc)
{
    // Width = the longer of text and title + 4 = 16, centred: column 40 - 8, row 12 - 3.
    keys({TK_ESC, TK_ESC});
    at_this_point([] {
        EXPECT_EQ(text(32, 9, 16), "\xDA\xC4\xC4\xC4\xC4 Title \xC4\xC4\xC4\xBF");
        EXPECT_EQ(attr(32, 9), 0x1E);
        EXPECT_EQ(text(34, 11, 12), "Hello there!");
        EXPECT_EQ(attr(34, 11), 0x17);
        EXPECT_EQ(text(35, 13, 10), "Press <E>.");
        EXPECT_EQ(attr(35, 13), 0x4F) << "focused";
        EXPECT_EQ(attr(33, 12), 0x11);
        EXPECT_EQ(scr_get(48, 10), BLANK_CELL) << "no window below: the shadow shows nothing";
    });
    keys({TK_ENTER});
    EXPECT_TRUE(message_box(" Title ", "Hello there!", "Press <E>.", nullptr));
    EXPECT_EQ(snapshot(), std::vector<Cell>(SCREEN_COLS * SCREEN_ROWS, BLANK_CELL));

    keys({TK_ESC});
    EXPECT_FALSE(message_box(nullptr, "Really quit the program?", "Yes", "No"));
    // Enter is the first button's hot key wherever the focus is; Space presses the focused one.
    keys({TK_TAB, TK_SPACE});
    EXPECT_FALSE(message_box(nullptr, "Really quit the program?", "Yes", "No"));
    keys({TK_TAB, TK_ENTER});
    EXPECT_TRUE(message_box(nullptr, "Really quit the program?", "Yes", "No"));
    keys({TK_ENTER});
    at_this_point([] { ADD_FAILURE() << "Enter ended it"; });
    EXPECT_TRUE(message_box(nullptr, "Really quit the program?", "Yes", "No"));
}

} // namespace
