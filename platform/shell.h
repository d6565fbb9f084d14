// The command interpreter: running a command line through it and waiting for its result, and
// quoting names that are substituted into a command line.
#pragma once

#include <string>
#include <string_view>

// Running
// Runs `command` through the interpreter named by COMSPEC, else /bin/sh, as `<interpreter> -c
// <command>`, with this program's standard streams, and waits for it. Returns its exit status
// (0 is success), 128 + the signal that ended it, or -1 when it could not be started; then
// `start_errno`, when given, receives the reason.
[[nodiscard]] int shell_run(const std::string& command, int* start_errno = nullptr);

// Runs a program the user works with on this terminal (an editor, the interpreter itself): `command`
// as shell_run does, or the interpreter alone, with no arguments, when `command` is empty (the user
// types commands until it ends). While it runs, this program ignores SIGINT and SIGQUIT, which the
// terminal sends to the child; the child gets them at their default. Results as shell_run.
[[nodiscard]] int shell_run_interactive(const std::string& command, int* start_errno = nullptr);

// Quoting
// `name` as one shell word that the interpreter passes on unchanged: as it is when it holds only
// characters with no meaning to the shell, else in single quotes.
std::string shell_quote(std::string_view name);
