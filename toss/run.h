// One MVToss run: its state, held from the start to the closing lines, and the start itself.
#pragma once

#include "common/msgconfig.h"

#include <cstdint>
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
    std::int32_t startTime = 0;
    bool failed = false; // something failed and was reported: the run ends with EXIT_SOMETHING_FAILED
};

// Start
// Loads the configuration, checks and cuts both templates, then prints the banner and the setup
// lines. Returns 0 when the run may go on, else the exit code after printing why.
[[nodiscard]] int toss_start(TossRun& run);
// Messages per second since `run.startTime`, over at least one second.
float toss_rate(const TossRun& run);
