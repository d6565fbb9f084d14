// The logs of unattended runs: MVPoll.Log (MVPoll, in its root) and MVMsg.Log (MVToss, in the
// point's root). Each is appended to, one event a line, each line starting with the local date and
// time ("2026-12-16 03:00:12 "), so that a night's runs read top to bottom and grep finds an event.
#pragma once

#include <string>
#include <string_view>

inline constexpr char POLL_LOG_FILE[] = "MVPoll.Log";
inline constexpr char MESSAGE_LOG_FILE[] = "MVMsg.Log";

// Open and close
// Opens the log at `path` for appending, creating it readable and writable by its owner only; false
// when it cannot be opened (the run goes on without a log). Closes a log opened before.
[[nodiscard]] bool runlog_open(const std::string& path);
void runlog_close();
bool runlog_is_open();

// Lines
// Appends one line: the local date and time, a blank, the text. Line breaks and other control bytes
// in the text (a file name from outside may hold them) are written as '?', so an event stays one
// line. Does nothing while no log is open. Never give it a password.
void runlog_line(std::string_view text);
// The same with a printf format.
void runlog_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The local date and time as the log writes them: "2026-12-16 03:00:12".
std::string runlog_stamp();
