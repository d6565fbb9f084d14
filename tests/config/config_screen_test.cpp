// MVConfig's screens driven in-process on a point root: the banner rows and menu bar, each form's
// window and fields, the number range, the archiver and editor checks with their message boxes, the
// beep flag, trimming, and the area selection with its lines, moves and failures.
#include "config/mvconfig.h"
#include "tests/support/testroot.h"
#include "tests/tui/harness.h"

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

// Each test first queues keys and, between them, checks passed to at_this_point; nothing happens
// until run() plays the queue through config_run. A check therefore sees the screen as the keys
// queued before it left it. The forms change cfg in memory, which the tests read after run(),
// while area limits go to the files under root.
class ConfigTest : public TuiTest {
protected:
    TempRoot root;
    MsgConfig cfg{};

    void SetUp() override
    {
        TuiTest::SetUp();
        oldCwd_ = std::filesystem::current_path().string();
        // The program reaches the areas by relative paths such as ./MAIL/ALPHA.Msg, so the process
        // has to stand in the root while the screens run.
        std::filesystem::current_path(root.path());
        cfg = root.config;
    }
    void TearDown() override
    {
        // The working directory belongs to the whole process, so it is put back before the next
        // test notes its own.
        std::filesystem::current_path(oldCwd_);
        TuiTest::TearDown();
    }
    // Runs the program's screens; the queued keys must leave the menu bar at the end.
    void run() { config_run(cfg); }
    // Whether a screen row holds a text.
    static bool row_has(int row, const std::string& s) { return text(0, row, 80).find(s) != std::string::npos; }
    // Looks at one row at a time, so a text that wraps onto a second row is not found.
    static bool screen_has(const std::string& s)
    {
        for (int r = 0; r < SCREEN_ROWS; ++r)
            if (row_has(r, s))
                return true;
        return false;
    }

private:
    std::string oldCwd_;
};

TEST_F(ConfigTest, TheMainScreenHasItsBannersFrameAndMenuBar)
{
    // Queued before any key, so this sees the screen as it first comes up. Rows 0 and 24 are
    // banners in reverse video (0x70), and the frame with its shaded filling takes rows 1 to 23
    // between them.
    at_this_point([] {
        EXPECT_EQ(text(0, 0, 80), "                      MVMsg Configuration Program - v1.02                       ");
        EXPECT_EQ(attr(0, 0), 0x70);
        EXPECT_EQ(attr(79, 24), 0x70);
        EXPECT_EQ(scr_get(0, 1), make_cell(0xDA, 0x07));
        EXPECT_EQ(scr_get(79, 23), make_cell(0xD9, 0x07));
        EXPECT_EQ(scr_get(5, 10), make_cell(0xB0, 0x07));
        // Items at bar columns 7, 21, 37, 47, 55 and 65: screen column 2 more for the text.
        EXPECT_EQ(text(8, 2, 11), " Addresses ");
        EXPECT_EQ(attr(8, 2), 0x70) << "the first item selected";
        EXPECT_EQ(attr(9, 2), 0x7F) << "its hot letter";
        EXPECT_EQ(text(23, 2, 11), "Executables");
        EXPECT_EQ(text(39, 2, 6), "Origin");
        EXPECT_EQ(text(49, 2, 4), "Name");
        EXPECT_EQ(text(57, 2, 6), "Limits");
        EXPECT_EQ(text(67, 2, 4), "Exit");
        EXPECT_EQ(attr(68, 2), 0x0F) << "the x of Exit";
        EXPECT_EQ(attr(67, 2), 0x07);
        EXPECT_EQ(scr_cursor_shape(), CursorShape::Hidden);
    });
    // The letter alone opens the submenu, with no Enter needed. The first Esc closes it again and
    // the second, on the bar, ends the program.
    keys({'l'});
    at_this_point([] {
        EXPECT_EQ(text(55, 3, 22), "\xDA" + std::string(20, '\xC4') + "\xBF");
        EXPECT_EQ(text(56, 4, 20), " Default Values     ");
        EXPECT_EQ(text(56, 5, 20), " Existing Mail Area ");
    });
    keys({TK_ESC});
    at_this_point([] { EXPECT_FALSE(screen_has("Default Values")) << "Esc in the submenu goes back to the bar"; });
    keys({TK_ESC});
    run();
    // On return the program has blanked the screen, brought the cursor back and closed its
    // windows.
    EXPECT_EQ(text(0, 0, 80), std::string(80, ' '));
    EXPECT_EQ(attr(0, 0), 0x07);
    EXPECT_EQ(scr_cursor_shape(), CursorShape::Underline);
    EXPECT_EQ(win_top(), nullptr);
}

