// Test support: a real 80x25 terminal. A tmux server of its own runs one command; keys are sent by
// their tmux names ("Down", "F2", "BSpace", "DC", "Escape") or as literal text, and the screen is
// captured as UTF-8 text.
#pragma once

#include <string>

class Tmux {
public:
    explicit Tmux(const std::string& command);
    ~Tmux();
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // Whether tmux is installed (tests skip without it).
    static bool available();
    // Sends tmux key names, separated by blanks.
    void keys(const std::string& names);
    // Sends a text as it is.
    void literal(const std::string& text);
    std::string screen();
    // Everything the terminal showed, its scrolled-off lines too, with wrapped lines joined again.
    std::string history();
    // A tmux format read on the pane ("#{mouse_any_flag} #{alternate_on} #{cursor_flag}"): the
    // terminal modes the program left set.
    std::string pane(const std::string& format);
    // Waits up to `timeout_s` seconds for the screen to hold (or, with `present` false, to lose) a
    // text; returns the screen, and adds a test failure with it when the wait ran out.
    std::string wait_for(const std::string& text, bool present = true, int timeout_s = 15);
    bool running();
    // Waits up to 10 s for the program to end; whether it did.
    bool ended();
    void resize(int cols, int rows);
    // The process id of the command (of what it exec'd), or 0.
    int pid();
    // Closes the terminal under the command, as a closed terminal window does: the server goes and
    // with it the terminal's master side.
    void close();

private:
    std::string tmux() const;
    std::string socket_;
};

// Waits up to `timeout_s` seconds for process `pid` to end (a zombie nobody reaps has ended); whether
// it did. One still running afterwards is killed, so no test leaves it behind.
bool process_ends(int pid, int timeout_s);

// Row `r` (from 1) of a captured screen.
std::string screen_row(const std::string& screen, int r);
// A text quoted for the shell.
std::string shell_quote(const std::string& s);
