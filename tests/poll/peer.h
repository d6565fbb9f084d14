// The test peer mvboss in the background: the modem and the called system on a pty (or the called
// system answering the network modem on 127.0.0.1, with --tcp), with its log.
#pragma once

#include "platform/keys.h"
#include "poll/xfer.h"
#include "serial/ticks.h"
#include "tests/support/run.h"
#include "tui/tui.h"
#include "zmodem/zmodem.h"
#include "tests/support/testroot.h"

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
