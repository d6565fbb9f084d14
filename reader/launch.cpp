// MVRead's launcher: the one way the reader starts another program (the shell key F2 and the editor).
// Reader layer, on platform/shell.h for the process and platform/render.h for the terminal: the
// terminal is given to the child in its normal modes and taken back with every cell repainted from
// the screen memory, so the reader comes back exactly as it was. Nothing is swapped: memory is no
// concern here, so no swap file is written. The launcher's texts go to the screen memory and, while
// the terminal is the child's, to standard output, where the user and the child see them.
#include "reader/launch.h"

#include "platform/render.h"
#include "platform/shell.h"
#include "reader/textwin.h"

#include <cerrno>
#include <cstdio>

namespace {

constexpr char SHELL_NOTICE[] = "\n** Type EXIT to return to MVRead **\n";

// Why a start failed: the DOS error code of the reason and the line that explains it.
struct StartError {
    int err;      // errno of the failed start
    int dosCode;  // the code DOS gave for the same reason
    const char* line;
};
constexpr StartError START_ERRORS[] = {
    {.err = ENOENT, .dosCode = 2, .line = "Program file not found.\n"},
    {.err = EACCES, .dosCode = 5, .line = "Access to program file denied.\n"},
    {.err = ENOMEM, .dosCode = 8, .line = "Insufficient memory to run program.\n"},
    {.err = E2BIG, .dosCode = 10, .line = "Bad environment.\n"},
    {.err = ENOEXEC, .dosCode = 11, .line = "Bad format.\n"},
};

// Writes the launcher's own text.
void say(const std::string& text)
{
    tw_print(text);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void report_start_error(int err)
{
    char buf[128];
    for (const StartError& e : START_ERRORS) {
        if (e.err != err)
            continue;
        std::snprintf(buf, sizeof buf, "DOS EXEC call failed.  Error is %d: ", e.dosCode);
        say(std::string(buf) + e.line);
        return;
    }
    std::snprintf(buf, sizeof buf,
                  "DOS EXEC call failed.  Error is %d: Unexpected error code #%d (decimal).\n"
                  "Consult DOS technical reference manual.\n",
                  err, err);
    say(buf);
}

} // namespace

void launch_run(const std::string& command)
{
    tw_full_screen();
    tw_attr(ATTR_NORMAL);
    tw_clrscr();
    render_suspend();
    render_clear_suspended();
    say("No XMS driver detected.\n");
    say("No EMS 4.0 driver detected.\n");
    if (command.empty())
        say(SHELL_NOTICE);
    tw_cursor_show();
    int err = 0;
    int status = shell_run_interactive(command, &err);
    tw_cursor_hide();
    if (status < 0 && err != 0)
        report_start_error(err);
    render_resume();
}
