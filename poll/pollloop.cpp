// "Poll": the poll-time form, the wait for that time and the poll loop over the queued systems.
// Poller layer, on the session, the records and the toolkit. A system leaves the queue only through
// the session's outcomes; the loop makes pass after pass until no system is queued or Esc.
#include "poll/menus.h"
#include "poll/modem.h"
#include "poll/poller.h"
#include "poll/pollwin.h"
#include "poll/session.h"

#include "common/runlog.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/stops.h"
#include "serial/ticks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr WindowDesc TIME_WINDOW = poll_window(5, 5, 38, 5, "[ Poll Time (00:00=Now) ]", "[ F2 : Save ]\xC4\xC4[ Esc : Abort ]");
constexpr WindowDesc WAIT_WINDOW = poll_window(5, 5, 39, 6, "[ Poll Time Wait ]", "[ F2 : Start Now ]\xC4\xC4[ Esc : Abort ]");
constexpr int TIME_KEYS[] = {TK_F2, TK_ESC, TK_END_OF_KEYS};

// Hours below 24 and minutes (from the fourth character) below 60.
int time_valid(const char* value) { return std::atoi(value) < 24 && std::atoi(value + 3) < 60; }

// The poll-time form; false on Esc.
bool ask_poll_time()
{
    Poller& p = poller();
    char value[6];
    std::snprintf(value, sizeof value, "%s", p.pollTime.c_str());
    const FormField fields[] = {
        {.value = value, .label = "Start Polling At: ", .tmpl = "##:##", .length = 5, .col = 8, .row = 2, .check = time_valid},
        {},
    };
    Window* w = win_open(TIME_WINDOW);
    int key = form_run(w, nullptr, fields, TIME_KEYS);
    win_close(w);
    p.pollTime = value;
    return key != TK_ESC;
}

