// "Poll": the poll-time form, the wait for that time and the poll loop over the queued systems.
// Poller layer, on the session, the records and the toolkit. A system leaves the queue only through
// the session's outcomes; the loop makes pass after pass until no system is queued or Esc.
#include "poll/menus.h"
#include "poll/modem.h"
#include "poll/poller.h"
#include "poll/pollwin.h"
#include "poll/session.h"

#include "platform/clock.h"
#include "platform/fileio.h"
#include "serial/ticks.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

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

// Waits for the poll time; false on Esc.
bool wait_for_time(const std::string& target)
{
    Window* w = win_open(WAIT_WINDOW);
    win_put_text(w, "Waiting for: ", 9, 2, 7, 0);
    win_put_text(w, "Current Time: ", 8, 3, 7, 0);
    win_put_text(w, target.c_str(), 22, 2, VALUE_FG, VALUE_BG);
    bool go = true;
    for (;;) {
        if (key_ready()) {
            int key = get_key();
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
        for (int i = 0; i < 18 && !key_ready(); ++i)
            poll_delay(1);
        if (std::atoi(target.c_str()) == now.tm_hour && std::atoi(target.c_str() + 3) == now.tm_min)
            break;
    }
    win_close(w);
    return go;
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
    p.lastKey = 0;
    pollwin_open();
    for (bool found = true; found && p.lastKey != TK_ESC;) {
        found = false;
        SystemRecord sys;
        for (int i = 0; sys_read(fd.get(), i, sys); ++i) {
            if (key_ready()) {
                p.lastKey = get_key();
                if (p.lastKey == TK_ESC)
                    break;
            }
            if (sys_is_queued(sys) && !sys_is_deleted(sys)) {
                found = true;
                pollwin_start_system(sys);
                poll_system(sys, [&](const SystemRecord& done) { (void)sys_write(fd.get(), i, done); });
                modem_hang_up();
                (void)sys_write(fd.get(), i, sys);
            }
            if (p.lastKey == TK_ESC)
                break;
        }
    }
    pollwin_close();
}
