// The real MVConfig end to end: on the console when MVMsg.Cfg is missing, and in a real 80x25
// terminal (tmux) creating the file, filling every form with the keys a terminal sends, limits of
// areas, and leaving by Exit or Esc; the 512 bytes on disk are then compared with what was typed.
#include "tests/support/run.h"
#include "tests/support/testroot.h"
#include "tests/support/tmux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace {

// The whole record is compared, so reserved bytes and the zeros behind each text count as well as
// the typed values.
std::string config_bytes(const MsgConfig& c) { return std::string(reinterpret_cast<const char*>(&c), sizeof c); }

// Runs MVConfig in the root inside tmux; its exit code lands in <root>/rc.
std::string command(const TempRoot& root)
{
    // The semicolon writes rc whatever the exit code was. Its path is relative and lands in the
    // root because of the cd before it.
    return "cd " + shell_quote(root.path()) + " && env LANG=C.UTF-8 " + bin_path("MVConfig") + "; echo $? > rc";
}

// Waits for the program's end and returns its exit code (-1 when it did not end).
int exit_code(const TempRoot& root)
{
    // Waits at most 200 times 50 ms, or ten seconds.
    for (int i = 0; i < 200 && !path_exists(root / "rc"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string rc = read_file(root / "rc");
    return rc.empty() ? -1 : std::atoi(rc.c_str());
}

// For checks that a key changes nothing: there is no new text to wait for, so the program gets
// time to act on the key before the screen is read.
void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(MVConfigConsole, AMissingFileIsCreatedOnlyOnYes)
{
    TempRoot root;
    std::filesystem::remove(root / MSG_CONFIG_FILE);
    // The last argument is the answer to the question; no terminal is needed, because the program
    // ends before its screens.
    RunResult r = run_program(bin_path("MVConfig"), root.path(), {}, "n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "\nUnable to open MVMsg.Cfg, create one? n");
    EXPECT_FALSE(path_exists(root / MSG_CONFIG_FILE));

    // Created on Y; the directories are checked after.
    std::filesystem::remove(root / "SEND");
    r = run_program(bin_path("MVConfig"), root.path(), {}, "Y");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "\nUnable to open MVMsg.Cfg, create one? Y\nSEND subdirectory not found\n");
    // The file was written before the missing directory was found, so it stays behind as 512 zero
    // bytes even though the start failed.
    EXPECT_EQ(read_file(root / MSG_CONFIG_FILE), std::string(512, '\0'));
}

TEST(MVConfigTerminal, CreatesTheFileAndStoresExactlyWhatEveryFormTook)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    TempRoot root;
    // The areas must exist before the start so that the selection further down has two lines to
    // reorder.
    add_messages(root, "ALPHA", "ALPHA", {FixtureMessage{}});
    add_messages(root, "BETA", "BETA", {FixtureMessage{}});
    std::filesystem::remove(root / MSG_CONFIG_FILE);

    Tmux t(command(root));
    t.wait_for("create one?");
    t.keys("y");
    t.wait_for("MVMsg Configuration Program - v1.02");

    // Addresses: 32768, 40000 and 70000 are refused whatever the key; 32767 is taken.
    t.keys("a");
    t.wait_for("Address Data");
    // A new file is all zeros, so each number field starts as "0", which DC removes before the
    // digits are sent.
    t.keys("DC 3 2 7 6 8 F2");
    std::string s = t.wait_for("BOSS Zone: 32768");
    // The wait above can return as soon as the digits show, before F2 has been handled. Only after
    // the pause does the form still being there prove the refusal.
    pause_ms(300);
    s = t.wait_for("Address Data");
    EXPECT_NE(s.find("BOSS Zone: 32768"), std::string::npos) << s;
    // All three numbers go into the same field. Had Tab or Down let 40000 or 70000 through, the
    // following keys would land in another field and the final comparison would fail.
    t.keys("BSpace BSpace BSpace BSpace BSpace 4 0 0 0 0 Tab");
    t.keys("BSpace BSpace BSpace BSpace BSpace 7 0 0 0 0 Down");
    t.keys("BSpace BSpace BSpace BSpace BSpace 3 2 7 6 7 Tab");
    // The point is emptied and left blank, which is stored as 0.
    t.keys("DC 2 8 0 Tab DC 1 Tab DC Tab");
    t.literal("fidonet");
    t.keys("Tab DC 2 Tab DC 2 8 0 Tab DC 1 Tab DC 5 Tab");
    // The leading blank is typed on purpose; the stored domain is "othernet" without it.
    t.literal(" othernet");
    t.keys("F2");
    // Waits for the form to be gone, so that the next letter reaches the menu bar and not a field.
    t.wait_for("Address Data", false);

    // Executables: an empty archiver, then one without "$" and "@", cannot be left.
    t.keys("e");
    t.wait_for("Executable Programs");
    t.keys("F2");
    // A box is drawn line by line after its frame: each line shown is waited for.
    t.wait_for("Archive Command Format");
    t.wait_for("Example: pkzip -a @ $  ( @=archive name, $=file(s) to add )");
    t.wait_for("Press <Enter>");
    t.keys("Escape");
    // Esc must leave the box open, so the same text is looked for again after a pause.
    pause_ms(300);
    t.wait_for("Archive Command Format");
    t.keys("Enter");
    t.wait_for("Archive Command Format", false);
    t.keys("Tab");
    t.wait_for("Archive Command Format");
    t.keys("Enter");
    t.wait_for("Archive Command Format", false);
    // Neither sign is in this command yet, so the Tab after it is refused like the empty field
    // was.
    t.literal("zip -j");
    t.keys("Tab");
    t.wait_for("Archive Command Format");
    t.keys("Enter");
    t.wait_for("Archive Command Format", false);
    // The refusal moved the cursor to the start. Six steps pass "zip -j", and the text below
    // completes it to "zip -j @ $".
    t.keys("Right Right Right Right Right Right");
    t.literal(" @ $");
    t.keys("Tab");
    t.literal("unzip -o @ -d $");
    t.keys("Tab");
    t.literal("vi %s");
    t.keys("F2");
    t.wait_for("Executable Programs", false);

    t.keys("o");
    t.wait_for("Your System's Origin Line");
    // The blanks on both sides are dropped when the line is stored.
    t.literal("  My little point  ");
    t.keys("F2");
    t.wait_for("Your System's Origin Line", false);

    t.keys("n");
    t.wait_for("Beep your messages: N");
    t.literal("john doe");
    t.keys("Tab DC y F2");
    t.wait_for("Your Name", false);

    t.keys("l");
    t.wait_for("Existing Mail Area");
    t.keys("d");
    t.wait_for("Limits Data");
    t.wait_for("0 = MVPack removes all");
    t.keys("DC 1 0 0 Tab DC 1 4 F2");
    t.wait_for("Limits Data", false);

    // An area's limits: its line moves to the end of the list.
    t.keys("e");
    t.wait_for("Area Selection");
    // BETA is the lower of the two lines, so once it shows, the line of ALPHA above it can be
    // checked on the same screen.
    s = t.wait_for("BETA.Msg    :   200    30");
    EXPECT_NE(screen_row(s, 7).find("ALPHA.Msg   :   200    30"), std::string::npos) << s;
    EXPECT_NE(screen_row(s, 8).find("BETA.Msg    :   200    30"), std::string::npos) << s;
    t.keys("Enter");
    t.wait_for("Limits Data");
    // Three DC remove 200 and two remove 30, which leaves limits of 50 and 7.
    t.keys("DC DC DC 5 0 Tab DC DC 7 F2");
    s = t.wait_for("ALPHA.Msg   :    50     7");
    EXPECT_NE(screen_row(s, 7).find("BETA.Msg    :   200    30"), std::string::npos) << s;
    EXPECT_NE(screen_row(s, 8).find("ALPHA.Msg   :    50     7"), std::string::npos) << s;
    // Each Escape is followed by a wait until its window is gone, so that the "x" below is taken
    // by the menu bar.
    t.keys("Escape");
    t.wait_for("Area Selection", false);
    t.keys("Escape");
    t.wait_for("Existing Mail Area", false);

    t.keys("x");
    EXPECT_EQ(exit_code(root), 0);

    // Starts from zeros just as the created file did, so a byte that no form should have touched
    // shows up as a difference.
    MsgConfig want{};
    text_put(want.archiveCommand, "zip -j @ $");
    text_put(want.unarchiveCommand, "unzip -o @ -d $");
    want.bossZone = 32767;
    want.bossNet = 280;
    want.bossNode = 1;
    want.bossPoint = 0;
    text_put(want.bossDomain, "fidonet");
    want.yourZone = 2;
    want.yourNet = 280;
    want.yourNode = 1;
    want.yourPoint = 5;
    text_put(want.yourDomain, "othernet");
    want.defaultMaxMessages = 100;
    want.defaultMaxDays = 14;
    text_put(want.yourName, "JOHN DOE");
    text_put(want.editorCommand, "vi %s");
    text_put(want.originLine, "My little point");
    want.configFlags = CFG_BEEP_MESSAGES;
    EXPECT_EQ(read_file(root / MSG_CONFIG_FILE), config_bytes(want));

    AreaHeader alpha = read_area_header(root.area_path("ALPHA"));
    EXPECT_EQ(alpha.maxMessages, 50);
    EXPECT_EQ(alpha.maxDays, 7);
    // Storing the limits must not disturb the count of the one message added at the start.
    EXPECT_EQ(alpha.messageCount, 1);
    EXPECT_EQ(read_area_header(root.area_path("BETA")).maxMessages, 200);
}

TEST(MVConfigTerminal, LeavingWithEscSavesAndKeepsTheReservedBytes)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    TempRoot root;
    // Two different patterns, saved before the start, show whether loading and saving carry the
    // reserved bytes through unchanged.
    std::memset(root.config.reserved1, 0x5A, sizeof root.config.reserved1);
    std::memset(root.config.reserved2, 0xA5, sizeof root.config.reserved2);
    root.save_config();

    Tmux t(command(root));
    t.wait_for("MVMsg Configuration Program - v1.02");
    t.keys("o");
    t.wait_for("Your System's Origin Line");
    // Inserted before the line already there, which makes "New: A test point".
    t.literal("New: ");
    t.keys("F2");
    t.wait_for("Your System's Origin Line", false);
    // Esc on the menu bar saves just as Exit does; it does not discard the edits.
    t.keys("Escape");
    EXPECT_EQ(exit_code(root), 0);

    MsgConfig want = root.config;
    text_put(want.originLine, "New: A test point");
    EXPECT_EQ(read_file(root / MSG_CONFIG_FILE), config_bytes(want));
}

