// The text console of the console programs (MVToss, MVReIdx, MVLink, MVPack, MVConfig's start).
// Platform layer: writes terminal control sequences only when standard output is a terminal, so
// output captured by a test or a pipe holds exactly the program's own text.
#include "platform/console.h"

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

void put_control(const char* seq)
{
    if (!::isatty(STDOUT_FILENO))
        return;
    std::fflush(stdout);
    std::fputs(seq, stdout);
    std::fflush(stdout);
}

} // namespace

void con_cursor_hide() { put_control("\x1b[?25l"); }
void con_cursor_show() { put_control("\x1b[?25h"); }

int con_getche()
{
    std::fflush(stdout);
    termios saved{};
    bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    unsigned char c = 0;
    ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (tty)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (got != 1)
        return EOF;
    std::fputc(c, stdout);
    std::fflush(stdout);
    return c;
}

std::string con_shown_name(std::string_view name)
{
    std::string shown(name);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return shown;
}
