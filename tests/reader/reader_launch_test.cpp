// The launcher in-process: what it prints around the child, the interpreter's arguments for the shell
// key and the editor, and the messages of a start that fails, after which the reader's screen is back
// at once. The real terminal hand-over is in reader_tmux_test.
#include "tests/reader/harness.h"

#include <sys/stat.h>

namespace {

// Expected in front of each child, the shell and the editor alike, and also when the start then
// fails.
constexpr char DRIVER_LINES[] = "No XMS driver detected.\nNo EMS 4.0 driver detected.\n";
// Expected for the shell key alone; the editor starts without it.
constexpr char SHELL_NOTICE[] = "\n** Type EXIT to return to MVRead **\n";

// Every row of the screen, for comparing a whole screen before and after.
std::vector<std::string> screen_rows()
{
    std::vector<std::string> rows;
    for (int r = 1; r <= SCREEN_ROWS; ++r)
        rows.push_back(ReaderTest::row(r));
    return rows;
}

TEST_F(ReaderTest, TheShellKeyAndTheEditorRunThroughTheInterpreter)
{
    TempDir bin;
    write_file(bin / "interp", "#!/bin/sh\necho \"$#:$*\" >> interp.log\n[ $# -eq 0 ] && exit 0\nexec /bin/sh \"$@\"\n");
    ASSERT_EQ(::chmod((bin / "interp").c_str(), 0755), 0);
    // Has to stay in scope until run() is over, because the reader starts its children in there.
    ScopedEnv comspec("COMSPEC", (bin / "interp").c_str());
    // The log shows %s replaced by the message file name. The command true leaves that file
    // unwritten, which is the case checked at the end.
    text_put(root.config.editorCommand, "true %s");
    root.save_config();
    add_numbered("ALPHA", 2);
    std::vector<std::string> before;
    keys({K_ENTER, K_RIGHT, K_DOWN});
    // Filled while run() is working and compared by the next check, so the vector must outlive
    // both closures.
    at_this_point([&before] { before = screen_rows(); });
    keys({key_ext(SCAN_F2)});
    at_this_point([&before] {
        EXPECT_EQ(screen_rows(), before) << "the frame and the message are drawn again";
        EXPECT_EQ(scr_cursor_shape(), CursorShape::Hidden);
    });
    keys({key_char('E'), K_ENTER, K_ENTER, K_ENTER, key_char('Q')});
    // Capturing starts right before run(), so the comparison covers what the whole session prints,
    // in order.
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(DRIVER_LINES) + SHELL_NOTICE + DRIVER_LINES);
    EXPECT_EQ(read_file(root / "interp.log"), "0:\n2:-c true MVRead.Msg\n");
    EXPECT_EQ(read_area(root.area_path("ALPHA")).size(), 2u) << "an editor that wrote nothing stores nothing";
}

TEST_F(ReaderTest, AnInterpreterThatCannotStartIsReportedAndTheScreenComesBackAtOnce)
{
    TempDir bin;
    // Not given execute permission, unlike the next file, so the start is denied.
    write_file(bin / "not-executable", "#!/bin/sh\n");
    write_file(bin / "not-a-program", "just text\n");
    // Executable, but neither a binary nor a script with an interpreter line, so the system
    // rejects its format.
    ASSERT_EQ(::chmod((bin / "not-a-program").c_str(), 0755), 0);
    struct Case {
        std::string comspec;
        const char* message;
    };
    const Case cases[] = {
        {.comspec = bin / "missing", .message = "DOS EXEC call failed.  Error is 2: Program file not found.\n"},
        {.comspec = bin / "not-executable", .message = "DOS EXEC call failed.  Error is 5: Access to program file denied.\n"},
        {.comspec = bin / "not-a-program", .message = "DOS EXEC call failed.  Error is 11: Bad format.\n"},
    };
    add_numbered("ALPHA", 1);
    // The cases share one area. That works because a failed editor stores nothing, so each pass
    // starts and ends with one message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comspec);
        // Declared inside the loop, so the variable is put back before the next case sets its own.
        ScopedEnv comspec("COMSPEC", c.comspec.c_str());
        keys({K_ENTER, key_ext(SCAN_F2)});
        at_this_point([] {
            EXPECT_EQ(row_trimmed(6), "Subj: Message 1");
            EXPECT_EQ(row_trimmed(8), "Body of message 1");
        });
        keys({key_char('E'), K_ENTER, K_ENTER, K_ENTER}); // the editor cannot start either
        at_this_point([] { EXPECT_EQ(row_trimmed(6), "Subj: Message 1"); });
        keys({key_char('Q')});
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(), 0);
        // The message comes twice: once after the shell notice and once for the editor, which has
        // just the driver lines before it.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string(DRIVER_LINES) + SHELL_NOTICE + c.message + DRIVER_LINES + c.message);
        EXPECT_EQ(read_area(root.area_path("ALPHA")).size(), 1u);
    }
}

} // namespace