TEST(MVConfigConsole, AFileThatCannotBeWrittenIsRefusedBeforeAnythingIsEdited)
{
    TempRoot root;
    hand_over(root.path());
    make_unwritable(root / MSG_CONFIG_FILE);
    const std::string before = read_file(root / MSG_CONFIG_FILE);
    // Run under an unprivileged user id, because permission bits do not stop the superuser from
    // writing and the refusal would not happen.
    RunResult r = run_program(bin_path("MVConfig"), root.path(), {}, "", {}, 120, unprivileged_uid());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "\nUnable to open MVMsg.Cfg") << "refused before the screens, which would need a terminal";
    EXPECT_EQ(read_file(root / MSG_CONFIG_FILE), before);
}

// Changes the origin line in MVConfig run by `command` and leaves by Exit; the exit code.
int edit_origin(const std::string& command, const TempDir& out)
{
    // The exit code goes to a directory of its own, because the root may be one in which the
    // caller allows no new files.
    Tmux t(command + "; echo $? > " + (out / "rc"));
    t.wait_for("MVMsg Configuration Program - v1.02");
    t.keys("o");
    t.wait_for("Your System's Origin Line");
    t.literal("New: ");
    t.keys("F2");
    t.wait_for("Your System's Origin Line", false);
    t.keys("x");
    for (int i = 0; i < 200 && !path_exists(out / "rc"); ++i)
        pause_ms(50);
    std::string rc = read_file(out / "rc");
    return rc.empty() ? -1 : std::atoi(rc.c_str());
}

