// The real MVRead in a real 80x25 terminal: tmux runs it on a fixture point, gets the keys a
// terminal sends (arrows, Ctrl-arrows, PgDn, F1, F2, Esc), and its screen is captured and checked;
// the shell and a terminal editor get the terminal and give it back.
#include "tests/reader/harness.h"
#include "tests/support/run.h"
#include "tests/support/tmux.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

// Walks one reader session through two areas, checking fixed screen rows at each stop; the
// last-read numbers on disk are compared only after the process has ended.
TEST_F(ReaderTest, RunsInARealTerminalWithTheKeysItSends)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    TestMessage longer;
    longer.subject = "Forty lines";
    longer.text.clear();
    for (int i = 0; i < 40; ++i)
        longer.text += (i ? "\rLine " : "Line ") + std::to_string(i);
    std::vector<TestMessage> beta(3);
    for (int i = 0; i < 3; ++i)
        beta[static_cast<std::size_t>(i)].subject = "Beta " + std::to_string(i + 1);
    // The reply link goes from message 1 to 3, past 2, so Ctrl-Right landing on "Beta 3" cannot be
    // mistaken for a plain step to the next message.
    beta[0].nextReply = 3;
    add("ALPHA", {longer});
    add("BETA", beta);

    // With exec the shell becomes env and then MVRead, so no shell is left in between and the end
    // of the reader is the end of the terminal's program.
    Tmux t("cd " + root.path() + " && exec env LANG=C.UTF-8 " + bin_path("MVRead"));
    std::string s = t.wait_for("Message Area Selection");
    EXPECT_EQ(screen_row(s, 2).substr(0, 18), "             ALPHA");
    EXPECT_EQ(screen_row(s, 3).substr(0, 18), "              BETA");
    // The box characters take several bytes each in UTF-8, so byte offsets are not columns here;
    // the header is searched for instead of cut out with substr.
    EXPECT_NE(screen_row(s, 1).find("Area   │ Messages │ Not Read │"), std::string::npos) << s;

    t.keys("Down Enter");
    s = t.wait_for("Area: BETA");
    EXPECT_EQ(screen_row(s, 6), "Subj: Beta 1");
    t.keys("C-Right");
    s = t.wait_for("Subj: Beta 3");
    EXPECT_EQ(screen_row(s, 2).substr(0, 11), " Msg: 3    ");
    t.keys("Left");
    t.wait_for("Subj: Beta 2");

    t.keys("a");
    t.wait_for("Message Area Selection");
    t.keys("Up Enter");
    s = t.wait_for("Area: ALPHA");
    EXPECT_EQ(screen_row(s, 8), "Line 0");
    t.keys("NPage");
    s = t.wait_for("Line 35");
    EXPECT_EQ(screen_row(s, 8), "Line 18");
    EXPECT_EQ(screen_row(s, 25), "Line 35");
    t.keys("C-End");
    t.keys("End");
    s = t.wait_for("Line 39");
    EXPECT_EQ(screen_row(s, 8), "Line 22");

    t.keys("F1");
    s = t.wait_for("<F1> ....... Help");
    EXPECT_NE(screen_row(s, 24).find("Press <Esc>..."), std::string::npos) << s;
    t.keys("Escape");
    // The text has to vanish here, so the screen is polled, with up to 100 pauses of 50 ms.
    // Running out of tries is no failure by itself; the check of row 8 below decides.
    for (int i = 0; i < 100 && t.screen().find("<F1> ....... Help") != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(screen_row(t.screen(), 8), "Line 22") << "the help box is gone";

    t.keys("Escape");
    t.wait_for("Quit (y/N)?");
    t.keys("y Enter");
    for (int i = 0; i < 100 && t.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(t.running()) << "MVRead ended";
    EXPECT_EQ(read_area_header(root.area_path("ALPHA")).lastRead, 1);
    // BETA was left on message 2 after message 3 had been shown, so the number stored is that of
    // the message shown last, not the highest one seen.
    EXPECT_EQ(read_area_header(root.area_path("BETA")).lastRead, 2);
}

TEST_F(ReaderTest, ATerminalSmallerThan80x25GetsAMessage)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    add_numbered("ALPHA", 1);
    Tmux t("cd " + root.path() + " && exec env LANG=C.UTF-8 " + bin_path("MVRead"));
    t.wait_for("Message Area Selection");
    t.resize(60, 20);
    t.wait_for("the screen needs 80x25.");
    t.resize(80, 25);
    t.wait_for("Message Area Selection");
    t.keys("q");
}

