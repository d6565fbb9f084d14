// The "[ File Transfer ]" window and the completed-file list, with send_files against the real rz
// over a pty (zmline): the rows of each file, a skipped file that does not count, an error shown
// with its count, and a batch of 102 files of which only the first 100 are recorded.
#include "tests/support/run.h"
#include "tests/support/testroot.h"

#include "platform/keys.h"
#include "poll/poller.h"
#include "poll/xfer.h"
#include "serial/ticks.h"
#include "zmodem/zmodem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The window's rows 2..8 up to its right border, as shown at each file's start and end.
std::vector<std::string> g_shots;

// Stands in front of transfer_status and calls it first, so the rows are read after the window
// shows the event. Only the start and the end of a file add a shot, so each file gives two: file
// k, counted from 0, starts at g_shots[2k] and ends at g_shots[2k + 1].
void snapshot(int event, int code, int kind)
{
    transfer_status(event, code, kind);
    if (event != ZM_EV_FILE_INFO && event != ZM_EV_FILE_END)
        return;
    std::string rows;
    // scr_row_text counts from 0, so window row 2 is index 11, the twelfth row of the screen.
    for (int r = 2; r <= 8; ++r) {
        std::string text = scr_row_text(9 + r);
        // The search is for the last bar because the left border is the same character and stays
        // in the shot. Each of these rows must hold a bar: without one, rfind gives npos and
        // resize throws.
        text.resize(text.rfind("│")); // up to the right border
        text.resize(text.find_last_not_of(' ') + 1);
        rows += text + "\n";
    }
    g_shots.push_back(rows);
}

