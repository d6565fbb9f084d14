// MVPoll: calls the boss systems queued in TRELX.Dat and moves the mail by ZMODEM.
// Program layer: the command line, start-up (the current directory as the root, MVPoll.Cfg, the log,
// the port, the tick timer, the screen), the main menu or the unattended poll, and the end that
// undoes the start-up in reverse order. Exit codes: 0 normal, 1 configuration file declined (or,
// unattended, missing; or no terminal for the menus), 2 it cannot be created (unattended: a system
// stays queued), 3 the port cannot be opened, 64 an argument error, 128 + n after stop signal n.
// A stop signal never ends the program in the middle of a call: the call ends as Esc ends it, its
// record is written, and the terminal is given back as at Exit.
#include "poll/idfile.h"
#include "poll/menus.h"
#include "poll/poller.h"
#include "poll/xfer.h"

#include "common/cli.h"
#include "common/runlog.h"
#include "platform/console.h"
#include "platform/dosdir.h"
#include "platform/keys.h"
#include "platform/render.h"
#include "platform/stops.h"
#include "serial/ticks.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr char PROGRAM[] = "MVPoll";
constexpr int DEFAULT_TRIES = 10;
constexpr int STOPPED_BASE = 128; // exit code 128 + n after stop signal n

constexpr CliOption OPTIONS[] = {
    {.name = "--poll", .value = nullptr, .help = "poll the queued systems at once, without the menus, then end"},
    {.name = "--tries", .value = "N", .help = "with --poll: call each system at most N times (default 10)"},
    {.name = "--at", .value = "HH:MM", .help = "with --poll: wait until this time of day first"},
    {.name = "--queue", .value = "N", .help = "queue system N for a mail poll (no requests, no uploads)"},
};

// What the command line asks for; the menus when it asks for nothing.
struct Request {
    bool poll = false;
    int tries = DEFAULT_TRIES;
    std::string at; // "HH:MM", empty for at once
    std::vector<int> queue;
    bool unattended() const { return poll || !queue.empty(); }
};

// A whole number from `low` to `high` written in decimal digits only; -1 otherwise.
int whole_number(const std::string& text, int low, int high)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    int n = std::atoi(text.c_str());
    return n >= low && n <= high ? n : -1;
}

Request read_request(const std::vector<CliArg>& args)
{
    Request r;
    bool limits = false;
    for (const CliArg& a : args) {
        if (a.name == "--poll") {
            r.poll = true;
        } else if (a.name == "--tries") {
            limits = true;
            r.tries = whole_number(a.value, 1, 9999);
            if (r.tries < 0)
                cli_usage_error(PROGRAM, "--tries needs a number from 1 to 9999, not \"" + a.value + "\"", OPTIONS);
        } else if (a.name == "--at") {
            limits = true;
            const std::string& v = a.value;
            bool ok = v.size() == 5 && v[2] == ':' && whole_number(v.substr(0, 2), 0, 23) >= 0 &&
                      whole_number(v.substr(3), 0, 59) >= 0;
            if (!ok)
                cli_usage_error(PROGRAM, "--at needs a time of day HH:MM, not \"" + v + "\"", OPTIONS);
            r.at = v;
        } else if (a.name == "--queue") {
            int n = whole_number(a.value, 1, MAX_SYSTEMS);
            if (n < 0)
                cli_usage_error(PROGRAM, "--queue needs a system number from 1 to 200, not \"" + a.value + "\"",
                                OPTIONS);
            r.queue.push_back(n);
        }
    }
    if (limits && !r.poll)
        cli_usage_error(PROGRAM, "--tries and --at go with --poll", OPTIONS);
    return r;
}

// What the end of the run must undo, for an end by a stop signal as for a normal one.
struct RunState {
    bool screen = false; // the terminal is taken for the full screen
};
RunState g_run;

// The screen back to the terminal as it was: mouse reporting off, the normal screen, the cursor.
void leave_screen()
{
    screen_clear(' ', 0x07);
    cursor_show();
    if (!g_run.screen)
        return;
    render_update();
    render_close();
    g_run.screen = false;
    // The console line "Using port n" is back with the cursor on it: what follows (the shell's
    // prompt, "Configuration data saved.") starts on a line of its own.
    std::fputs("\n", stdout);
}