// Waits for the poll time; false on Esc (or a stop).
bool wait_for_time(const std::string& target)
{
    Window* w = win_open(WAIT_WINDOW);
    win_put_text(w, "Waiting for: ", 9, 2, 7, 0);
    win_put_text(w, "Current Time: ", 8, 3, 7, 0);
    win_put_text(w, target.c_str(), 22, 2, VALUE_FG, VALUE_BG);
    bool go = true;
    for (;;) {
        if (int key = poll_key(); key >= 0) {
            if (key == TK_ESC) {
                go = false;
                break;
            }
            if (key == TK_F2)
                break;
        }
        std::tm now = clock_local(clock_now());
        char shown[16];
        std::snprintf(shown, sizeof shown, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
        win_put_text(w, shown, 22, 3, VALUE_FG, VALUE_BG);
        for (int i = 0; i < 18 && !key_ready() && stop_caught() == 0; ++i)
            poll_delay(1);
        if (std::atoi(target.c_str()) == now.tm_hour && std::atoi(target.c_str() + 3) == now.tm_min)
            break;
    }
    win_close(w);
    return go;
}

// "SIGTERM" for the log.
std::string signal_name(int sig)
{
    const char* abbrev = sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

// One call: the polling window made ready, the session, the hang-up and the record written back;
// each step in the log, and unattended a line on standard output.
void call_system(int fd, int index, SystemRecord& sys, int call)
{
    Poller& p = poller();
    pollwin_start_system(sys);
    runlog_printf("Calling system %d, %s, %s: call %d of this run, try %d", sys.systemNumber,
                  text_get(sys.systemName).c_str(), text_get(sys.phoneNumber).c_str(), call, sys.tryNumber + 1);
    poll_system(sys, [&](const SystemRecord& done) { (void)sys_write(fd, index, done); });
    if (stop_caught() != 0)
        p.lastKey = TK_ESC;
    modem_hang_up();
    runlog_line("Hung up");
    bool written = sys_write(fd, index, sys);
    std::string result = text_get(sys.lastResult);
    std::string outcome = (result.empty() ? std::string("polled") : result) + "; " +
                          (sys_is_queued(sys) ? "still queued, try " + std::to_string(sys.tryNumber) : "left the queue");
    if (!written)
        outcome += "; the record could not be written to " + std::string(SYSTEMS_FILE);
    runlog_printf("System %d outcome: %s", sys.systemNumber, outcome.c_str());
    if (stop_caught() != 0)
        runlog_printf("Stopped by %s during the call of system %d; its record is written",
                      signal_name(stop_caught()).c_str(), sys.systemNumber);
    if (p.unattended) {
        std::printf("System %d %s, call %d: %s\n", sys.systemNumber, text_get(sys.systemName).c_str(), call,
                    outcome.c_str());
        std::fflush(stdout);
    }
}

// Passes over the file: each queued system polled, the line hung up and the record written back,
// until a pass calls none or Esc. `tries` is the most calls of one system (0: no limit). Returns
// the calls made of each record.
std::vector<int> poll_passes(int fd, int tries)
{
    Poller& p = poller();
    std::vector<int> calls;
    p.lastKey = 0;
    pollwin_open();
    for (bool found = true; found && p.lastKey != TK_ESC;) {
        found = false;
        SystemRecord sys;
        for (int i = 0; sys_read(fd, i, sys); ++i) {
            if (int key = poll_key(); key >= 0) {
                p.lastKey = key;
                if (p.lastKey == TK_ESC)
                    break;
            }
            if (calls.size() <= static_cast<std::size_t>(i))
                calls.resize(static_cast<std::size_t>(i) + 1, 0);
            int& made = calls[static_cast<std::size_t>(i)];
            if (sys_is_queued(sys) && !sys_is_deleted(sys) && (tries == 0 || made < tries)) {
                found = true;
                call_system(fd, i, sys, ++made);
            }
            if (p.lastKey == TK_ESC)
                break;
        }
    }
    pollwin_close();
    return calls;
}

} // namespace

// Poll-time form -> wait (unless "00:00") -> passes over the file: each queued system polled, the
// line hung up and the record written back, until a pass finds none queued or Esc.
void poll_queue()
{
    Poller& p = poller();
    UniqueFd fd(sys_open(p.root + "/" + SYSTEMS_FILE));
    if (!fd.valid()) {
        report_no_systems();
        return;
    }
    if (!ask_poll_time())
        return;
    std::string target = p.pollTime + ":00";
    if (target != "00:00:00" && !wait_for_time(target))
        return;
    runlog_line("Poll started");
    (void)poll_passes(fd.get(), 0);
    runlog_line("Poll ended");
}

int poll_unattended(int tries, const std::string& at)
{
    Poller& p = poller();
    UniqueFd fd(sys_open(p.root + "/" + SYSTEMS_FILE));
    if (!fd.valid()) {
        report_no_systems();
        return POLL_EXIT_NO_FILE;
    }
    if (!at.empty()) {
        runlog_printf("Waiting for %s", at.c_str());
        if (!wait_for_time(at + ":00")) {
            if (stop_caught() != 0)
                runlog_printf("Stopped by %s while waiting for %s", signal_name(stop_caught()).c_str(), at.c_str());
            else
                runlog_line("Poll stopped with Esc while waiting");
            return POLL_EXIT_QUEUED;
        }
    }
    runlog_printf("Poll started, at most %d call%s of each system", tries, tries == 1 ? "" : "s");
    std::vector<int> calls = poll_passes(fd.get(), tries);
    // 0 when every system queued left the queue through a poll; 2 when one stays queued or
    // refused the call.
    int code = POLL_EXIT_DONE;
    SystemRecord sys;
    for (int i = 0; sys_read(fd.get(), i, sys); ++i) {
        bool called = static_cast<std::size_t>(i) < calls.size() && calls[static_cast<std::size_t>(i)] > 0;
        if (sys_is_deleted(sys))
            continue;
        if (sys_is_queued(sys) || (called && text_get(sys.lastResult) == RESULT_DENIED))
            code = POLL_EXIT_QUEUED;
    }
    if (stop_caught() == 0)
        runlog_printf("Poll ended: exit %d", code);
    return code;
}
