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

private:
    std::string tmux() const;
    std::string socket_;
};

// Row `r` (from 1) of a captured screen.
std::string screen_row(const std::string& screen, int r);
// A text quoted for the shell.
std::string shell_quote(const std::string& s);