TEST_F(ConfigTest, TheAddressFormShowsAndTakesEveryNumberAndDomain)
{
    keys({'a'});
    at_this_point([] {
        EXPECT_EQ(text(13, 4, 38), "\xC9" + std::string(10, '\xCD') + "\xB5 Address Data \xC6" + std::string(10, '\xCD') + "\xBB");
        EXPECT_EQ(text(13, 18, 38), "\xC8" + std::string(8, '\xCD') + "\xB5 Press F2 to SAVE \xC6" + std::string(8, '\xCD') + "\xBC");
        EXPECT_EQ(text(17, 6, 16), "BOSS Zone: 2    ");
        EXPECT_EQ(text(23, 7, 10), "Net: 280  ");
        EXPECT_EQ(text(20, 10, 28), "Domain: fidonet             ");
        EXPECT_EQ(text(17, 12, 16), "Your Zone: 2    ");
        EXPECT_EQ(text(21, 15, 12), "Point: 5    ");
        EXPECT_EQ(attr(17, 6), 0x07) << "label";
        EXPECT_EQ(attr(28, 6), 0x70) << "the value being edited";
        EXPECT_EQ(attr(28, 7), 0x0F) << "a value";
        // The form covers columns 13 to 50, so column 51 is the first one right of it: the
        // background character stays and only its attribute darkens to 0x08.
        EXPECT_EQ(scr_get(51, 10), make_cell(0xB0, 0x08)) << "the shadow on the main window";
        EXPECT_EQ(scr_cursor_shape(), CursorShape::Underline);
    });
    // Typing inserts, and each field is entered at its first position. Del and "1" turn zone 2
    // into 1, three Dels and "2" turn net 280 into 2, "3" before node 1 gives 31, and the point is
    // left blank.
    keys({TK_DEL, '1', TK_TAB, TK_DEL, TK_DEL, TK_DEL, '2', TK_TAB, '3', TK_TAB, TK_DEL, TK_TAB});
    type("zone-one");
    // From the BOSS domain the two Tabs and three Downs pass your zone, net, node and point and
    // stop in your domain; Down steps through the fields as Tab does.
    keys({TK_TAB, TK_TAB, TK_DOWN, TK_DOWN, TK_DOWN});
    type("x");
    keys({TK_F2, TK_ESC});
    run();
    EXPECT_EQ(cfg.bossZone, 1);
    EXPECT_EQ(cfg.bossNet, 2);
    EXPECT_EQ(cfg.bossNode, 31);
    EXPECT_EQ(cfg.bossPoint, 0) << "a blank field counts as 0";
    EXPECT_EQ(text_get(cfg.bossDomain), "zone-onefidonet");
    EXPECT_EQ(cfg.yourZone, 2);
    EXPECT_EQ(cfg.yourPoint, 5);
    EXPECT_EQ(text_get(cfg.yourDomain), "xfidonet");
}

struct NumberCase {
    const char* typed;
    bool accepted;
};

