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
// environment entries "NAME=value". Gives up after `timeout_s` seconds (the child is killed). With
// `uid` >= 0 the program runs as that user (and its group of the same number, no other groups).
RunResult run_program(const std::string& program, const std::string& cwd, const std::vector<std::string>& args = {},
                      const std::string& input = "", const std::vector<std::string>& env = {}, int timeout_s = 120,
                      int uid = -1);

// Another user
// Root may write any file, so a test that needs a file the program cannot write runs the program
// as a user without root's rights: the test's own when it is not root, else this number (nobody).
// The test hands that user its fixture with hand_over() and then marks the files the program
// must not write with make_unwritable().
int unprivileged_uid();
// The words that start a command line as unprivileged_uid() in a shell (empty when not root).
std::string as_unprivileged();
// Makes every file and directory under `path` (itself included) belong to unprivileged_uid().
void hand_over(const std::string& path);
// Makes `path` a file unprivileged_uid() cannot write: read-only, and root's own when the tests run as root.
void make_unwritable(const std::string& path);
