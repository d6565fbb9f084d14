// Modem dialing: the Hayes response reader, a command and its answer, the dial of the system being
// polled, and the inter-call delay.
#pragma once

#include "poll/records.h"

#include <cstdint>

// Results of wait_for_strings besides the index of the string seen
inline constexpr int WAIT_TIMED_OUT = -1;
inline constexpr int WAIT_ESC = -2;
inline constexpr int WAIT_NO_CARRIER = -3;

// Waits up to `ticks` for one of `strings` (at most 10, ended by nullptr) to end what the port has
// received, ignoring case. Returns its index, or WAIT_TIMED_OUT, WAIT_ESC (the key is used up) or,
// when `watch_carrier`, WAIT_NO_CARRIER. Bytes after the match stay in the receive ring.
int wait_for_strings(std::uint16_t ticks, bool watch_carrier, const char* const* strings);

// Results of modem_command: 0 OK, 1 CONNECT, 2 BUSY, 3 VOICE, 4 ERROR, 5 NO CARRIER, 6 NO DIAL, or
// a wait result; the response text becomes its display form.
int modem_command(const char* text);
// The display form of a modem_command result ("Okay", "Connected", ... "Unknown Modem Response").
const char* modem_response_text(int result);

// The call rate of a system: the smaller of its baudRate and maxRate.
std::int32_t call_rate(const SystemRecord& sys);
// Dials the system: modem reset, init, echo off, the dial command. True when connected with
// carrier. Updates tryNumber and lastResult in `sys` and shows its progress in the polling window.
bool dial_system(SystemRecord& sys);
// Hangs up: DTR off, a second, DTR on.
void modem_hang_up();
// The inter-call delay window: callTryDelay seconds or until a key, which becomes the last key.
void inter_call_delay();
