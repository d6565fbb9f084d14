// Forms run headless: values shaped by their templates, typing that inserts and skips literals,
// Backspace and Del, fields never stopped on, exit keys, check functions that keep the cursor, masked
// fields and mouse clicks on fields.
#include "tests/tui/harness.h"

#include <cstring>
#include <string>

namespace {

// Exit keys for form_run, ended by TK_END_OF_KEYS. Keys not in the list, Enter and Esc among them,
// do not end the form.
constexpr int F2_ONLY[] = {TK_F2, TK_END_OF_KEYS};
constexpr WindowDesc FORM_WINDOW = {.col = 10, .row = 4, .cols = 40, .rows = 8, .border = BORDER_DOUBLE};

char number[6];
char timeval[6];
char skipped[6];
char last[6];
char secret[9];

void clear_values()
{
    for (char* v : {number, timeval, skipped, last, secret})
        v[0] = 0;
    std::strcpy(skipped, "fixed");
}

// Values arrive padded with blanks. atoi stops at the first blank after the digits, so "7    " is
// 7, and an all-blank field counts as 0 and is accepted.
int accept_below_100(const char* value) { return std::atoi(value) < 100; }

// Labels at column 2; the input of the first field starts at window column 8, screen column 18.
constexpr FormField FIELDS[] = {
    {.value = number, .label = "Num:  ", .tmpl = "99999", .length = 5, .col = 2, .row = 1, .check = accept_below_100,
     .help = "A number below 100"},
    {.value = timeval, .label = "Time: ", .tmpl = "##:##", .length = 5, .col = 2, .row = 2},
    {.value = skipped, .label = "Skip: ", .tmpl = "#####", .length = -1, .col = 2, .row = 3},
    {.value = last, .label = "Last: ", .tmpl = "UUUUU", .length = 5, .col = 2, .row = 4},
    {.value = secret, .label = "Pass: ", .tmpl = "########", .length = 8, .col = 2, .row = 5, .masked = true},
    {},
};

struct TypingCase {
    const char* name;
    const char* tmpl;
    const char* start; // the value before editing
    std::vector<int> keys;
    const char* value; // after the keys and Enter
};

// Inserting and deleting move characters between input positions while literals stay put. Del in
// 12:34 removes the 1 and the 3 jumps over the colon, giving "23:4 ". A 9 typed at the second
// place of 12345 gives 19234, and the 5 is lost. Results are padded with blanks to the template's
// length.
TEST_F(TuiTest, TypingIntoAFieldFollowsItsTemplate)
{
    const std::vector<TypingCase> cases = {
        {"digits into an empty field", "99999", "", {'4', '2'}, "42   "},
        {"letters refused by 9", "99999", "", {'x', '7', ' ', '-', '1'}, "71   "},
        {"the cursor skips the colon", "##:##", "", {'1', '2', '3', '0'}, "12:30"},
        {"literals are put in place", "##:##", "12345", {}, "12:45"},
        {"Backspace on the first position", "99999", "12345", {TK_BACKSPACE}, "2345 "},
        {"Backspace deletes before the cursor", "99999", "12345", {TK_RIGHT, TK_RIGHT, TK_BACKSPACE}, "1345 "},
        {"inserting pushes right, the last lost", "99999", "12345", {TK_RIGHT, '9'}, "19234"},
        {"Del pulls left over a literal", "##:##", "12:34", {TK_DEL}, "23:4 "},
        {"Del on the last position blanks it", "99999", "12345", {TK_END, TK_RIGHT, TK_RIGHT, TK_RIGHT, TK_RIGHT, TK_RIGHT, TK_DEL}, "1234 "},
        {"U makes letters upper case", "UUUUU", "", {'a', 'b', '1', 'z'}, "AB1Z "},
        {"Home, End and Esc do nothing", "#####", "", {'a', TK_HOME, TK_ESC, 'b', TK_END}, "ab   "},
        {"Left stops at the first position", "#####", "abc", {TK_LEFT, TK_LEFT, 'x'}, "xabc "},
    };
    // An empty list: field_edit returns on Enter without having it listed.
    constexpr int ENTER_ONLY[] = {TK_END_OF_KEYS};
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        char value[16];
        std::strcpy(value, c.start);
        FormField f{.value = value, .tmpl = c.tmpl, .length = static_cast<std::int16_t>(std::strlen(c.tmpl))};
        Window* w = win_open(FORM_WINDOW);
        for (int k : c.keys)
            keys({k});
        keys({TK_ENTER});
        EXPECT_EQ(field_edit(w, nullptr, f, ENTER_ONLY), TK_ENTER);
        EXPECT_STREQ(value, c.value);
        win_close(w);
    }
}

