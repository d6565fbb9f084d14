// The poller's shared state and its key input.
// Poller layer, on platform/keys.h: keys arrive as the toolkit gives them, a character code or
// 0x0F00 plus the scan code.
#include "poll/poller.h"

#include "platform/keys.h"

namespace {

Poller g_poller;

} // namespace

Poller& poller() { return g_poller; }

void poller_reset()
{
    g_poller.~Poller();
    new (&g_poller) Poller();
    g_poller.cfg = poll_config_defaults();
}

bool poll_key_waiting() { return key_waiting(); }

int poll_key_get()
{
    PcKey k = key_get();
    return k.extended ? 0x0F00 + k.code : k.code;
}
