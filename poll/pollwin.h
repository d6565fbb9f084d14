// The polling window: the system being polled, its number, phone, rate, the modem's answer to the
// init, the try number and the status row with the last result and the session's progress.
#pragma once

#include "poll/records.h"

#include <string_view>

// Rows of the values, at column 15
inline constexpr int PW_ROW_NAME = 2;
inline constexpr int PW_ROW_NUMBER = 3;
inline constexpr int PW_ROW_PHONE = 4;
inline constexpr int PW_ROW_RATE = 5;
inline constexpr int PW_ROW_INIT = 6;
inline constexpr int PW_ROW_TRY = 7;
inline constexpr int PW_ROW_STATUS = 8;

void pollwin_open();
void pollwin_close();
// Clears the window and writes the labels, the system's name and number.
void pollwin_start_system(const SystemRecord& sys);
// A value at column 15 of a row, bright white on black.
void pollwin_value(int row, std::string_view text);
// The status row: blanks; a text (over blanks, so nothing of a longer earlier text stays); the same.
void pollwin_clear_status();
void pollwin_show(std::string_view text);
void pollwin_clear_show(std::string_view text);