// A code page 437 text on the console as UTF-8.
void print_cp437(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        utf8_append(out, cp437_to_unicode(c));
    std::fputs(out.c_str(), stdout);
}

// What the console is told after the screen: received files saved under another name.
void print_notes()
{
    for (const std::string& note : xfer_notes())
        print_cp437(note + "\n");
}

// The machine as it was found: the root current, the tick timer removed, the port closed.
void release_machine()
{
    Poller& p = poller();
    (void)::chdir(p.root.c_str());
    (void)tick_hook_remove();
    port_close(p.port);
}

// The end after a stop signal: the terminal given back, the port closed, the configuration left as
// it is on disk. A call in progress has already ended as Esc ends it, its record written.
[[noreturn]] void end_stopped()
{
    int sig = stop_caught();
    leave_screen();
    print_notes();
    release_machine();
    const char* abbrev = sigabbrev_np(sig);
    runlog_printf("MVPoll stopped by SIG%s", abbrev ? abbrev : "?");
    runlog_close();
    std::fflush(stdout);
    std::exit(STOPPED_BASE + sig);
}

// The idle hook of every key wait: a stop signal ends the program there.
void end_if_stopped()
{
    if (stop_caught() != 0)
        end_stopped();
}

// The reason a port did not open, for the line after "Error opening port ...".
std::string port_failure(int number, int code, int err)
{
    std::string device = port_device_name(number);
    if (device.empty())
        return "COM" + std::to_string(number) + ": no such port; the ports are 1 to 4";
    if (code == PORT_ERR_LINE && err == 0)
        return device + ": the line settings cannot be set";
    return device + ": " + std::strerror(err != 0 ? err : EIO);
}

constexpr WindowDesc BACKGROUND = {.col = 0, .row = 1, .cols = 80, .rows = 23, .fill = make_cell(0xB0, 0x07),
                                   .border = BORDER_SINGLE, .borderFg = 7, .borderBg = 0};

// The root directory: the directory current at start, where MVPoll.Cfg, TRELX.Dat and the
// per-system directories lie (an installed program's own directory is no root).
std::string current_directory()
{
    char full[PATH_MAX];
    return ::getcwd(full, sizeof full) != nullptr ? std::string(full) : std::string(".");
}


bool have_terminal() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

void report_no_terminal()
{
    std::fputs("\nMVPoll needs a terminal for its menus; MVPoll --poll polls without one.\n", stderr);
}

// Step 2 of the start-up: the configuration, created through the form when missing. 0 to go on,
// else the exit code.
int load_config(const std::string& cfg_path)
{
    Poller& p = poller();
    if (poll_config_read(cfg_path, p.cfg))
        return 0;
    if (p.unattended) {
        std::fputs("\nCan't find MVPoll.Cfg\n", stderr);
        return POLL_EXIT_NO_FILE;
    }
    std::fputs("\nCan't find MVPoll.Cfg\n", stdout);
    std::fputs("\nMVPoll.Cfg must be in the current directory, and this must be\n", stdout);
    std::fputs("the MVMsg root directory.\n", stdout);
    std::fputs("\nCreate configuration file? ", stdout);
    int key = con_getche();
    if (key != 'y' && key != 'Y') {
        std::fputs("\n", stdout);
        return 1;
    }
    if (!have_terminal()) {
        std::fputs("\n", stdout);
        report_no_terminal();
        return 1;
    }
    p.cfg = poll_config_defaults();
    if (!poll_config_write(cfg_path, p.cfg)) {
        std::printf("\nCan't create %s", cfg_path.c_str());
        return 2;
    }
    bool screen = render_open();
    screen_clear(0xB0, 0x07);
    try {
        config_form();
    } catch (const TerminalGone&) {
        // The record stays as created.
    }
    if (screen)
        render_close();
    (void)poll_config_write(cfg_path, p.cfg);
    return 0;
}