// Each key sent to the small screen would leave a trace if it were obeyed: a deleted flag, an
// ended process or another message number. The checks after the resize look for these.
TEST_F(ReaderTest, KeysAreIgnoredWhileTheTerminalIsTooSmallButEsc)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    add_numbered("ALPHA", 2);
    Tmux t("cd " + root.path() + " && exec env LANG=C.UTF-8 " + bin_path("MVRead"));
    t.wait_for("Message Area Selection");
    t.keys("Enter");
    t.wait_for("Area: ALPHA");
    t.resize(60, 20);
    t.wait_for("Please make it larger.");
    t.keys("d q Right C-End");
    // Ignored keys change nothing that could be waited for, so a fixed pause gives the reader time
    // to act on them wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(t.running());
    t.keys("Escape");
    // The pause lets Esc arrive while the terminal is still small; resizing at once could have it
    // read at the full size.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.resize(80, 25);
    std::string s = t.wait_for("Quit (y/N)?");
    EXPECT_EQ(screen_row(s, 2).substr(0, 47), " Msg: 1           0 <-> 0        Deleted: No   ") << s;
    t.keys("y Enter");
    EXPECT_TRUE(t.ended());
    EXPECT_EQ(read_area_header(root.area_path("ALPHA")).lastRead, 1);
    EXPECT_EQ(read_area(root.area_path("ALPHA"))[0].header.msgFlags, MSG_SENT) << "not deleted";
}

TEST_F(ReaderTest, WithoutAreasTheErrorIsSeenForTwoSeconds)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    // There is no exec here: the shell must outlive the reader to print its exit status, and the
    // sleep keeps the terminal open while the screen is captured.
    Tmux t("cd " + root.path() + " && env LANG=C.UTF-8 " + bin_path("MVRead") + "; echo exit=$?; sleep 10");
    std::string s = t.wait_for("Error: No *.Msg files found in ./MAIL/");
    EXPECT_NE(s.find("MVRead v1.02 - Compiled"), std::string::npos) << "the banner too:\n" << s;
    t.wait_for("exit=0");
}

TEST_F(ReaderTest, TheShellKeyGivesTheTerminalToTheShellAndTakesItBack)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    add_numbered("ALPHA", 2);
    // COMSPEC is taken out of the environment so that a value set where the tests run cannot reach
    // the reader.
    Tmux t("cd " + root.path() + " && exec env -u COMSPEC LANG=C.UTF-8 " + bin_path("MVRead"));
    t.wait_for("Message Area Selection");
    t.keys("Enter");
    t.wait_for("Body of message 1");
    std::string before = t.screen();
    t.keys("F2");
    std::string s = t.wait_for("** Type EXIT to return to MVRead **");
    EXPECT_EQ(screen_row(s, 1), "No XMS driver detected.");
    EXPECT_EQ(screen_row(s, 2), "No EMS 4.0 driver detected.");
    // The shell computes the 42, so "shell-42" can only come from a command that ran, not from the
    // echo of the typed line.
    t.keys("'echo shell-$((6*7))' Enter");
    t.wait_for("shell-42");
    t.keys("exit Enter");
    t.wait_for("Body of message 1");
    // The body text may appear before the rest of the screen is drawn, and the comparison below
    // needs every row.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(t.screen(), before) << "the reader's screen is back whole";
    t.keys("Right");
    t.wait_for("Body of message 2");
    t.keys("q");
    EXPECT_TRUE(t.ended());
}

TEST_F(ReaderTest, EnterRunsATerminalEditorAndStoresWhatItSaved)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    TempDir bin;
    write_file(bin / "termedit",
               "#!/bin/sh\nprintf 'Editor> '\nread line\nprintf '%s\\r\\n' \"$line\" > \"$1\"\n");
    ASSERT_EQ(::chmod((bin / "termedit").c_str(), 0755), 0);
    text_put(root.config.editorCommand, "termedit %s");
    // The configuration must be on disk before the reader starts, since the reader is a separate
    // process.
    root.save_config();
    add_numbered("ALPHA", 1);
    Tmux t("cd " + root.path() + " && exec env -u COMSPEC PATH=" + bin.path() + ":/usr/bin:/bin LANG=C.UTF-8 " +
           bin_path("MVRead"));
    t.wait_for("Message Area Selection");
    t.keys("Enter");
    t.wait_for("Body of message 1");
    // Fills in the header: "bob" as the addressee, the sender's name kept by a bare Enter, then
    // the subject "Typed".
    t.keys("e bob Enter Enter Typed Enter");
    std::string s = t.wait_for("Editor>");
    EXPECT_EQ(screen_row(s, 1), "No XMS driver detected.");
    t.keys("'Written in tmux' Enter");
    s = t.wait_for("--- MVRead v1.02");
    EXPECT_EQ(screen_row(s, 5).substr(0, 9), "  To: Bob");
    EXPECT_EQ(screen_row(s, 2).substr(0, 11), " Msg: 2    ");
    t.keys("q");
    EXPECT_TRUE(t.ended());
    std::vector<StoredMessage> msgs = read_area(root.area_path("ALPHA"));
    ASSERT_EQ(msgs.size(), 2u);
    // The editor's CR LF is stored as a single CR; an empty line, the tear line and the origin
    // line follow the text.
    EXPECT_EQ(msgs[1].text, "Written in tmux\r\r--- MVRead v1.02\xE1\r * Origin: A test point (2:280/1.5)\r");
    EXPECT_EQ(text_get(msgs[1].header.subject), "Typed");
}

