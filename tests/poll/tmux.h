// The real MVPoll in a real 80x25 terminal: a tmux server of its own per test, the keys a terminal
// sends, the screen captured, and the program's exit status shown when it ends.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

inline std::string shell_output(const std::string& cmd)
{
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

class Tmux {
public:
    // Runs `command` in the shell; when it ends, "EXIT=<status>" stays on the screen.
    explicit Tmux(const std::string& command)
        : socket_("mvpoll-test-" + std::to_string(::getpid()) + "-" + std::to_string(next_id()))
    {
        std::string line = command + "; echo EXIT=$?; sleep 600";
        shell_output(tmux() + " new-session -d -x 80 -y 25 -s mv " + quote(line));
    }
    ~Tmux() { shell_output(tmux() + " kill-server 2>/dev/null"); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // tmux key names ("Enter", "F2", "Escape", "Tab", "DC") or literal words.
    void keys(const std::string& names) { shell_output(tmux() + " send-keys -t mv " + names); }
    // Literal text.
    void type(const std::string& text) { shell_output(tmux() + " send-keys -l -t mv " + quote(text)); }
    std::string screen() { return shell_output(tmux() + " capture-pane -p -t mv"); }
    // Waits for the screen to hold a text; returns the screen.
    std::string wait_for(const std::string& text, int timeout_s = 15)
    {
        std::string s;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        while (std::chrono::steady_clock::now() < until) {
            s = screen();
            if (s.find(text) != std::string::npos)
                return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "waited for \"" << text << "\" on:\n" << s;
        return s;
    }
    // Waits for a text to leave the screen.
    void wait_gone(const std::string& text, int timeout_s = 15)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        while (screen().find(text) != std::string::npos) {
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "\"" << text << "\" stayed on:\n" << screen();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

private:
    static int next_id()
    {
        static std::atomic<int> id{0};
        return ++id;
    }
    std::string tmux() const { return "tmux -L " + socket_ + " -f /dev/null"; }
    static std::string quote(const std::string& s)
    {
        std::string q = "'";
        for (char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }
    std::string socket_;
};

// Row r (1-based) of a captured screen.
inline std::string screen_row(const std::string& screen, int r)
{
    std::size_t at = 0;
    for (int i = 1; i < r && at != std::string::npos; ++i)
        at = screen.find('\n', at) + 1;
    return at == std::string::npos ? "" : screen.substr(at, screen.find('\n', at) - at);
}
