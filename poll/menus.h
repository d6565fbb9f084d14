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

// Polling
void poll_queue();

// Main menu
// Runs the menu bar until "Exit".
void main_menu();
