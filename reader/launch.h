// The launcher: starts the command interpreter for the shell key and the editor, with the terminal
// given to the child and taken back afterwards, and shows its texts and result messages.
#pragma once

#include <string>

// Clears the screen, prints the memory-driver lines (and, for the shell, how to return), then runs
// `command` through the interpreter ("-c"), or the interpreter alone when `command` is empty, and
// prints why it could not be started when that failed. The child's exit code is not looked at. The
// caller redraws its screen afterwards in any case.
void launch_run(const std::string& command);
