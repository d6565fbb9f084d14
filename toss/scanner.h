// The outbound job of MVToss: export every local message not sent yet into packets in the outbound
// directory, mark it sent, pack the waiting packets into one archive, and print the closing lines.
#pragma once

#include "toss/run.h"

#include <ctime>
#include <string>

// Names
// The outbound archive's name: month (from 0), day, hour and minute in two-digit hex, and the
// weekday's extension ("00020907.su0").
std::string scan_archive_name(const std::tm& now);

// Outbound job
// Restarts the run's clock and counter, scans every area, archives the packets and prints the
// closing lines.
void scan_outbound(TossRun& run);