// The bars at the top and the bottom of the screen.
void draw_bars()
{
    std::string title = std::string(20, ' ') + "Marvolin TRELX Polling Program - v1.03\xE1" + std::string(21, ' ');
    std::string status = "  Marvolin TRELX Polling Program";
    status.resize(SCREEN_COLS, ' ');
    for (int col = 0; col < SCREEN_COLS; ++col) {
        scr_put(col, 0, make_cell(static_cast<std::uint8_t>(title[static_cast<std::size_t>(col)]), 0x70));
        scr_put(col, SCREEN_ROWS - 1, make_cell(static_cast<std::uint8_t>(status[static_cast<std::size_t>(col)]), 0x70));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const Request req = read_request(cli_standard_options(argc, argv, PROGRAM, "v1.03", OPTIONS));
    stops_catch();
    set_idle_hook(end_if_stopped, 50);
    poller_reset();
    Poller& p = poller();
    p.root = current_directory();
    p.unattended = req.unattended();
    const std::string cfg_path = p.root + "/" + POLL_CONFIG_FILE;
    if (int code = load_config(cfg_path); code != 0)
        return code;
    if (!p.unattended && !have_terminal()) {
        report_no_terminal();
        return 1;
    }
    if (!runlog_open(p.root + "/" + POLL_LOG_FILE) && p.unattended)
        std::fprintf(stderr, "Can't open %s: %s; going on without it\n", POLL_LOG_FILE, std::strerror(errno));
    runlog_printf("MVPoll v1.03 started%s", req.poll ? " to poll unattended" : req.unattended() ? " to queue" : "");
    for (int number : req.queue)
        if (int code = queue_mail_poll(number); code != 0)
            return code;
    if (p.unattended && !req.poll)
        return 0;
    if (req.poll && !file_exists(p.root + "/" + SYSTEMS_FILE)) {
        report_no_systems();
        return POLL_EXIT_NO_FILE;
    }

    std::fputs("\n", stdout);
    print_cp437(POLL_VERSION_TEXT);
    std::fputs("\n", stdout);
    std::printf("Compiled: %s %s\n", __DATE__, __TIME__);
    const std::string line = poll_line_text(p.cfg);
    if (p.cfg.portNumber != 0) {
        errno = 0;
        int e = port_open(p.port, p.cfg.portNumber, line.c_str());
        int why = errno;
        if (e != PORT_OK) {
            std::string reason = port_failure(p.cfg.portNumber, e, why);
            std::printf("\nError opening port COM%d @ %s [%d].\n", static_cast<int>(p.cfg.portNumber), line.c_str(), e);
            std::printf("%s\n", reason.c_str());
            runlog_printf("Error opening port COM%d @ %s [%d]: %s", static_cast<int>(p.cfg.portNumber), line.c_str(), e,
                          reason.c_str());
            return POLL_EXIT_PORT;
        }
        port_set_phone_book(p.port, p.root + "/" + NET_PHONE_BOOK);
        net_set_notice_hook(poll_notice);
    }
    std::printf("\nUsing port %d", static_cast<int>(p.cfg.portNumber));
    if (p.cfg.lockedRate != 0) {
        port_set_hw_flow(p.port, PORT_FLOW_CTS);
        std::printf(" (locked @ %ld)", static_cast<long>(p.cfg.lockedRate));
    }
    if (p.unattended)
        std::fputs("\n", stdout);
    std::fflush(stdout);
    (void)tick_hook_install();
    xfer_install();
    port_purge_rx(p.port);
    port_purge_tx(p.port);
    delay_ticks(36);

    // Unattended, the screen is drawn only when there is a terminal to show it.
    g_run.screen = (!p.unattended || have_terminal()) && render_open();
    cursor_hide();
    draw_bars();
    Window* background = win_open(BACKGROUND);
    int code = 0;
    try {
        if (req.poll)
            code = poll_unattended(req.tries, req.at);
        else
            main_menu();
    } catch (const TerminalGone&) {
        // Ends as Exit does, from wherever the program was: a poll stops where it is.
        runlog_line("The terminal is gone");
        if (req.poll)
            code = POLL_EXIT_QUEUED;
    }
    if (stop_caught() != 0)
        end_stopped();

    win_close(background);
    leave_screen();
    print_notes();
    release_machine();
    poll_config_trim(p.cfg);
    if (p.saveAtExit) {
        std::fputs("Configuration data saved.\n", stdout);
        (void)poll_config_write(cfg_path, p.cfg);
    }
    runlog_printf("MVPoll ended, exit %d", code);
    return code;
}
