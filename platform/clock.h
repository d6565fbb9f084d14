// The local clock: the current time as the records store it, local-time conversion and delays.
#pragma once

#include <cstdint>
#include <ctime>

// Time
// Seconds since 1 January 1970, as the 32-bit signed count every record stores.
std::int32_t clock_now();
// Local date and time of a stored time.
std::tm clock_local(std::int32_t t);
// Stored time of a local date and time (tm_isdst -1: let the zone decide); values past the
// 32-bit range are clamped to it.
std::int32_t clock_make(std::tm local);

// Delays
void clock_sleep_ms(unsigned ms);
