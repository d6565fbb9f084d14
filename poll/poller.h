// The poller's shared state: the root directory, the configuration, the one open port, the last key
// and the modem's last response, shared by the menus, the dial, the session and the transfer window.
#pragma once

#include "poll/records.h"
#include "serial/port.h"
#include "tui/tui.h"

#include <string>

struct Poller {
    std::string root;     // the program's own directory, current at start, after each poll and at exit
    PollConfig cfg;
    SerialPort port;         // stays closed with port number 0: nothing reaches a line, a line setting fails
    int lastKey = 0;         // toolkit key code; Esc here ends the poll loop after the current system
    std::string responseText; // display form of the modem's last response
    bool saveAtExit = false;
    std::string pollTime = "00:00";
    bool unattended = false; // MVPoll --poll: no message box waits for a key; its text goes to the log
};
Poller& poller();
// Back to the state at program start (tests).
void poller_reset();

// Windows
// The poller's windows: single-line border in light grey on black, blank fill, a shadow of
// attribute 8 to the right and below.
constexpr WindowDesc poll_window(std::int16_t col, std::int16_t row, std::int16_t cols, std::int16_t rows,
                                 const char* title, const char* bottom = nullptr,
                                 std::int16_t shadow = SHADOW_RIGHT_BELOW)
{
    return {.col = col, .row = row, .cols = cols, .rows = rows, .fill = BLANK_CELL, .border = BORDER_SINGLE,
            .borderFg = 7, .borderBg = 0, .shadow = shadow, .shadowAttr = 8, .title = title, .bottom = bottom};
}
// Values in the poller's windows: bright white on black.
inline constexpr int VALUE_FG = 15, VALUE_BG = 0;
// Waits n ticks with the screen kept up to date (keys stay queued): the poller's delay_ticks.
void poll_delay(std::uint16_t n);
// The one message box of the poller, with the button "Press <Enter>". Unattended, the text goes to
// the log and to standard error instead.
void poll_message(const char* text, const char* title = nullptr);
// A notice of the port layer (why the network modem could not dial a number, a malformed line of
// its phone book), shown on the status row of the polling window and written to the log.
void poll_notice(const std::string& text);

// Keys
// The key the poll loop, the dial and the session read where they look at the keyboard: the next
// key typed, or -1 when none waits. A stop signal (a kill, a hang-up) reads as Esc, so a poll that
// is stopped ends the way Esc ends it, the record of the system being called written first.
int poll_key();