TEST_F(ConfigTest, ANumberFieldTakes0To32767Only)
{
    // The field is a signed 16-bit number. Cut to 16 bits, 40000 would turn negative and 70000
    // would become 4464, which looks valid, so the check has to be made on the number as typed.
    const NumberCase cases[] = {{"32767", true}, {"0", true}, {"32768", false}, {"40000", false}, {"70000", false}};
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // A one-digit value lets the single Del below empty the field, whatever the round before
        // stored.
        cfg.defaultMaxMessages = 5;
        keys({'l', 'd', TK_DEL});
        type(c.typed);
        // Two ways out are tried. With a refused number neither F2 nor Tab may leave the field;
        // with an accepted one F2 has already closed the form.
        keys({TK_F2, TK_TAB});
        at_this_point([&] {
            EXPECT_EQ(screen_has("Limits Data"), !c.accepted);
            if (!c.accepted) {
                EXPECT_EQ(scr_cursor_row(), 6) << "still in Maximum Messages";
            }
        });
        // Chosen from the table while the keys are queued, not from the screen. The refused
        // numbers all have five digits and the cursor still stands behind them, so five Backspaces
        // empty the field.
        if (!c.accepted)
            keys({TK_BACKSPACE, TK_BACKSPACE, TK_BACKSPACE, TK_BACKSPACE, TK_BACKSPACE, '9', TK_F2});
        keys({TK_ESC, TK_ESC});
        run();
        EXPECT_EQ(cfg.defaultMaxMessages, c.accepted ? std::atoi(c.typed) : 9);
    }
}

TEST_F(ConfigTest, TheLimitsFormShowsItsFieldsAndTheNoteOnZero)
{
    keys({'l', 'd'});
    at_this_point([] {
        EXPECT_EQ(text(36, 4, 27), "\xC9" + std::string(5, '\xCD') + "\xB5 Limits Data \xC6" + std::string(5, '\xCD') + "\xBB");
        EXPECT_EQ(text(38, 6, 23), "Maximum Messages: 200  ");
        EXPECT_EQ(text(42, 7, 19), "Maximum Days: 30   ");
        EXPECT_EQ(text(38, 8, 22), "0 = MVPack removes all");
    });
    // Backspace on the first position deletes the 3 of 30.
    keys({TK_TAB, TK_BACKSPACE, '7', TK_F2, TK_ESC, TK_ESC});
    run();
    EXPECT_EQ(cfg.defaultMaxMessages, 200);
    // The 7 goes in before the 0 that was left of 30.
    EXPECT_EQ(cfg.defaultMaxDays, 70);
}

TEST_F(ConfigTest, ArchiversNeedDollarAndAtAndTheEditorPercentS)
{
    // An empty command lacks both signs, so the very first F2 is refused.
    text_put(cfg.archiveCommand, "");
    keys({'e', TK_F2});
    at_this_point([] {
        EXPECT_TRUE(screen_has("Archive Command Format"));
        EXPECT_TRUE(screen_has("Example: pkzip -a @ $  ( @=archive name, $=file(s) to add )"));
        EXPECT_TRUE(screen_has("Press <Enter>"));
    });
    keys({TK_ESC});
    at_this_point([] { EXPECT_TRUE(screen_has("Archive Command Format")) << "Esc does not close it"; });
    // F2, Tab and Down each have to bring the box up again while the command is empty; Enter
    // closes it each time.
    keys({TK_ENTER, TK_TAB, TK_ENTER, TK_DOWN, TK_ENTER});
    // Without "$": refused again; the cursor comes back to the first position.
    type("zip @");
    // Five steps right pass "zip @", so that " $" lands at its end and the next Tab is let
    // through.
    keys({TK_TAB, TK_ENTER, TK_RIGHT, TK_RIGHT, TK_RIGHT, TK_RIGHT, TK_RIGHT});
    type(" $");
    keys({TK_TAB});
    // The unarchiver, "unzip -o -q -j @ -d $": its $ cut with Del at position 20.
    for (int i = 0; i < 20; ++i)
        keys({TK_RIGHT});
    keys({TK_DEL, TK_TAB});
    at_this_point([] {
        EXPECT_TRUE(screen_has("Example: pkunzip -o @ $  ( @=archive name, $=path to extract to )"));
    });
    keys({TK_ENTER});
    // The refusal put the cursor back at the start, so the same 20 steps are needed to reach the
    // place of the "$" that was cut.
    for (int i = 0; i < 20; ++i)
        keys({TK_RIGHT});
    type("$");
    // The Dels leave the editor field empty, which F2 refuses for want of %s. What is typed after
    // the box is then the whole stored command.
    keys({TK_TAB, TK_DEL, TK_DEL, TK_DEL, TK_DEL, TK_DEL, TK_F2});
    at_this_point([] {
        EXPECT_TRUE(screen_has("Editor Command Format"));
        EXPECT_TRUE(screen_has("Example: edit %s  ( %s is the name of the file to edit )"));
    });
    keys({TK_ENTER});
    type("ed %s");
    keys({TK_F2, TK_ESC});
    run();
    EXPECT_EQ(text_get(cfg.archiveCommand), "zip @ $");
    EXPECT_EQ(text_get(cfg.unarchiveCommand), "unzip -o -q -j @ -d $");
    EXPECT_EQ(text_get(cfg.editorCommand), "ed %s");
}