// 0915 gives 09:15, and Enter then passes over Skip to Last. Up returns to Time with the cursor at
// the first position, so x pushes the digits right to x0:91 and the 5 is lost. The two Downs lead
// through Last to Pass.
TEST_F(TuiTest, TabAndEnterNeverStopOnAFieldOfLengthMinusOne)
{
    clear_values();
    Window* w = win_open(FORM_WINDOW);
    keys({'1', TK_TAB, '0', '9', '1', '5', TK_ENTER, 'a', TK_UP, 'x', TK_DOWN, TK_DOWN, 's', TK_F2});
    EXPECT_EQ(form_run(w, nullptr, FIELDS, F2_ONLY), TK_F2);
    EXPECT_STREQ(number, "1    ");
    EXPECT_STREQ(timeval, "x0:91");
    EXPECT_STREQ(skipped, "fixed");
    EXPECT_STREQ(last, "A    ");
    EXPECT_STREQ(secret, "s       ");
    EXPECT_EQ(text(18, 7, 5), "fixed") << "drawn all the same";
    win_close(w);
}

// The keys are queued first, and the steps run inside form_run between them. 500 fails the check,
// so neither F2 nor Tab leaves the field; after three Backspaces 7 passes and Tab moves on. Time
// has no check, so F2 ends the form there with the value half filled.
TEST_F(TuiTest, AnF2OnlyFormIgnoresEscAndACheckKeepsTheCursorInItsField)
{
    clear_values();
    Window* w = win_open(FORM_WINDOW);
    Window* help = win_open({.col = 0, .row = 24, .cols = 80, .rows = 1});
    at_this_point([] {
        EXPECT_EQ(text(0, 24, 18), "A number below 100");
        EXPECT_EQ(attr(18, 5), 0x70) << "the value being edited";
        EXPECT_EQ(scr_cursor_col(), 18);
        EXPECT_EQ(scr_cursor_row(), 5);
    });
    keys({'5', '0', '0', TK_ESC, TK_F2, TK_TAB});
    at_this_point([] {
        EXPECT_STREQ(number, "500  ");
        EXPECT_EQ(scr_cursor_row(), 5) << "still in the number";
    });
    keys({TK_BACKSPACE, TK_BACKSPACE, TK_BACKSPACE, '7', TK_TAB});
    at_this_point([] {
        EXPECT_EQ(scr_cursor_row(), 6) << "accepted, on to the time";
        EXPECT_EQ(attr(18, 5), 0x0F);
    });
    keys({TK_ESC, 'x', TK_F2});
    EXPECT_EQ(form_run(w, help, FIELDS, F2_ONLY), TK_F2);
    EXPECT_STREQ(number, "7    ");
    EXPECT_STREQ(timeval, "x :  ");
    win_close(help);
    win_close(w);
}

// Blanks stay blanks under the mask. form_draw pads the value in the caller's own buffer, so the
// buffer needs room for the whole template and a NUL.
TEST_F(TuiTest, AMaskedFieldShowsAsterisksAndKeepsItsValue)
{
    clear_values();
    std::strcpy(secret, "ab d");
    Window* w = win_open(FORM_WINDOW);
    form_draw(w, FIELDS);
    EXPECT_EQ(text(18, 9, 8), "** *    ");
    EXPECT_STREQ(secret, "ab d    ");
    win_close(w);
}

// Screen row 8 is window row 4. The click on Skip leaves Last current, so r follows q there. The
// click at column 20 is on the colon, yet 5 lands in the first position: a click picks the field,
// not the place in it. Num is never typed in but still ends up padded to five blanks.
TEST_F(TuiTest, AClickOnAFieldMakesItCurrent)
{
    clear_values();
    Window* w = win_open(FORM_WINDOW);
    click(14, 8);  // on the label of Last
    keys({'q'});
    click(12, 7);  // on the skipped field: nothing
    keys({'r'});
    click(20, 6);  // in the time
    keys({'5', TK_F2});
    EXPECT_EQ(form_run(w, nullptr, FIELDS, F2_ONLY), TK_F2);
    EXPECT_STREQ(last, "QR   ");
    EXPECT_STREQ(timeval, "5 :  ");
    EXPECT_STREQ(number, "     ");
    win_close(w);
}

} // namespace
