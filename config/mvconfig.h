// MVConfig's screens: the banner rows, the menu bar with its Limits submenu, one form per group of
// values of MVMsg.Cfg, and the area selection that edits the limits in each area's header.
#pragma once

#include "common/msgconfig.h"

// Runs the menu bar on the screen memory until it is left with Exit or Esc, then removes leading
// and trailing blanks from the text fields. The caller loads the record before and saves it after;
// area headers in ./MAIL/ are written as each one's limits are accepted.
void config_run(MsgConfig& cfg);
