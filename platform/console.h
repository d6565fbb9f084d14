// The text console of the console programs: the cursor and a single key with echo.
#pragma once

#include <string>
#include <string_view>

// Cursor
// Hide or show the text cursor; does nothing when standard output is not a terminal.
void con_cursor_hide();
void con_cursor_show();

// Keys
// Read one key from standard input and echo it; EOF when there is none.
int con_getche();

// Names
// A file name as it may be printed: each control byte (below 0x20, and 0x7F) shown as '?', so a
// name from outside cannot send the terminal a command.
std::string con_shown_name(std::string_view name);