TEST_F(ConfigTest, TheNameIsUpperCaseAndTheBeepFieldSetsBitZero)
{
    cfg.configFlags = 0x80; // a bit MVConfig does not own stays as it was
    keys({'n'});
    at_this_point([] {
        EXPECT_EQ(text(21, 6, 22), "Your Name: JOHN DOE   ");
        EXPECT_EQ(text(12, 7, 21), "Beep your messages: N");
    });
    // Goes in before the name already there and is stored in capitals: "MR JOHN DOE".
    type("mr ");
    keys({TK_TAB, TK_DEL});
    type("y");
    keys({TK_F2});
    // Opening the form again shows that F2 stored the flag and that the field is filled from it.
    keys({'n'});
    at_this_point([] { EXPECT_EQ(text(12, 7, 21), "Beep your messages: Y"); });
    keys({TK_F2, TK_ESC});
    run();
    EXPECT_EQ(text_get(cfg.yourName), "MR JOHN DOE");
    EXPECT_EQ(cfg.configFlags, 0x81);

    keys({'n', TK_TAB, TK_DEL});
    type("q");
    keys({TK_F2, TK_ESC});
    run();
    // Only bit 0 is cleared: 0x81 becomes 0x80, and the foreign bit survives this way too.
    EXPECT_EQ(cfg.configFlags, 0x80) << "anything but Y clears it";
}

TEST_F(ConfigTest, TextFieldsAreStoredWithoutLeadingAndTrailingBlanks)
{
    text_put(cfg.originLine, "");
    // A pattern in bytes that no form shows, to prove that storing a field leaves them alone.
    std::memset(cfg.reserved1, 0xA5, sizeof cfg.reserved1);
    // The "o" opens the form; the two blanks are already text of the field.
    keys({'o', ' ', ' '});
    type("Far away  ");
    keys({TK_F2, TK_ESC});
    run();
    EXPECT_EQ(text_get(cfg.originLine), "Far away");
    // The field is 51 bytes wide: 8 of text and 43 of zeros, so nothing of the trailing blanks
    // remains behind the text.
    EXPECT_EQ(std::string(cfg.originLine, sizeof cfg.originLine), "Far away" + std::string(43, '\0'));
    EXPECT_EQ(text_get(cfg.bossDomain), "fidonet");
    EXPECT_EQ(cfg.reserved1[0], 0xA5);
    EXPECT_EQ(cfg.reserved1[163], 0xA5);
}

