// Test support: running a built program of the suite in a directory, as a user would.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    int exitCode = -1; // the exit status, or 128 + signal
    std::string out;   // standard output
    std::string err;   // standard error
};

// Path of a built program in build/bin.
std::string bin_path(const std::string& program);
// Runs `program` (a path) with `args` in `cwd`, feeding `input` on standard input, with extra
// environment entries "NAME=value". Gives up after `timeout_s` seconds (the child is killed).
RunResult run_program(const std::string& program, const std::string& cwd, const std::vector<std::string>& args = {},
                      const std::string& input = "", const std::vector<std::string>& env = {}, int timeout_s = 120);