TEST(MVConfigTerminal, InAFolderThatTakesNoNewFileTheFileIsWrittenInPlace)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    TempRoot root;
    TempDir out;
    hand_over(root.path());
    // Without write permission on the folder no file can be created or renamed in it, so a save
    // through a new file beside the old one is impossible.
    ASSERT_EQ(::chmod(root.path().c_str(), 0555), 0);
    struct stat before;
    ASSERT_EQ(::stat((root / MSG_CONFIG_FILE).c_str(), &before), 0);
    EXPECT_EQ(edit_origin("cd " + shell_quote(root.path()) + " && " + as_unprivileged() + "env LANG=C.UTF-8 " +
                              bin_path("MVConfig"),
                          out),
              0);
    MsgConfig want = root.config;
    text_put(want.originLine, "New: A test point");
    EXPECT_EQ(read_file(root / MSG_CONFIG_FILE), config_bytes(want)) << "the edits of the session are saved";
    struct stat after;
    ASSERT_EQ(::stat((root / MSG_CONFIG_FILE).c_str(), &after), 0);
    // The same inode shows that the existing file was rewritten and not replaced by another of the
    // same name.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_FALSE(path_exists(root / "MVMsg.Cfg.new"));
    ::chmod(root.path().c_str(), 0755);
}

