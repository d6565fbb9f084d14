// The test peer mvboss in the background: the modem and the called system on a pty (or the called
// system answering the network modem on 127.0.0.1, with --tcp), with its log.
#pragma once

#include "platform/keys.h"
#include "platform/fileio.h"
#include "poll/records.h"
#include "poll/xfer.h"
#include "serial/ticks.h"
#include "tests/support/run.h"
#include "tui/tui.h"
#include "zmodem/zmodem.h"
#include "tests/support/testroot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class Peer {
public:
    // Starts mvboss with its pty at `link` (with --tcp, its address in the file `link`), its log in
    // `log`, and further options.
    Peer(const std::string& link, const std::string& log, const std::vector<std::string>& options)
        : link_(link), log_(log)
    {
        std::vector<std::string> args{bin_path("mvboss"), "--link", link, "--log", log};
        args.insert(args.end(), options.begin(), options.end());
        std::filesystem::create_directories(log);
        std::filesystem::remove(link);
        pid_ = ::fork();
        if (pid_ == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        for (int i = 0; i < 500 && !std::filesystem::exists(std::filesystem::symlink_status(link)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Peer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // With --tcp: "127.0.0.1:PORT", where it answers calls.
    std::string address() const
    {
        std::string a = read_file(link_);
        return a.substr(0, a.find('\n'));
    }
    std::string log() const { return path_exists(log_ + "/peer.log") ? read_file(log_ + "/peer.log") : ""; }
    // Waits up to `timeout_s` for the log to hold a text.
    bool wait_log(const std::string& text, int timeout_s = 30) const
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        while (log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // Waits for the peer to end (the port was closed); false after `timeout_s`.
    bool wait_end(int timeout_s = 10)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        return true;
    }

private:
    std::string link_;
    std::string log_;
    pid_t pid_ = -1;
};

// The poller's side of a test call
// The settings every test call is made with: 19200 at most, three seconds for the modem's answer,
// one second between tries, the user JOHN DOE.
inline PollConfig test_poll_config()
{
    PollConfig cfg = poll_config_defaults();
    cfg.maxRate = 19200;
    cfg.modemTimeout = 3;
    cfg.callTryDelay = 1;
    text_put(cfg.userName, "JOHN DOE");
    return cfg;
}

// The boss as system 1, "The Boss", queued.
inline SystemRecord test_boss(const std::string& phone, const std::string& password, int point, std::int32_t rate)
{
    SystemRecord boss = sys_deleted_record(1);
    boss.deleted = 0;
    text_put(boss.systemName, "The Boss");
    text_put(boss.phoneNumber, phone);
    text_put(boss.password, password);
    boss.pointNumber = static_cast<std::int16_t>(point);
    boss.baudRate = rate;
    sys_set_queued(boss, true);
    return boss;
}

// A poller's root on disk: MVPoll.Cfg, TRELX.Dat holding `boss` alone, and the boss's directories.
inline void write_poll_root(const std::string& root, const PollConfig& cfg, const SystemRecord& boss)
{
    std::filesystem::create_directories(root);
    ASSERT_TRUE(poll_config_write(root + "/" + POLL_CONFIG_FILE, cfg));
    UniqueFd fd(sys_open(root + "/" + SYSTEMS_FILE, true));
    ASSERT_TRUE(sys_write(fd.get(), 0, boss));
    sys_make_dirs(root, boss.systemNumber);
}

// Fresh state for an in-process session: no keys, no windows, a new transfer context with the
// poller's status window, and the tick timer installed anew.
inline void reset_session_modules()
{
    input_reset();
    input_tk_reset();
    win_reset();
    zm_reset();
    xfer_install();
    tick_reset();
    (void)tick_hook_install();
}
