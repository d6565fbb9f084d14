// The tick timer: a 32-bit counter running at the PC timer's 18.2065 ticks a second, and deadlines
// that stay correct when the counter wraps.
#pragma once

#include <cstdint>

// Ticks per second of the counter; callers turn seconds into ticks by multiplying by 18.
constexpr double TICKS_PER_SECOND = 18.2065;

// Install and remove
// Zeroes the counter and starts it; -1 (and nothing changes) when already installed.
int tick_hook_install();
// Stops owning the counter; -1 when not installed.
int tick_hook_remove();
// Back to the state at program start, the counter then reading `start`: for tests that need the
// counter near its wrap-around.
void tick_reset(std::uint32_t start = 0);

// Counter
std::uint32_t tick_count();

// Deadlines
// d = counter + n.
void deadline_set(std::uint32_t& d, std::uint16_t n);
// Whether the counter has reached d.
bool deadline_passed(std::uint32_t d);
// The comparison behind deadline_passed for a given counter value (see ticks.cpp).
bool deadline_reached(std::uint32_t counter, std::uint32_t d);
// Waits n ticks.
void delay_ticks(std::uint16_t n);
