// A tick timer running twenty times faster than the PC's, linked instead of serial/ticks.cpp into
// the handshake test: the session's 50 token attempts of about two seconds each keep their counts
// and their order but take a twentieth of the time. Same interface and deadline rule as the real one.
#include "serial/ticks.h"

#include <chrono>
#include <thread>

namespace {

constexpr double SPEEDUP = 20.0;
using Clock = std::chrono::steady_clock;

struct FastTicks {
    bool installed = false;
    Clock::time_point base = Clock::now();
    std::uint32_t start = 0;
};
FastTicks g_fast;

} // namespace

int tick_hook_install()
{
    if (g_fast.installed)
        return -1;
    g_fast = {.installed = true, .base = Clock::now(), .start = 0};
    return 0;
}

int tick_hook_remove()
{
    if (!g_fast.installed)
        return -1;
    g_fast.installed = false;
    return 0;
}

void tick_reset(std::uint32_t start) { g_fast = {.installed = false, .base = Clock::now(), .start = start}; }

std::uint32_t tick_count()
{
    double elapsed = std::chrono::duration<double>(Clock::now() - g_fast.base).count();
    return g_fast.start + static_cast<std::uint32_t>(elapsed * TICKS_PER_SECOND * SPEEDUP);
}

void deadline_set(std::uint32_t& d, std::uint16_t n) { d = tick_count() + n; }

bool deadline_reached(std::uint32_t counter, std::uint32_t d)
{
    bool d_high = (d & 0x80000000u) != 0, c_high = (counter & 0x80000000u) != 0;
    if (d_high == c_high)
        return counter >= d;
    return !d_high ? (d >> 16) >= 0x4000 : (counter >> 16) <= 0x4000;
}

bool deadline_passed(std::uint32_t d) { return deadline_reached(tick_count(), d); }

void delay_ticks(std::uint16_t n)
{
    std::uint32_t d;
    deadline_set(d, n);
    while (!deadline_passed(d))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}