TEST_F(ConfigTest, EditingAnAreasLimitsWritesItsHeaderAndMovesItsLineToTheEnd)
{
    for (const char* name : {"ALPHA", "BETA", "GAMMA"})
        add_messages(root, name, name, {FixtureMessage{}});
    AreaHeader before = read_area_header(root.area_path("BETA"));
    keys({'l', 'e'});
    at_this_point([] {
        // The arrow 0x1E stands in the top right corner of the frame, and its partner 0x1F in the
        // bottom right one at column 51, row 20.
        EXPECT_EQ(text(25, 5, 27), "\xDA" + std::string(3, '\xC4') + "\xB4 Area Selection \xC3" + std::string(4, '\xC4') + "\x1E");
        EXPECT_EQ(text(26, 6, 25), "ALPHA.Msg   :   200    30");
        EXPECT_EQ(attr(26, 6), 0x70);
        EXPECT_EQ(text(26, 7, 25), "BETA.Msg    :   200    30");
        EXPECT_EQ(text(26, 8, 25), "GAMMA.Msg   :   200    30");
        EXPECT_EQ(scr_get(51, 20), make_cell(0x1F, 0x07));
    });
    keys({TK_DOWN, TK_ENTER});
    at_this_point([] { EXPECT_EQ(text(38, 8, 22), "0 = MVPack removes all"); });
    // Three Dels remove 200 and, in the next field, two remove 30, so the typed digits stand
    // alone.
    keys({TK_DEL, TK_DEL, TK_DEL});
    type("5");
    keys({TK_TAB, TK_DEL, TK_DEL});
    type("0");
    keys({TK_F2});
    at_this_point([] {
        EXPECT_EQ(text(26, 6, 25), "ALPHA.Msg   :   200    30");
        EXPECT_EQ(text(26, 7, 25), "GAMMA.Msg   :   200    30");
        EXPECT_EQ(text(26, 8, 25), "BETA.Msg    :     5     0");
        EXPECT_EQ(attr(26, 6), 0x70) << "back at the top";
    });
    // One Esc each for the area list, the submenu and the bar.
    keys({TK_ESC, TK_ESC, TK_ESC});
    run();
    AreaHeader after = read_area_header(root.area_path("BETA"));
    EXPECT_EQ(after.maxMessages, 5);
    EXPECT_EQ(after.maxDays, 0);
    // Only the two limits may change in the header; the message count and the area's tag must come
    // through as they were.
    EXPECT_EQ(after.messageCount, before.messageCount);
    EXPECT_EQ(std::memcmp(after.areaTag, before.areaTag, sizeof after.areaTag), 0);
    EXPECT_EQ(read_area_header(root.area_path("ALPHA")).maxMessages, 200);
}

TEST_F(ConfigTest, AreaSelectionReportsAnEmptyMailPathAndAVanishedArea)
{
    keys({'l', 'e'});
    at_this_point([this] {
        // The message shows at most the first 64 characters of the working directory, so the
        // expected text is cut the same way.
        std::string cwd = std::filesystem::current_path().string().substr(0, 64);
        EXPECT_TRUE(screen_has("No *.Msg files found in mail path [" + cwd + "/MAIL/]")) << cwd;
    });
    keys({TK_ENTER});
    // The step works on the disk while the program runs: the area appears only after the empty
    // search was reported, so the next "e" has to search again to find it.
    at_this_point([this] { add_messages(root, "ALPHA", "ALPHA", {FixtureMessage{}}); });
    keys({'e'});
    // Removed after the list was read, so the line is still there to choose but its file can no
    // longer be opened.
    at_this_point([this] { std::filesystem::remove(root.area_path("ALPHA")); });
    keys({TK_ENTER});
    at_this_point([] { EXPECT_TRUE(screen_has("Unable to open ./MAIL/ALPHA.Msg (?!)")); });
    keys({TK_ENTER});
    at_this_point([] { EXPECT_EQ(text(26, 6, 25), "ALPHA.Msg   :   200    30") << "the list stays"; });
    keys({TK_ESC, TK_ESC, TK_ESC});
    run();
}

} // namespace
