// The transfers of a session: one ZMODEM batch out (send_files) or in (receive_files) inside the
// "[ File Transfer ]" window, and the list of the files the batch completed, from which the session
// learns the batch's outcome.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t COMPLETED_MAX = 100;
// The event the transfer window gets when a batch starts (the module's own events are 0..8).
inline constexpr int XFER_EV_BATCH_START = 9;

// Batches
// Sends every file of a list of whole names (blanks and commas stay inside a name).
void send_files(const std::vector<std::string>& names);
// Receives a batch into ./RCV/; false, with no batch, when there is no ./RCV/.
[[nodiscard]] bool receive_files();

// Completed files of the last batch, in order: the name as the transfer module held it (the path
// as matched when sending, the upper-case name when receiving). The 101st and later completed
// files are transferred but not recorded; the count goes on.
const std::vector<std::string>& completed_files();
// Every file the last batch completed, in order, however many: what decides the deletion of sent
// mail.
const std::vector<std::string>& delivered_files();
// Received files of this run that took a free name because a file of theirs was still in RCV, one
// text each, for the console at exit.
const std::vector<std::string>& xfer_notes();
int completed_count();
bool completed_any();
// Whether Esc (or a stop signal) ended the last batch.
bool xfer_escaped();
// The base name of a recorded entry.
std::string completed_base_name(const std::string& entry);

// Settings
// Characters per second used for the estimated time of a file; 0 is taken as 1.
void xfer_set_reference_rate(std::int32_t cps);

// The status callback of the transfer module.
void transfer_status(int event, int code, int kind);
// Sets the transfer options of the poller (received files are written under a partial name until
// complete, never replace a file in RCV but take a free name MVToss still takes, and get the
// sender's time; control characters escaped only as needed, the carrier watched, no path names, no
// window), connects the callback and the Esc key to the transfer module, and makes a file-size
// limit a write error.
void xfer_install();
