// The local clock in the 32-bit form of the records.
// Platform layer: conversions go through localtime_r/mktime, so TZ decides the local time exactly
// as the system clock's convention did; nothing here knows of messages.
#include "platform/clock.h"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <thread>

namespace {

// While TZ is unset, glibc looks at /etc/localtime again on every conversion, a system call per
// message tossed. Naming that file in TZ before the first conversion keeps the same zone (for the
// programs the suite runs too) and makes glibc read it once.
void pin_zone()
{
    static const bool pinned = std::getenv("TZ") != nullptr || ::setenv("TZ", ":/etc/localtime", 0) == 0;
    (void)pinned;
}

} // namespace

std::int32_t clock_now() { return static_cast<std::int32_t>(std::time(nullptr)); }

std::tm clock_local(std::int32_t t)
{
    pin_zone();
    std::time_t tt = t;
    std::tm out{};
    localtime_r(&tt, &out);
    return out;
}

std::int32_t clock_make(std::tm local)
{
    pin_zone();
    local.tm_isdst = -1;
    std::time_t t = std::mktime(&local);
    if (t > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (t < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

void clock_sleep_ms(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
