// The tick timer of the poller.
// Platform layer for MVPoll and the transfer module: ticks come from the monotonic clock at the
// PC timer's rate, so every time-out of the protocols keeps its length in ticks. The counter is
// computed on each read from one 64-bit clock value, so it is always read as one unit. Nothing here
// knows of ports or mail.
#include "serial/ticks.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Module state: whether the hook is installed, and the clock moment and counter value it counts from.
struct TickState {
    bool installed = false;
    Clock::time_point base = Clock::now();
    std::uint32_t start = 0;
};
TickState g_ticks;

} // namespace

int tick_hook_install()
{
    if (g_ticks.installed)
        return -1;
    g_ticks.installed = true;
    g_ticks.base = Clock::now();
    g_ticks.start = 0;
    return 0;
}

int tick_hook_remove()
{
    if (!g_ticks.installed)
        return -1;
    g_ticks.installed = false;
    return 0;
}

void tick_reset(std::uint32_t start)
{
    g_ticks = TickState{};
    g_ticks.start = start;
}

std::uint32_t tick_count()
{
    auto elapsed = std::chrono::duration<double>(Clock::now() - g_ticks.base).count();
    auto ticks = static_cast<std::uint64_t>(elapsed * TICKS_PER_SECOND);
    return g_ticks.start + static_cast<std::uint32_t>(ticks);
}

void deadline_set(std::uint32_t& d, std::uint16_t n) { d = tick_count() + n; }

// Plain unsigned comparison while counter and deadline lie in the same half of the range. When
// exactly one has bit 31 set, the upper 16 bits tell whether the deadline lies behind the counter
// (far from the wrap) or ahead of it across the wrap:
//   deadline bit 31 clear, counter set:  passed when the deadline's upper half is >= 0x4000;
//   deadline bit 31 set, counter clear:  passed when the counter's upper half is <= 0x4000.
bool deadline_reached(std::uint32_t counter, std::uint32_t d)
{
    bool d_high = (d & 0x80000000u) != 0;
    bool c_high = (counter & 0x80000000u) != 0;
    if (d_high == c_high)
        return counter >= d;
    if (!d_high)
        return (d >> 16) >= 0x4000;
    return (counter >> 16) <= 0x4000;
}

bool deadline_passed(std::uint32_t d) { return deadline_reached(tick_count(), d); }

void delay_ticks(std::uint16_t n)
{
    std::uint32_t d;
    deadline_set(d, n);
    while (!deadline_passed(d))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}