// src is the program's current directory and rcv the peer's, whichever side sends: in the receive
// tests the peer's sz reads from rcv and the files land in src/RCV.
class PollXferTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string src = dir / "src";
    std::string rcv = dir / "rcv";
    pid_t line = -1;

    void SetUp() override
    {
        fs::create_directories(src);
        fs::create_directories(rcv);
        // The poller, input, window, screen and transfer state is global to the process, so each
        // test clears what the one before it left.
        poller_reset();
        input_reset();
        input_tk_reset();
        win_reset();
        scr_reset();
        zm_reset();
        xfer_install();
        // This puts snapshot in the callback slot; the window is still drawn because snapshot
        // passes each event on to transfer_status.
        zm_set_status_callback(snapshot);
        g_shots.clear();
        tick_reset();
        (void)tick_hook_install();
        // Relative names such as "a.txt" and "./SEND/a.mo0" depend on this directory. If the
        // change fails, the fatal assertion in SetUp keeps the test body from running.
        ASSERT_EQ(::chdir(src.c_str()), 0);
    }
    void TearDown() override
    {
        port_close(poller().port);
        // The test for a real pid matters: line stays -1 when start was not called or fork failed,
        // and kill with -1 signals every process the user may signal. The waitpid then reaps the
        // child so that no zombie is left.
        if (line > 0) {
            ::kill(line, SIGKILL);
            ::waitpid(line, nullptr, 0);
        }
        (void)::chdir(dir.path().c_str());
    }
    // zmline making the pty and running `peer` in the receive directory; the port opened on it.
    void start(std::vector<std::string> options, const std::vector<std::string>& peer)
    {
        std::string link = dir / "com1";
        // The caller's options go between the link and "--", the peer's command after it: zmline
        // --link <dir>/com1 --cancel-after 5000 -- rz -q.
        options.insert(options.begin(), {bin_path("zmline"), "--link", link});
        options.push_back("--");
        options.insert(options.end(), peer.begin(), peer.end());
        line = ::fork();
        if (line == 0) {
            // The peer's input and output go to /dev/null, so it can neither read the terminal nor
            // write into the test's output.
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (::chdir(rcv.c_str()) != 0)
                ::_exit(126);
            // These pointers refer to the strings inside options, which must not change between
            // here and execv. The const_cast is there only because execv takes char* elements.
            std::vector<char*> argv;
            for (const std::string& a : options)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Waits at most 500 times 10 ms, five seconds, for the link to appear. If it never does,
        // the loop just ends and the assertion on opening the port reports it.
        for (int i = 0; i < 500 && !fs::is_symlink(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(port_open_device(poller().port, link, "115200N81"), PORT_OK);
    }
    // Cuts one row out of a shot. The first line of a shot is window row 2, so the loop starts at
    // 2: row 4 lies after two line ends. r must be from 2 to 8, the rows a shot holds.
    static std::string row(const std::string& shot, int r)
    {
        std::size_t at = 0;
        for (int i = 2; i < r; ++i)
            at = shot.find('\n', at) + 1;
        return shot.substr(at, shot.find('\n', at) - at);
    }
};

TEST_F(PollXferTest, WindowRowsAndASkippedFileThatDoesNotCount)
{
    write_file(src + "/a.txt", std::string(2000, 'a'));
    write_file(src + "/b.txt", "new b");
    write_file(src + "/c.txt", "");
    // The receiver already has a b.txt, and rz -p protects existing files, so it refuses the one
    // offered.
    write_file(rcv + "/b.txt", "old b");
    // At 100 characters a second the 2000 bytes of a.txt take 20 seconds, hence the "0:20"
    // expected below.
    xfer_set_reference_rate(100);
    start({}, {"rz", "-q", "-p"});
    send_files({"a.txt", "b.txt", "c.txt"});

    // Three files with two shots each; the skipped one also has its start and its end.
    ASSERT_EQ(g_shots.size(), 6u);
    EXPECT_EQ(row(g_shots[0], 2), "     │     Send: A.TXT");
    EXPECT_EQ(row(g_shots[0], 3), "     │   File #: 1");
    EXPECT_EQ(row(g_shots[0], 4), "     │     Size: 2000");
    EXPECT_EQ(row(g_shots[0], 5), "     │     Time: 0:20");
    // The text stops before the last digit of the seconds, so any time below ten seconds passes on
    // a slow or a fast machine.
    EXPECT_TRUE(row(g_shots[1], 6).starts_with("     │ Progress: 2000 100% 0:0")) << g_shots[1];
    EXPECT_TRUE(row(g_shots[1], 7).find("CPS: ") != std::string::npos) << g_shots[1];
    EXPECT_GT(std::atol(row(g_shots[1], 7).substr(row(g_shots[1], 7).find("CPS: ") + 5).c_str()), 0) << g_shots[1];
    EXPECT_EQ(row(g_shots[2], 2), "     │     Send: B.TXT");
    EXPECT_EQ(row(g_shots[2], 3), "     │   File #: 2");
    EXPECT_EQ(row(g_shots[4], 2), "     │     Send: C.TXT");
    EXPECT_EQ(row(g_shots[4], 3), "     │   File #: 2") << "the skipped b.txt does not count";
    // c.txt is empty, yet the window gives its size as 1.
    EXPECT_EQ(row(g_shots[4], 4), "     │     Size: 1");
    EXPECT_EQ(row(g_shots[4], 5), "     │     Time: 0:00");
    EXPECT_EQ(completed_files(), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(read_file(rcv + "/b.txt"), "old b");
    EXPECT_EQ(win_top(), nullptr) << "the window is closed after the batch";
}

TEST_F(PollXferTest, AnErrorShowsWithItsCount)
{
    // The file is much longer than the 5000 given to --cancel-after, so it cannot be finished
    // before the break.
    write_file(src + "/big.bin", std::string(60000, 'x'));
    start({"--cancel-after", "5000"}, {"rz", "-q"});
    send_files({"big.bin"});
    ASSERT_FALSE(g_shots.empty());
    // Window row 8 holds the error: its count, then the message. Only the count is checked, as the
    // text after it may vary.
    std::string last = row(g_shots.back(), 8);
    EXPECT_TRUE(last.starts_with("     │    Error: 1 : ")) << last;
    EXPECT_FALSE(completed_any());
}

TEST_F(PollXferTest, TheHundredAndFirstCompletedFileIsNotRecorded)
{
    std::vector<std::string> list;
    for (int i = 0; i < 102; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.txt", i);
        // Each file holds its own name, so reading f101.txt back shows that the right content
        // arrived, even for a file past the limit of the list.
        write_file(src + "/" + name, name);
        list.push_back(name);
    }
    start({}, {"rz", "-q"});
    send_files(list);
    EXPECT_EQ(completed_count(), 102);
    ASSERT_EQ(completed_files().size(), COMPLETED_MAX);
    // The names count from 0, so the hundredth file is f099.txt. The count goes on to 102 while
    // the list stops at COMPLETED_MAX.
    EXPECT_EQ(completed_files().back(), "f099.txt");
    EXPECT_EQ(read_file(rcv + "/f101.txt"), "f101.txt");
}

// The name row shows a sent file's path inside the point, or only the name of one outside it.
TEST_F(PollXferTest, TheNameRowShowsThePathInThePointOrTheName)
{
    fs::create_directories(src + "/SEND");
    // This directory lies beside src and so outside the point; the blank in its name must survive
    // too.
    fs::create_directories(dir / "up load");
    write_file(src + "/SEND/a.mo0", "a");
    write_file(dir / "up load/b.zip", "b");
    start({}, {"rz", "-q"});
    send_files({"./SEND/a.mo0", dir / "up load/b.zip"});
    ASSERT_EQ(g_shots.size(), 4u);
    EXPECT_EQ(row(g_shots[0], 2), "     │     Send: SEND/A.MO0");
    EXPECT_EQ(row(g_shots[2], 2), "     │     Send: B.ZIP");
    // Only the window shortens and upper-cases the names; the delivered list keeps the paths as
    // send_files was given them.
    EXPECT_EQ(delivered_files(), (std::vector<std::string>{"./SEND/a.mo0", dir / "up load/b.zip"}));
}

// A received archive whose name is still in RCV takes the next free one, and the window says so.
TEST_F(PollXferTest, AReceivedFileWhoseNameIsTakenIsSavedUnderAFreeOne)
{
    fs::create_directories(src + "/RCV");
    write_file(src + "/RCV/X.MO0", "old");
    // The peer offers the name in lower case, and it still collides with X.MO0 because received
    // names are stored in upper case.
    write_file(rcv + "/x.mo0", "new");
    start({}, {"sz", "-q", "x.mo0"});
    EXPECT_TRUE(receive_files());
    EXPECT_EQ(list_dir(src + "/RCV"), (std::vector<std::string>{"X.MO0", "X.MO1"}));
    EXPECT_EQ(read_file(src + "/RCV/X.MO0"), "old");
    EXPECT_EQ(read_file(src + "/RCV/X.MO1"), "new");
    ASSERT_FALSE(g_shots.empty());
    EXPECT_EQ(row(g_shots.back(), 2), "     │  Receive: X.MO0 saved as X.MO1");
    EXPECT_EQ(completed_files(), (std::vector<std::string>{src + "/RCV/X.MO0"})) << "the name as received";
}

// Partial files that no offer came back for are removed after five days; newer ones stay.
TEST_F(PollXferTest, OldPartialFilesAreRemoved)
{
    fs::create_directories(src + "/RCV");
    write_file(src + "/RCV/OLD.MO0.100-0.part", "old");
    write_file(src + "/RCV/NEW.MO0.100-0.part", "new");
    write_file(src + "/RCV/KEEP.PKT", "complete");
    // Sets both the access and the modification time back by whole days of 86400 seconds, so the
    // files lie one day on either side of the five-day limit.
    auto age = [](const std::string& path, int days) {
        timespec t[2] = {{std::time(nullptr) - days * 86400, 0}, {std::time(nullptr) - days * 86400, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
    };
    age(src + "/RCV/OLD.MO0.100-0.part", 6);
    age(src + "/RCV/NEW.MO0.100-0.part", 4);
    // At 30 days this is the oldest file, and it must stay: age alone does not remove a file
    // without the .part ending.
    age(src + "/RCV/KEEP.PKT", 30);
    write_file(rcv + "/x.mo0", "x");
    start({}, {"sz", "-q", "x.mo0"});
    EXPECT_TRUE(receive_files());
    EXPECT_EQ(list_dir(src + "/RCV"), (std::vector<std::string>{"KEEP.PKT", "NEW.MO0.100-0.part", "X.MO0"}));
}

} // namespace