TEST(MVConfigTerminal, ThroughASymbolicLinkTheLinkedFileIsSavedAndTheLinkStays)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    TempRoot root;
    TempDir shared, out;
    save_config(shared.path(), root.config);
    // An unusual mode, so that the check at the end can tell kept permissions from default ones.
    ASSERT_EQ(::chmod((shared / MSG_CONFIG_FILE).c_str(), 0640), 0);
    std::filesystem::remove(root / MSG_CONFIG_FILE);
    std::filesystem::create_symlink(shared / MSG_CONFIG_FILE, root / MSG_CONFIG_FILE);
    EXPECT_EQ(edit_origin("cd " + shell_quote(root.path()) + " && env LANG=C.UTF-8 " + bin_path("MVConfig"), out), 0);
    // Renaming a new file over this name would have put a regular file in place of the link and
    // left the shared one unedited.
    EXPECT_TRUE(std::filesystem::is_symlink(root / MSG_CONFIG_FILE));
    EXPECT_EQ(std::filesystem::read_symlink(root / MSG_CONFIG_FILE), shared / MSG_CONFIG_FILE);
    MsgConfig want = root.config;
    text_put(want.originLine, "New: A test point");
    EXPECT_EQ(read_file(shared / MSG_CONFIG_FILE), config_bytes(want));
    EXPECT_EQ(std::filesystem::status(shared / MSG_CONFIG_FILE).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

TEST(MVConfigTerminal, ATerminalThatIsGoneEndsItAsExitDoesWithoutTheFormCutShort)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    TempRoot root;
    // With exec the shell, then env, then MVConfig follow each other in one process, so the pid
    // read below is that of MVConfig itself. No shell remains to write an exit code, so the test
    // watches the process instead.
    Tmux t("cd " + shell_quote(root.path()) + " && exec env LANG=C.UTF-8 " + bin_path("MVConfig"));
    t.wait_for("MVMsg Configuration Program - v1.02");
    int pid = t.pid();
    t.keys("o");
    t.wait_for("Your System's Origin Line");
    t.literal("New: ");
    t.keys("F2");
    t.wait_for("Your System's Origin Line", false);
    // A form being filled in when the terminal goes takes nothing.
    t.keys("e");
    t.wait_for("Executable Programs");
    t.keys("DC DC DC");
    t.literal("half typed");
    // Makes sure the text has reached the form before the terminal is closed; otherwise there
    // would be nothing half typed to lose.
    t.wait_for("half typed");
    t.close();
    EXPECT_TRUE(process_ends(pid, 5)) << "MVConfig still ran";

    MsgConfig want = root.config;
    // The origin line was finished with F2 and is saved, while the executables keep their old
    // commands in spite of the deleted and typed characters.
    text_put(want.originLine, "New: A test point");
    EXPECT_EQ(read_file(root / MSG_CONFIG_FILE), config_bytes(want));
}

} // namespace
