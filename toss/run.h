// One MVToss run: its state, held from the start to the closing lines, and the start itself.
#pragma once

#include "common/msgconfig.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// Templates
// An archiver template cut at its first "@" (the archive) and its first "$" (the files or path).
struct ArchiveTemplate {
    std::string before;  // text before "@"
    std::string between; // text between "@" and "$"
    std::string after;   // text after "$"
};
ArchiveTemplate toss_cut_template(std::string_view command);

// Run state
struct TossRun {
    MsgConfig cfg{};
    ArchiveTemplate archiver;
    ArchiveTemplate dearchiver;
    // Counters. They are 32-bit so that a large packet still counts right.
    std::int32_t nArchives = 0;
    std::int32_t nPackets = 0;
    std::int32_t nMessages = 0; // tossed, then (from the scan on) exported
    std::int32_t nTossed = 0;   // messages tossed, kept when the scan starts counting anew
    std::map<std::string, std::int32_t> tossedPerArea; // messages stored, by area tag
    std::int32_t startTime = 0;
    std::int32_t nFailures = 0; // things that failed and were reported: the run ends with EXIT_SOMETHING_FAILED
};

// Start
// Loads the configuration, checks and cuts both templates, then prints the banner and the setup
// lines. Returns 0 when the run may go on, else the exit code after printing why.
[[nodiscard]] int toss_start(TossRun& run);
// Messages per second since `run.startTime`, over at least one second.
float toss_rate(const TossRun& run);

// Log
// Appends the run's one line to MVMsg.Log in the point's root: archives unpacked, messages tossed
// (and per area), messages exported, failures. `exit_code` is the run's. A run that ends before it
// tosses (no configuration, a template it cannot use) touches nothing and writes no line.
void toss_log_summary(const TossRun& run, int exit_code);
