// The frame the message-base maintenance tools (MVReIdx, MVLink, MVPack) share: start-up, banner and
// the walk over every area of the message directory.
#pragma once

#include <functional>
#include <string>

// Loads the configuration (printing `open_failed` when MVMsg.Cfg cannot be read), hides the cursor,
// prints the banner of `program`, calls `per_area` with the name of every "*.Msg" file of the message
// directory in listing order, then prints a newline and shows the cursor again. `per_area` returns
// false when something failed in that area (it has said what). Returns the exit code: the start-up's,
// EXIT_SOMETHING_FAILED when an area failed, else 0.
[[nodiscard]] int maint_run(const char* program, const char* open_failed,
                            const std::function<bool(const std::string& file_name)>& per_area);
