// The poller's shared state and its message box.
// Poller layer, on the toolkit.
#include "poll/poller.h"

#include "poll/pollwin.h"
#include "common/runlog.h"
#include "platform/keys.h"
#include "platform/stops.h"
#include "serial/ticks.h"

#include <cstdio>

namespace {

Poller g_poller;

} // namespace

Poller& poller() { return g_poller; }

void poller_reset()
{
    g_poller = Poller{};
    g_poller.cfg = poll_config_defaults();
}

void poll_message(const char* text, const char* title)
{
    if (!g_poller.unattended) {
        (void)message_box(title, text, "Press <Enter>", nullptr);
        return;
    }
    runlog_line(text);
    std::fprintf(stderr, "%s\n", text);
}

int poll_key()
{
    if (stop_caught() != 0)
        return TK_ESC;
    return key_ready() ? get_key() : -1;
}

void poll_notice(const std::string& text)
{
    pollwin_clear_show(text);
    runlog_line(text);
}

void poll_delay(std::uint16_t n)
{
    std::uint32_t d;
    deadline_set(d, n);
    while (!deadline_passed(d)) {
        (void)key_waiting(); // brings the screen up to date, even while a key waits to be read
        port_wait(g_poller.port, 5);
    }
}
