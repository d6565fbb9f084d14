// The poller's shared state: the root directory, the configuration, the one open port, the last key
// and the modem's last response, shared by the menus, the dial, the session and the transfer window.
#pragma once

#include "poll/records.h"
#include "serial/port.h"

#include <string>

// Keys as the poller sees them: a character code, or 0x0F00 plus the scan code of an extended key.
inline constexpr int KEY_CODE_ESC = 27;
inline constexpr int KEY_CODE_F2 = 0x0F3C;
inline constexpr int KEY_CODE_F3 = 0x0F3D;

struct Poller {
    std::string root;     // the program's own directory, current at start, after each poll and at exit
    PollConfig cfg;
    SerialPort port;
    bool portOpen = false;   // port operations are used only on an open port (numbers 1..4)
    int lastKey = 0;         // Esc here ends the poll loop after the current system
    std::string responseText; // display form of the modem's last response
    bool saveAtExit = false;
    std::string pollTime = "00:00";
};
Poller& poller();
// Back to the state at program start (tests).
void poller_reset();

// Keys
// Whether a key waits, and the next key (waiting for one) in the poller's codes.
bool poll_key_waiting();
int poll_key_get();
