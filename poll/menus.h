// MVPoll's screens on the toolkit: the configuration form, the systems file's Add, Edit and Delete
// and the chooser, the poll preparation with its Session Control dialog and forms, the poll-time
// wait and poll loop, and the main menu bar that reaches them.
#pragma once

#include "poll/records.h"

#include <string>

// Configuration
// The "[ Configuration Data ]" form over poller().cfg; F2 sets the save-at-exit flag, Esc clears it.
void config_form();

// Systems
// The message box of every command but Add when TRELX.Dat is missing.
void report_no_systems();
enum class SystemFormMode { Add, Edit };
// The "[ System Data ]" form; true when left with F2. The key that ended it is the last key.
bool edit_system_form(SystemRecord& sys, SystemFormMode mode);
// The "[ System Selection ]" list of live systems; the number chosen, 0 for none.
int choose_system();
void add_system();
void edit_systems();
void delete_system();

// Preparation
// A one-line question; true for "y" or "Y".
bool ask_yes_no(const std::string& question);
void prepare_poll();
// MVPoll --queue N: queues system `number` as Initialize does with only "Mail Poll Only" checked
// (the ID file written, no requests, the upload list removed). 0, or POLL_EXIT_NO_FILE after the
// reason went to standard error.
int queue_mail_poll(int number);

// Polling
void poll_queue();
// Exit codes of MVPoll --poll (and of the start-up it shares with the menu)
inline constexpr int POLL_EXIT_DONE = 0;    // every queued system polled and off the queue
inline constexpr int POLL_EXIT_NO_FILE = 1; // no configuration, no systems file (or no such system)
inline constexpr int POLL_EXIT_QUEUED = 2;  // a system stays queued, or refused the call
inline constexpr int POLL_EXIT_PORT = 3;    // the port cannot be opened
// MVPoll --poll: the poll loop at once (or at `at`, "HH:MM"), calling each queued system at most
// `tries` times; its exit code.
int poll_unattended(int tries, const std::string& at);

// Main menu
// Runs the menu bar until "Exit".
void main_menu();
