// The poller's shared state and its message box.
// Poller layer, on the toolkit.
#include "poll/poller.h"

#include "poll/pollwin.h"
#include "serial/ticks.h"

namespace {

Poller g_poller;

} // namespace

Poller& poller() { return g_poller; }

void poller_reset()
{
    g_poller = Poller{};
    g_poller.cfg = poll_config_defaults();
}

void poll_message(const char* text, const char* title) { (void)message_box(title, text, "Press <Enter>", nullptr); }

void poll_notice(const std::string& text) { pollwin_clear_show(text); }

void poll_delay(std::uint16_t n)
{
    std::uint32_t d;
    deadline_set(d, n);
    while (!deadline_passed(d)) {
        (void)key_ready();
        port_wait(g_poller.port, 5);
    }
}