// The editor reads one line before the stop and one after fg, so the stored message shows whether
// both came through whole.
TEST_F(ReaderTest, CtrlZInTheEditorStopsItWithTheReaderAndFgGivesTheTerminalToTheEditorAlone)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    TempDir bin;
    // An editor that reads the terminal in its normal modes, a line at a time.
    write_file(bin / "termedit", "#!/bin/sh\nprintf 'Editor 1> '\nread first\nprintf 'Editor 2> '\nread second\n"
                                 "printf '%s\\r\\n%s\\r\\n' \"$first\" \"$second\" > \"$1\"\n");
    ASSERT_EQ(::chmod((bin / "termedit").c_str(), 0755), 0);
    text_put(root.config.editorCommand, "termedit %s");
    root.save_config();
    add_numbered("ALPHA", 1);
    // A shell with job control, as a user has it.
    Tmux t("cd " + root.path() + " && exec env -u COMSPEC PATH=" + bin.path() + ":/usr/bin:/bin LANG=C.UTF-8 PS1='[sh]' " +
           "bash --norc --noprofile -i");
    t.wait_for("[sh]");
    t.literal(bin_path("MVRead"));
    t.keys("Enter");
    t.wait_for("Message Area Selection");
    t.keys("Enter");
    t.wait_for("Body of message 1");
    t.keys("e bob Enter Enter Typed Enter");
    t.wait_for("Editor 1>");
    t.keys("'before the stop' Enter");
    t.wait_for("Editor 2>");

    t.keys("C-z");
    t.wait_for("Stopped");
    t.literal("fg");
    t.keys("Enter");
    // The check is that the reader does not draw, so there is no text to wait for; the pause gives
    // a wrong redraw time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    std::string s = t.screen();
    EXPECT_EQ(s.find("Area: ALPHA"), std::string::npos) << "the reader drew while the editor runs:\n" << s;
    EXPECT_EQ(s.find("Body of message 1"), std::string::npos) << s;

    // The script's read ends at a newline, and Enter sends a CR that only the normal modes turn
    // into one. In the reader's own modes this line would not arrive like this.
    t.keys("'after fg' Enter");
    t.wait_for("--- MVRead v1.02");
    t.keys("q");
    // The answer shows that the shell has the terminal again, and so that the reader is done
    // before the area file is read.
    t.literal("echo back-$((6*7))");
    t.keys("Enter");
    t.wait_for("back-42");
    std::vector<StoredMessage> msgs = read_area(root.area_path("ALPHA"));
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[1].text, "before the stop\rafter fg\r\r--- MVRead v1.02\xE1\r * Origin: A test point (2:280/1.5)\r")
        << "the line typed after fg came in the terminal's normal modes";
}

TEST_F(ReaderTest, ATerminalThatIsGoneEndsTheReaderAsAQuitDoes)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    struct Case {
        const char* what;
        bool hangUpIgnored; // no hang-up signal reaches the reader: only its reads see the end
        bool inShell;       // the shell of F2 holds the terminal when it closes
    };
    const Case cases[] = {
        {.what = "hang-up in the area", .hangUpIgnored = false, .inShell = false},
        {.what = "end of file in the area", .hangUpIgnored = true, .inShell = false},
        {.what = "hang-up under the shell", .hangUpIgnored = false, .inShell = true},
        {.what = "end of file under the shell", .hangUpIgnored = true, .inShell = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        add_numbered("ALPHA", 3);
        set_last_read("ALPHA", 1);
        // An ignored signal stays ignored across exec, so the trap set in the shell still holds in
        // MVRead.
        Tmux t("cd " + root.path() + (c.hangUpIgnored ? " && trap '' HUP" : "") +
               " && exec env -u COMSPEC LANG=C.UTF-8 " + bin_path("MVRead"));
        t.wait_for("Message Area Selection");
        int pid = t.pid();
        t.keys("Enter");
        t.wait_for("Body of message 1");
        // The last-read number starts at 1, so finding 3 on disk afterwards shows that the
        // position was saved on the way out.
        t.keys("C-End");
        t.wait_for("Body of message 3");
        if (c.inShell) {
            t.keys("F2");
            t.wait_for("** Type EXIT to return to MVRead **");
        }
        t.close();
        // EXPECT rather than ASSERT lets the loop go on to remove the files and run the remaining
        // cases.
        EXPECT_TRUE(process_ends(pid, 5)) << "MVRead still ran";
        EXPECT_EQ(read_area_header(root.area_path("ALPHA")).lastRead, 3);
        // The next case adds ALPHA again and counts on messages 1 to 3, so the area and its index
        // must not be left over.
        std::filesystem::remove(root.area_path("ALPHA"));
        std::filesystem::remove(root / "MAIL/ALPHA.To");
    }
}

} // namespace
