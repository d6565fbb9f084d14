// The tmux terminal of the end-to-end tests of the full-screen programs: one private server per
// object (its socket named by the process and a counter), killed with everything in it at the end.
#include "tests/support/tmux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

// Drives a full-screen program by running tmux commands through the shell and collecting what they
// print. Every command line starts with tmux(), which names the object's own server socket, so
// sessions all called mv do not collide. The program draws in its own time, so tests send keys and
// then poll the screen with wait_for().
std::string shell(const std::string& cmd)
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

int servers = 0;

} // namespace

// A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Tmux::Tmux(const std::string& command)
    : socket_("mvmsg-test-" + std::to_string(::getpid()) + "-" + std::to_string(++servers))
{
    shell(tmux() + " new-session -d -x 80 -y 25 -s mv " + shell_quote(command));
}

Tmux::~Tmux() { shell(tmux() + " kill-server 2>/dev/null"); }

bool Tmux::available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// The names go to the shell unquoted, so "Down Enter" sends two keys; literal() would type those
// letters.
void Tmux::keys(const std::string& names) { shell(tmux() + " send-keys -t mv " + names); }

void Tmux::literal(const std::string& text) { shell(tmux() + " send-keys -t mv -l " + shell_quote(text)); }

std::string Tmux::screen() { return shell(tmux() + " capture-pane -p -t mv"); }

std::string Tmux::pane(const std::string& format)
{
    std::string v = shell(tmux() + " display-message -p -t mv " + shell_quote(format));
    while (!v.empty() && v.back() == '\n')
        v.pop_back();
    return v;
}

// Looks about 20 times a second, so a limit of 5 allows 100 looks. Running out records a test
// failure without stopping the test and returns the last screen.
std::string Tmux::wait_for(const std::string& text, bool present, int timeout_s)
{
    std::string s;
    for (int i = 0; i < timeout_s * 20; ++i) {
        s = screen();
        if ((s.find(text) != std::string::npos) == present)
            return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "waited for \"" << text << "\" to " << (present ? "show" : "go") << " on:\n" << s;
    return s;
}

bool Tmux::running() { return std::system((tmux() + " has-session -t mv 2>/dev/null").c_str()) == 0; }

bool Tmux::ended()
{
    // Allows 200 waits of 50 ms, about 10 seconds.
    for (int i = 0; i < 200 && running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !running();
}

void Tmux::resize(int cols, int rows)
{
    shell(tmux() + " resize-window -t mv -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

std::string Tmux::tmux() const { return "tmux -L " + socket_ + " -f /dev/null"; }

// Rows count from 1: in "ab\ncd\n", row 2 starts at offset 3 and gives "cd".
std::string screen_row(const std::string& screen, int r)
{
    std::size_t at = 0;
    for (int i = 1; i < r && at != std::string::npos; ++i)
        at = screen.find('\n', at) + 1;
    return screen.substr(at, screen.find('\n', at) - at);
}
