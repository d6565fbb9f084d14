// Transfers end to end: zmtest (the transfer module) against lrzsz's sz and rz, and against itself,
// over a pty bridged by zmline, on a clean and on a noisy line, with aborts from either side.
#include "tests/support/run.h"
#include "tests/support/testroot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A program running in the background; its standard error goes to a file.
struct Child {
    pid_t pid = -1;
    int input = -1; // its standard input, when piped
    std::string errPath;

    std::string err() const { return path_exists(errPath) ? read_file(errPath) : ""; }
    // Its exit status (128 + signal); killed after `timeout_s`.
    int finish(int timeout_s = 120)
    {
        if (input >= 0)
            ::close(input);
        input = -1;
        int status = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (input >= 0)
            ::close(input);
    }
};

std::unique_ptr<Child> spawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                             const std::string& err_path, bool pipe_input = false)
{
    auto c = std::make_unique<Child>();
    c->errPath = err_path;
    int in[2] = {-1, -1};
    if (pipe_input && ::pipe(in) != 0)
        return c;
    c->pid = ::fork();
    if (c->pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(pipe_input ? in[0] : null, 0);
        ::dup2(null, 1);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (pipe_input) {
        ::close(in[0]);
        c->input = in[1];
    }
    return c;
}

// The line: zmline in `cwd` making the pty `dev`, the other side `peer` (a command, or a second pty
// when it starts with "--link2"), with line options first.
std::unique_ptr<Child> start_line(const TempDir& dir, const std::string& cwd, const std::string& dev,
                                  std::vector<std::string> options, const std::vector<std::string>& peer)
{
    options.insert(options.end(), {"--link", dev});
    if (peer.empty() || peer[0] != "--link2")
        options.push_back("--");
    options.insert(options.end(), peer.begin(), peer.end());
    auto line = spawn(bin_path("zmline"), options, cwd, dir / (fs::path(dev).filename().string() + ".line.err"));
    for (int i = 0; i < 500 && !fs::is_symlink(dev); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (peer.size() == 2 && peer[0] == "--link2")
        for (int i = 0; i < 500 && !fs::is_symlink(peer[1]); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return line;
}

RunResult zmtest(const std::string& cwd, std::vector<std::string> args)
{
    return run_program(bin_path("zmtest"), cwd, args, "", {}, 120);
}

std::string random_bytes(std::size_t len, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(len, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

void set_mtime(const std::string& path, std::time_t t)
{
    timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::time_t mtime_of(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtime;
}

int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A batch: one 10 MB file and 200 small ones (an empty one, one of exactly 4096 bytes), with odd
// modification times and one from before 1980.
struct Batch {
    std::vector<std::string> names;
    std::map<std::string, std::string> data;
    std::map<std::string, std::time_t> times;
};

Batch make_batch(const std::string& dir, std::size_t big_len, int n_small)
{
    Batch b;
    fs::create_directories(dir);
    std::mt19937 rng(7);
    auto add = [&](const std::string& name, std::string bytes, std::time_t t) {
        write_file(dir + "/" + name, bytes);
        set_mtime(dir + "/" + name, t);
        b.names.push_back(name);
        b.data[name] = std::move(bytes);
        b.times[name] = t;
    };
    add("Big.Bin", random_bytes(big_len, 1), 1700000001);
    for (int i = 0; i < n_small; ++i) {
        std::size_t len = i == 0 ? 0 : i == 1 ? 4096 : rng() % 3000 + 1;
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.dat", i);
        add(name, random_bytes(len, 100 + static_cast<unsigned>(i)), i == 2 ? 86400 * 365 : 1600000000 + 2 * i + 1);
    }
    return b;
}

// What a sent time becomes: 2-second steps, nothing before 1 January 1980 (TZ is UTC in tests).
std::time_t dos_time(std::time_t t) { return std::max<std::time_t>(t & ~1, 315532800); }

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class Transfer : public ::testing::Test {
protected:
    TempDir dir;
    std::string src = dir / "src", rcv = dir / "rcv", dev = dir / "com", dev2 = dir / "com2";
    void SetUp() override
    {
        fs::create_directories(rcv);
        fs::create_directories(src);
    }

    void expect_received(const Batch& b, bool upper_names)
    {
        EXPECT_EQ(list_dir(rcv).size(), b.names.size());
        for (const std::string& name : b.names) {
            std::string got = rcv + "/" + (upper_names ? upper(name) : lower(name));
            ASSERT_TRUE(path_exists(got)) << got;
            EXPECT_TRUE(read_file(got) == b.data.at(name)) << got << " differs";
            EXPECT_EQ(mtime_of(got), dos_time(b.times.at(name))) << got;
        }
    }
};

TEST_F(Transfer, OurSenderToRz)
{
    Batch b = make_batch(src, 10 << 20, 200);
    auto line = start_line(dir, rcv, dev, {}, {"rz", "-q"});
    RunResult r = zmtest(src, {"send", dev, "Big.Bin", "f*.dat"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(line->finish(), 0) << line->err();
    expect_received(b, false);
}

TEST_F(Transfer, SzToOurReceiver)
{
    Batch b = make_batch(src, 10 << 20, 200);
    std::vector<std::string> sz{"sz", "-q"};
    sz.insert(sz.end(), b.names.begin(), b.names.end());
    auto line = start_line(dir, src, dev, {}, sz);
    RunResult r = zmtest(dir.path(), {"receive", dev, rcv});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(line->finish(), 0) << line->err();
    expect_received(b, true);
    EXPECT_EQ(count_of(r.err, "end 11 "), 201) << "every file completed with ZEOF";
}

// Each policy against the same existing entries: a shorter file, one of equal length, a name
// without extension whose first numbered name is taken, a read-only file and a directory.
TEST_F(Transfer, ExistingFilePolicies)
{
    const std::map<std::string, std::string> sent = {
        {"a.txt", "new content A"}, {"b.txt", "new B"}, {"c", "ccc"}, {"ro.txt", "new RO"}, {"dir.txt", "new DIR"}};
    for (const auto& [name, bytes] : sent)
        write_file(src + "/" + name, bytes);
    struct Case {
        int policy;
        std::map<std::string, std::string> after; // every file of the receive directory
    } cases[] = {
        {0, {{"A.TXT", "old"}, {"B.TXT", "old B"}, {"C", "x"}, {"C.001", "y"}, {"RO.TXT", "ro"}}},
        {1, {{"A.TXT", "old content A"}, {"B.TXT", "old B"}, {"C", "xcc"}, {"C.001", "y"}, {"RO.TXT", "ro"}}},
        {2,
         {{"A.TXT", "old"}, {"B.TXT", "old B"}, {"C", "x"}, {"C.001", "y"}, {"RO.TXT", "ro"}, {"A.TX1", "new content A"},
          {"B.TX1", "new B"}, {"C.002", "ccc"}, {"RO.TX1", "new RO"}, {"DIR.TX1", "new DIR"}}},
        {3, {{"A.TXT", "new content A"}, {"B.TXT", "new B"}, {"C", "ccc"}, {"C.001", "y"}, {"RO.TXT", "ro"}}},
    };
    for (const Case& c : cases) {
        fs::remove_all(rcv);
        fs::create_directories(rcv + "/DIR.TXT");
        for (const auto& [name, bytes] : std::map<std::string, std::string>{
                 {"A.TXT", "old"}, {"B.TXT", "old B"}, {"C", "x"}, {"C.001", "y"}, {"RO.TXT", "ro"}})
            write_file(rcv + "/" + name, bytes);
        fs::permissions(rcv + "/RO.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

        auto line = start_line(dir, src, dev, {}, {"sz", "-q", "a.txt", "b.txt", "c", "ro.txt", "dir.txt"});
        RunResult r = zmtest(dir.path(), {"--policy", std::to_string(c.policy), "receive", dev, rcv});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(line->finish(), 0) << line->err();
        std::map<std::string, std::string> after;
        for (const std::string& name : list_dir(rcv))
            if (fs::is_regular_file(rcv + "/" + name))
                after[name] = read_file(rcv + "/" + name);
        EXPECT_EQ(after, c.after) << "policy " << c.policy;
        EXPECT_TRUE(fs::is_directory(rcv + "/DIR.TXT"));
    }
}

TEST_F(Transfer, AReceiverBufferOf512GetsZcrcwAfterEveryBlock)
{
    write_file(src + "/data.bin", random_bytes(20000, 3));
    auto line = start_line(dir, dir.path(), dev, {}, {"--link2", dev2});
    auto receiver = spawn(bin_path("zmtest"), {"--rxbuf", "512", "--verbose", "receive", dev2, rcv}, dir.path(),
                          dir / "receiver.err");
    RunResult r = zmtest(src, {"--verbose", "send", dev, "data.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(receiver->finish(), 0) << receiver->err();
    line->finish();
    EXPECT_EQ(read_file(rcv + "/DATA.BIN"), read_file(src + "/data.bin"));
    std::string err = receiver->err();
    EXPECT_EQ(count_of(err, "frame k "), 39) << err;
    EXPECT_EQ(count_of(err, "frame "), 40) << "39 full blocks with ZCRCW, the last short one with ZCRCE";
    EXPECT_NE(r.err.find("block 512"), std::string::npos) << r.err;

    // sz honours the buffer too: the data arrives in blocks the receiver can take.
    fs::remove(rcv + "/DATA.BIN");
    line = start_line(dir, src, dev, {}, {"sz", "-q", "data.bin"});
    r = zmtest(dir.path(), {"--rxbuf", "512", "--verbose", "receive", dev, rcv});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(line->finish(), 0);
    EXPECT_EQ(read_file(rcv + "/DATA.BIN"), read_file(src + "/data.bin"));
}

// A reader that stops for a second every 100 KB: the pty and our transmit ring fill up, and our
// sender waits for room instead of dropping blocks, at the default rate and at the fastest one
// the port takes (where the low-water mark would otherwise exceed the ring). rz never sees a
// damaged subpacket, so it never asks for a block again.
TEST_F(Transfer, ASlowReaderLosesNoByteOnTheWay)
{
    std::string data = random_bytes(300000, 21);
    write_file(src + "/slow.bin", data);
    for (const char* rate : {"115200", "921600"}) {
        fs::remove_all(rcv);
        fs::create_directories(rcv);
        auto line = start_line(dir, rcv, dev, {"--pause-every", "100000"}, {"rz", "-vv"});
        RunResult r = zmtest(src, {"--rate", rate, "send", dev, "slow.bin"});
        EXPECT_EQ(r.exitCode, 0) << rate << r.err;
        EXPECT_EQ(line->finish(), 0) << rate;
        EXPECT_TRUE(read_file(rcv + "/slow.bin") == data) << rate;
        std::string log = line->err();
        EXPECT_NE(log.find("Transfer complete"), std::string::npos) << rate << log;
        for (const char* trouble : {"Bad CRC", "Retry", "ZRPOS", "Garbled", "rror"})
            EXPECT_EQ(log.find(trouble), std::string::npos) << rate << ": " << trouble << " in\n" << log;
        EXPECT_NE(r.err.find("errors 0 "), std::string::npos) << rate << r.err;
    }
}

// Escape-all mode against lrzsz's own (-e): every control byte travels escaped, CR and CR|0x80
// included, since the other side drops raw ones. A file thick with CR, 0x8D and '@' arrives whole
// both ways.
TEST_F(Transfer, EscapingAllControlBytesWithLrzsz)
{
    std::mt19937 rng(31);
    const char thick[] = {'\r', '\x8d', '@', '\xc0', '\n', '\x11', '\x93', '\x18'};
    std::string data(200000, '\0');
    for (char& c : data)
        c = rng() % 2 ? thick[rng() % sizeof thick] : static_cast<char>(rng());
    write_file(src + "/cr.bin", data);

    auto line = start_line(dir, rcv, dev, {}, {"rz", "-e", "-vv"});
    RunResult r = zmtest(src, {"send", dev, "cr.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(line->finish(), 0);
    EXPECT_TRUE(read_file(rcv + "/cr.bin") == data);
    EXPECT_EQ(line->err().find("Bad CRC"), std::string::npos) << line->err();
    EXPECT_NE(r.err.find("errors 0 block 1024"), std::string::npos) << r.err;

    fs::remove_all(rcv);
    fs::create_directories(rcv);
    line = start_line(dir, src, dev, {}, {"sz", "-e", "-q", "cr.bin"});
    r = zmtest(dir.path(), {"--escape-all", "receive", dev, rcv});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(line->finish(), 0);
    EXPECT_TRUE(read_file(rcv + "/CR.BIN") == data);
    EXPECT_NE(r.err.find("errors 0 "), std::string::npos) << r.err;
}

// A relay that flips and drops bytes: the transfer recovers with ZRPOS and ends byte-identical.
TEST_F(Transfer, ANoisyLineStillDeliversEveryByte)
{
    std::string data = random_bytes(1 << 20, 11);
    write_file(src + "/noisy.bin", data);
    const std::vector<std::string> noise = {"--seed", "5", "--flip", "30", "--drop", "15", "--quiet-for", "2000"};
    auto line = start_line(dir, rcv, dev, noise, {"rz", "-q"});
    RunResult r = zmtest(src, {"send", dev, "noisy.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    line->finish();
    EXPECT_TRUE(read_file(rcv + "/noisy.bin") == data);

    fs::remove_all(rcv); // a name in another case would be taken for the same file
    fs::create_directories(rcv);
    line = start_line(dir, src, dev, noise, {"sz", "-q", "noisy.bin"});
    r = zmtest(dir.path(), {"receive", dev, rcv});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    line->finish();
    EXPECT_TRUE(read_file(rcv + "/NOISY.BIN") == data);
    EXPECT_GT(count_of(r.err, "error "), 0) << "the line was noisy";

    // Our two ends on a line bad enough that resent blocks fail again (the sender then sends
    // smaller blocks; see the framing tests for the halving itself).
    std::string quarter = data.substr(0, 256 << 10);
    write_file(src + "/quarter.bin", quarter);
    const std::vector<std::string> heavy = {"--seed", "9", "--flip", "150", "--quiet-for", "2000"};
    line = start_line(dir, dir.path(), dev, heavy, {"--link2", dev2});
    auto receiver = spawn(bin_path("zmtest"), {"receive", dev2, rcv}, dir.path(), dir / "receiver.err");
    r = zmtest(src, {"send", dev, "quarter.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(receiver->finish(), 0) << receiver->err();
    line->finish();
    EXPECT_TRUE(read_file(rcv + "/QUARTER.BIN") == quarter);
}

// Esc, a hang-up and a cancel from the other side, in both directions.
TEST_F(Transfer, AbortsEndWithTheirCodes)
{
    write_file(src + "/long.bin", random_bytes(4 << 20, 12));
    enum How { ESC, HANGUP, CANCEL };
    struct Case {
        bool sending;
        How how;
        int exitCode;
    } cases[] = {
        {true, ESC, 1}, {false, ESC, 1}, {true, HANGUP, 3}, {false, HANGUP, 3}, {true, CANCEL, 2}, {false, CANCEL, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options;
        if (c.how == HANGUP)
            options = {"--hangup-after", "300000"};
        if (c.how == CANCEL)
            options = {"--cancel-after", "300000"};
        std::vector<std::string> peer =
            c.sending ? std::vector<std::string>{"rz", "-q"} : std::vector<std::string>{"sz", "-q", "long.bin"};
        fs::remove_all(rcv);
        fs::create_directories(rcv);
        auto line = start_line(dir, c.sending ? rcv : src, dev, options, peer);
        std::vector<std::string> args =
            c.sending ? std::vector<std::string>{"send", dev, "long.bin"} : std::vector<std::string>{"receive", dev, rcv};
        auto ours = spawn(bin_path("zmtest"), args, c.sending ? src : dir.path(), dir / "ours.err", true);
        if (c.how == ESC) {
            for (int i = 0; i < 1000 && ours->err().find("start") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(::write(ours->input, "\x1b", 1), 1);
        }
        EXPECT_EQ(ours->finish(), c.exitCode) << ours->err();
        int peer_status = line->finish();
        if (c.how == ESC) {
            EXPECT_NE(peer_status, 0) << "the peer saw the cancel";
        }
    }
}

// A received name with folders lands inside the receive directory, or is refused.
TEST_F(Transfer, ReceivedPathsStayInsideTheReceiveDirectory)
{
    fs::create_directories(src + "/a");
    write_file(dir / "up.txt", "up");
    write_file(dir / "b.txt", "b");
    write_file(dir / "abs.txt", "abs");
    const std::vector<std::string> names = {"../up.txt", "a/../../b.txt", dir / "abs.txt"};
    for (bool receiver_keeps : {false, true}) {
        fs::remove_all(rcv);
        fs::create_directories(rcv);
        auto line = start_line(dir, dir.path(), dev, {}, {"--link2", dev2});
        std::vector<std::string> rargs{"receive", dev2, rcv};
        if (receiver_keeps)
            rargs.insert(rargs.begin(), "--keep-path");
        auto receiver = spawn(bin_path("zmtest"), rargs, dir.path(), dir / "receiver.err");
        std::vector<std::string> sargs{"--keep-path", "send", dev};
        sargs.insert(sargs.end(), names.begin(), names.end());
        RunResult r = zmtest(src, sargs);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(receiver->finish(), 0) << receiver->err();
        line->finish();
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(rcv))
            if (e.is_regular_file())
                found.push_back(fs::relative(e.path(), rcv).string());
        std::sort(found.begin(), found.end());
        std::string abs_kept = upper(fs::path(dir.path()).relative_path().string()) + "/ABS.TXT";
        std::vector<std::string> expected{"ABS.TXT", "B.TXT", "UP.TXT"};
        if (receiver_keeps)
            expected = {abs_kept}; // names with ".." are skipped
        EXPECT_EQ(found, expected);
        std::vector<std::string> top = list_dir(dir.path());
        for (const std::string& name : top)
            EXPECT_TRUE(!fs::is_regular_file(dir / name) || name == "up.txt" || name == "b.txt" || name == "abs.txt" ||
                        name.ends_with(".err"))
                << "written outside: " << name;
    }
}

} // namespace
