// The command line of every program of the suite: the two options all of them answer before they
// look at a point's directory, --help (a short usage text) and --version (the name and version of
// its banner), the options a program declares for itself, and the argument error.
#pragma once

#include "common/banner.h"

#include <span>
#include <string>
#include <vector>

// Options
// An option a program takes besides --help and --version.
struct CliOption {
    const char* name;  // "--poll"
    const char* value; // the name of its value in the usage text ("N"), nullptr when it takes none
    const char* help;  // what it does, one line of the usage text
};
// An option found on the command line, with its value ("" for an option without one).
struct CliArg {
    std::string name;
    std::string value;
};

// Standard options
// Called first in every main. When an argument is "--help" or "--version" (the first one met
// counts), prints the program's usage text or its version line ("MVToss v1.01") on standard output
// and ends the program with exit code 0. An argument that is neither one of these nor one of
// `options` (its value given as the next argument or after "=") ends the program as
// cli_usage_error does, before anything is done. Returns the options found, in their order.
// `version` is the one its banner shows.
std::vector<CliArg> cli_standard_options(int argc, char** argv, const char* program,
                                         const char* version = SUITE_VERSION,
                                         std::span<const CliOption> options = {});
// An argument error: "<program>: <what>" and the usage text on standard error, exit code 64.
[[noreturn]] void cli_usage_error(const char* program, const std::string& what,
                                  std::span<const CliOption> options = {});

// Exit code of an argument error.
inline constexpr int EXIT_USAGE = 64;
