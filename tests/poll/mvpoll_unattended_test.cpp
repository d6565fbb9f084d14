// MVPoll without the menus, as cron runs it: --queue and --poll in a new session with no terminal
// (stdin from /dev/null, output to files), against the test peer mvboss on a pty. Complete, busy,
// denied and cut calls with their exit codes, records and MVPoll.Log; a kill during a transfer; the
// start-up failures.
#include "tests/poll/peer.h"

#include "common/runlog.h"
#include "poll/idfile.h"
#include "poll/records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ctime>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A run of MVPoll in a session of its own, with no terminal.
class Unattended {
public:
    // The outputs go to `out.stdout` and `out.stderr` beside the root, so they don't mix with the
    // files MVPoll keeps in it. Two runs in one test share these names and the later one truncates
    // them, so check the first run's output before starting the second.
    Unattended(const std::string& root, const std::string& com1, const std::vector<std::string>& args) : out_(root + "/../out")
    {
        // The parent returns at once with the child's pid. The child never leaves the block below:
        // it either becomes MVPoll or ends through `_exit`, so it runs none of the test's
        // destructors.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            int null = ::open("/dev/null", O_RDONLY);
            int out = ::open((out_ + ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = ::open((out_ + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(null, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            // 126 and 127 (a failed exec) lie apart from the codes 0 to 3 the tests expect of
            // MVPoll, so a broken setup can't pass for a result.
            if (::chdir(root.c_str()) != 0)
                ::_exit(126);
            ::setenv("MVPOLL_COM1", com1.c_str(), 1);
            std::string program = bin_path("MVPoll");
            // `argv` only points into `program` and `copy`, so both must stay alive and unchanged
            // until `execv`. The copy is there because `execv` wants mutable strings and `args` is
            // const.
            std::vector<char*> argv{program.data()};
            std::vector<std::string> copy = args;
            for (std::string& a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~Unattended()
    {
        // A run that timed out, or whose test returned early from an ASSERT, is killed and reaped
        // here. The guard matters: `kill` with -1 would signal every process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Two copies would both own the same child, and the second destructor would signal a pid
    // already reaped.
    Unattended(const Unattended&) = delete;
    Unattended& operator=(const Unattended&) = delete;

    // Call this only before `wait` has returned an exit status, as that resets `pid_` to -1, which
    // `kill` doesn't take as a single process.
    void signal(int sig) { ::kill(pid_, sig); }
    // The exit status (128 + n for signal n); -1 when it did not end within `timeout_s`.
    int wait(int timeout_s = 120)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        int status = 0;
        // With WNOHANG `waitpid` gives 0 as long as the child runs. On a timeout `pid_` is kept,
        // so the destructor still ends the child.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The child is reaped and its pid may be given to another process, so neither the
        // destructor nor a later call may use it.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string out() const { return read_file(out_ + ".stdout"); }
    std::string err() const { return read_file(out_ + ".stderr"); }

private:
    std::string out_;
    pid_t pid_ = -1;
};

// A final newline adds no empty element, so `back()` is the last line written. Only the newline is
// dropped; a carriage return would stay.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines of a log that hold `what`, without their date and time.
std::vector<std::string> log_lines(const std::string& log, const std::string& what)
{
    std::vector<std::string> found;
    // The first 20 characters are the stamp, as in `YYYY-MM-DD HH:MM:SS` with its space, so what
    // is left can be compared from its first word. A matching line shorter than that would make
    // `substr` throw.
    for (const std::string& line : lines_of(log))
        if (line.find(what) != std::string::npos)
            found.push_back(line.substr(20));
    return found;
}

class MVPollUnattendedTest : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it; members are initialised in this
    // order and destroyed in reverse.
    TempDir dir;
    std::string root = dir / "root";
    std::string com1 = dir / "com1";
    std::string peerlog = dir / "peer";
    std::string mail = dir / "mail";
    std::string sysdir = root + "/1";

    void SetUp() override
    {
        fs::create_directories(mail);
        write_poll_root(root, test_poll_config(), test_boss("555-1", "SESAME42", 10, 19200));
        // These four lines come to 39 bytes (15 + 10 + 4 + 10, each with its CR LF), the size the
        // complete call expects in the log for Marvolin.ID.
        write_file(sysdir + "/" + ID_FILE, "MVPoll v1.03\xE1\r\nJOHN DOE\r\n10\r\nSESAME42\r\n");
    }
    // Tests create the peer before the run, so the run is destroyed first and the peer's end of
    // the line outlives it.
    std::unique_ptr<Peer> peer(const std::vector<std::string>& options = {})
    {
        std::vector<std::string> o{"--mail", mail};
        o.insert(o.end(), options.begin(), options.end());
        return std::make_unique<Peer>(com1, peerlog, o);
    }
    // Reads the file afresh on each call, so take it after the run has ended to see what MVPoll
    // left. System 1 is record 0.
    SystemRecord record()
    {
        SystemRecord r = sys_deleted_record(0);
        UniqueFd fd(sys_open(root + "/" + SYSTEMS_FILE));
        EXPECT_TRUE(sys_read(fd.get(), 0, r));
        return r;
    }
    std::string log() const { return read_file(root + "/" + POLL_LOG_FILE); }
    // What every log must be: owner-only, each line dated, no password.
    void expect_sound_log()
    {
        // An ASSERT leaves only this helper, not the test that called it; the test goes on but is
        // marked as failed.
        ASSERT_TRUE(path_exists(root + "/" + POLL_LOG_FILE));
        EXPECT_EQ(fs::status(root + "/" + POLL_LOG_FILE).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        std::string text = log();
        EXPECT_EQ(text.find("SESAME42"), std::string::npos) << text;
        for (const std::string& line : lines_of(text)) {
            // Checked before the indexing below, and it also asks for at least one character of
            // text after the stamp.
            ASSERT_GT(line.size(), 20u) << line;
            EXPECT_EQ(line[4], '-') << line;
            EXPECT_EQ(line[10], ' ') << line;
            EXPECT_EQ(line[13], ':') << line;
            EXPECT_EQ(line[19], ' ') << line;
        }
    }
};

TEST_F(MVPollUnattendedTest, ACompleteCallWithoutATerminal)
{
    write_file(sysdir + "/SEND/12161300.we0", std::string(6000, 'a'));
    write_file(mail + "/0a0b0c0d.we0", std::string(7000, 'm'));
    auto p = peer();
    Unattended run(root, com1, {"--poll"});
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(read_file(peerlog + "/in/12161300.we0"), std::string(6000, 'a'));
    // The boss's lower-case mail name is expected in upper case, next to the verdict file, which
    // is received like any other file.
    EXPECT_EQ(list_dir(sysdir + "/RCV"), (std::vector<std::string>{"0A0B0C0D.WE0", "MARVOLIN.OK"}));
    EXPECT_TRUE(list_dir(sysdir + "/SEND").empty());
    // Only a completed poll uses up the ID file; the busy and denied calls below expect it still
    // in place.
    EXPECT_FALSE(path_exists(sysdir + "/" + ID_FILE));
    SystemRecord r = record();
    EXPECT_FALSE(sys_is_queued(r));
    EXPECT_EQ(r.tryNumber, 0);
    EXPECT_NE(run.out().find("System 1 The Boss, call 1: polled; left the queue\n"), std::string::npos) << run.out();

    expect_sound_log();
    std::string text = log();
    EXPECT_EQ(log_lines(text, "Modem ATZ: ").size(), 1u) << text;
    EXPECT_EQ(log_lines(text, "Modem ATDT555-1: Connected").size(), 1u) << text;
    EXPECT_EQ(log_lines(text, "CONNECT 19200, call rate 19200 bps").size(), 1u) << text;
    EXPECT_EQ(log_lines(text, "Handshake: {Tnwqjimu} after ").size(), 1u) << text;
    EXPECT_EQ(log_lines(text, "Verdict: MARVOLIN.OK").size(), 1u) << text;
    // One line per file, with its size.
    auto sent = log_lines(text, "Sent ");
    // The ID file goes out ahead of the mail. Durations vary, so only the text before them is
    // compared.
    ASSERT_EQ(sent.size(), 2u) << text;
    EXPECT_TRUE(sent[0].starts_with("Sent Marvolin.ID: 39 bytes in ")) << sent[0];
    EXPECT_TRUE(sent[1].starts_with("Sent ./SEND/12161300.we0: 6000 bytes in ")) << sent[1];
    EXPECT_NE(sent[1].find(" cps"), std::string::npos) << sent[1];
    auto received = log_lines(text, "Received ");
    ASSERT_EQ(received.size(), 2u) << text;
    EXPECT_TRUE(received[0].starts_with("Received MARVOLIN.OK: ")) << received[0];
    EXPECT_TRUE(received[1].starts_with("Received 0A0B0C0D.WE0: 7000 bytes in ")) << received[1];
    EXPECT_EQ(log_lines(text, "System 1 outcome: polled; left the queue").size(), 1u) << text;
    EXPECT_EQ(log_lines(text, "Hung up").size(), 1u) << text;
    EXPECT_TRUE(lines_of(text).back().ends_with("MVPoll ended, exit 0")) << text;
}

// The boss is busy at every call: three calls, then the poll ends with the system still queued.
TEST_F(MVPollUnattendedTest, ABusyBossIsCalledAsOftenAsTheLimitAllows)
{
    auto p = peer({"--scenario", "busy"});
    Unattended run(root, com1, {"--poll", "--tries", "3"});
    // Exit 2 stands for a poll that did not go through, whether the system stays queued as here or
    // leaves the queue as in the denied call.
    EXPECT_EQ(run.wait(), 2) << run.err();
    SystemRecord r = record();
    EXPECT_TRUE(sys_is_queued(r));
    EXPECT_EQ(r.tryNumber, 3);
    EXPECT_EQ(text_get(r.lastResult), "Busy");
    EXPECT_TRUE(path_exists(sysdir + "/" + ID_FILE));
    expect_sound_log();
    std::string text = log();
    EXPECT_EQ(log_lines(text, "Calling system 1, The Boss, 555-1: call ").size(), 3u) << text;
    EXPECT_EQ(log_lines(text, "Modem ATDT555-1: Busy").size(), 3u) << text;
    EXPECT_EQ(log_lines(text, "System 1 outcome: Busy; still queued, try 3").size(), 1u) << text;
    EXPECT_NE(run.out().find("System 1 The Boss, call 3: Busy; still queued, try 3\n"), std::string::npos) << run.out();
}

// A boss that refuses the ID file: the system leaves the queue as the session says, and the run
// tells cron that the poll did not go through.
TEST_F(MVPollUnattendedTest, ADeniedCallLeavesTheQueueAndEndsWithTwo)
{
    write_file(sysdir + "/SEND/out.we0", "mail");
    auto p = peer({"--scenario", "bad"});
    Unattended run(root, com1, {"--poll"});
    EXPECT_EQ(run.wait(), 2) << run.err();
    SystemRecord r = record();
    EXPECT_FALSE(sys_is_queued(r));
    EXPECT_EQ(text_get(r.lastResult), "Marvolin session denied");
    // The refusal costs no data: the ID file and the outbound mail are both still there.
    EXPECT_TRUE(path_exists(sysdir + "/" + ID_FILE));
    EXPECT_TRUE(path_exists(sysdir + "/SEND/out.we0"));
    expect_sound_log();
    std::string text = log();
    EXPECT_EQ(log_lines(text, "Verdict: MARVOLIN.BAD").size(), 1u) << text;
    EXPECT_EQ(log_lines(text, "System 1 outcome: Marvolin session denied; left the queue").size(), 1u) << text;
}

// The boss hangs up inside the outbound batch: the file it cut stays in SEND, the log says which
// file failed and where; the next call finds the line gone, and the system stays queued.
TEST_F(MVPollUnattendedTest, ACutSessionKeepsTheUnsentFile)
{
    // Each file is filled with its own first letter, so contents swapped between files would show.
    // Together they make 24000 bytes, well beyond the cut at 9000.
    const std::vector<std::string> names{"a.mo0", "b.mo0", "c.mo0", "d.mo0"};
    for (const std::string& n : names)
        write_file(sysdir + "/SEND/" + n, std::string(6000, n[0]));
    auto p = peer({"--scenario", "cut", "--cut-after", "9000"});
    Unattended run(root, com1, {"--poll", "--tries", "2"});
    EXPECT_EQ(run.wait(), 2) << run.err();
    auto left = list_dir(sysdir + "/SEND");
    EXPECT_FALSE(left.empty());
    // Each file must be whole in one of two places: still in SEND, or, if it is gone from there,
    // at the boss. A file removed before it had fully arrived fails here.
    for (const std::string& n : names) {
        if (path_exists(sysdir + "/SEND/" + n))
            EXPECT_EQ(read_file(sysdir + "/SEND/" + n), std::string(6000, n[0])) << n;
        else
            EXPECT_EQ(read_file(peerlog + "/in/" + n), std::string(6000, n[0])) << n;
    }
    SystemRecord r = record();
    EXPECT_TRUE(sys_is_queued(r));
    expect_sound_log();
    std::string text = log();
    auto failed = log_lines(text, "Send of ./SEND/");
    // One failure only: the batch stops at the file that was cut and does not try the ones after
    // it.
    ASSERT_EQ(failed.size(), 1u) << text;
    EXPECT_NE(failed[0].find(" failed at "), std::string::npos) << failed[0];
    EXPECT_NE(failed[0].find(" of 6000 bytes: "), std::string::npos) << failed[0];
    EXPECT_EQ(log_lines(text, "Error setting port parameters: 19200N81").size(), 1u) << text; // the line is gone
    // The second call is logged as begun although its port could not be set up, so both tries are
    // counted.
    EXPECT_EQ(log_lines(text, "Calling system 1").size(), 2u) << text;
}

// A kill in the middle of a file: the call ends as Esc ends it, the record is written, and the
// log's last line says so.
TEST_F(MVPollUnattendedTest, SigtermDuringATransferWritesTheRecordFirst)
{
    // 40 << 20 is 41943040 bytes, enough for the transfer to be still under way when the signal
    // arrives.
    write_file(sysdir + "/SEND/big.mo0", std::string(40 << 20, 'b'));
    auto p = peer();
    Unattended run(root, com1, {"--poll"});
    std::string part = peerlog + "/in/big.mo0";
    // Waits up to 30 seconds (1500 times 20 ms) for the first bytes at the boss. `path_exists`
    // comes first because `file_size` throws for a missing file.
    for (int i = 0; i < 1500 && !(path_exists(part) && fs::file_size(part) > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(path_exists(part)) << p->log();
    run.signal(SIGTERM);
    // 143 alone proves little, as `wait` gives the same number for a process killed outright. The
    // record and the log's last lines show that MVPoll ended in order.
    EXPECT_EQ(run.wait(30), 128 + SIGTERM) << run.err();
    SystemRecord r = record();
    EXPECT_TRUE(sys_is_queued(r));
    EXPECT_EQ(text_get(r.lastResult), "Local Abort");
    EXPECT_EQ(r.tryNumber, 1);
    EXPECT_EQ(read_file(sysdir + "/SEND/big.mo0").size(), static_cast<std::size_t>(40 << 20));
    expect_sound_log();
    std::string text = log();
    auto lines = lines_of(text);
    // Guards the index `size() - 3` below. The last three lines are checked in order: the outcome,
    // the stop during the call, the end of the program.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines.back().ends_with("MVPoll stopped by SIGTERM")) << text;
    EXPECT_TRUE(lines[lines.size() - 2].ends_with("Stopped by SIGTERM during the call of system 1; its record is written"))
        << text;
    EXPECT_TRUE(lines[lines.size() - 3].ends_with("System 1 outcome: Local Abort; still queued, try 1")) << text;
    EXPECT_EQ(log_lines(text, "Send of ./SEND/big.mo0 failed at ").size(), 1u) << text;
}

// --at waits for its time of day before the first call; a kill in the wait ends it without a call.
TEST_F(MVPollUnattendedTest, AtWaitsForItsTimeAndAStopEndsTheWait)
{
    // Twelve hours ahead is as far as a time of day can be from now, so it can't come round during
    // the test: a run at 15:20 gets 03:20.
    std::time_t later = std::time(nullptr) + 12 * 3600;
    std::tm t{};
    ::localtime_r(&later, &t);
    char at[8];
    std::snprintf(at, sizeof at, "%02d:%02d", t.tm_hour, t.tm_min);
    auto p = peer();
    Unattended run(root, com1, {"--poll", "--at", at});
    for (int i = 0; i < 500 && log().find("Waiting for ") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Gives a call that wrongly started early time to show in the peer's log before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(30), 128 + SIGTERM);
    EXPECT_EQ(p->log().find("command"), std::string::npos) << p->log();
    EXPECT_TRUE(sys_is_queued(record()));
    std::string text = log();
    EXPECT_EQ(log_lines(text, "Waiting for " + std::string(at)).size(), 1u) << text;
    EXPECT_EQ(log_lines(text, "Stopped by SIGTERM while waiting for " + std::string(at)).size(), 1u) << text;
    EXPECT_EQ(log_lines(text, "Calling").size(), 0u) << text;
}

TEST_F(MVPollUnattendedTest, QueueWritesAMailPollOnlyIdFile)
{
    SystemRecord r = record();
    // The fixture starts with the system queued; it is taken out first so that the check after the
    // run proves `--queue` put it back.
    sys_set_queued(r, false);
    {
        UniqueFd fd(sys_open(root + "/" + SYSTEMS_FILE));
        ASSERT_TRUE(sys_write(fd.get(), 0, r));
    }
    // A list left from earlier must go, or the mail poll would still have uploads attached.
    write_file(sysdir + "/" + UPLOAD_LIST, "/tmp/gone.zip\r\n");
    Unattended run(root, com1, {"--queue", "1"});
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(run.out(), "System 1 queued for a mail poll.\n");
    EXPECT_EQ(read_file(sysdir + "/" + ID_FILE), "MVPoll v1.03\xE1\r\nJOHN DOE\r\n10\r\nSESAME42\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    // The file holds the password in plain text, so only its owner may read it.
    EXPECT_EQ(fs::status(sysdir + "/" + ID_FILE).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(path_exists(sysdir + "/" + UPLOAD_LIST));
    EXPECT_TRUE(sys_is_queued(record()));
    expect_sound_log();

    // Uses the same output files as the run above, whose output has been checked by now. `--queue`
    // makes no call, so no peer is needed.
    Unattended missing(root, com1, {"--queue", "7"});
    EXPECT_EQ(missing.wait(), 1);
    EXPECT_EQ(missing.err(), "System 7 not found in TRELX.Dat\n");
}

// What ends a run before any call, each with its exit code and its words.
TEST_F(MVPollUnattendedTest, StartUpFailures)
{
    // `arrange` runs just before its case and is not undone. The systems file is therefore still
    // missing in the last case, which expects the configuration message all the same: the
    // configuration is missed first.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<void()> arrange;
        int exitCode;
        std::string said; // in standard output and error together
    } cases[] = {
        {"menus without a terminal", {}, [] {}, 1, "MVPoll needs a terminal for its menus; MVPoll --poll polls without one."},
        {"a port that cannot be opened", {"--poll"}, [] {}, 3,
         "Error opening port COM1 @ 19200N81 [2].\n" + com1 + ": No such file or directory\n"},
        {"no systems file", {"--poll"}, [&] { fs::remove(root + "/" + SYSTEMS_FILE); }, 1,
         "Systems file not found. Create one with the Add command."},
        {"no configuration", {"--poll"}, [&] { fs::remove(root + "/" + POLL_CONFIG_FILE); }, 1, "Can't find MVPoll.Cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        Unattended run(root, com1, c.args);
        EXPECT_EQ(run.wait(30), c.exitCode);
        std::string said = run.out() + run.err();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // No peer is started in this test, so nothing should exist at the port's path; a run that
        // created a plain file there would be caught.
        EXPECT_FALSE(path_exists(com1));
    }
}

} // namespace
