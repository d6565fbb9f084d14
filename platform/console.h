// The text console of the console programs: the cursor and a single key with echo.
#pragma once

// Cursor
// Hide or show the text cursor; does nothing when standard output is not a terminal.
void con_cursor_hide();
void con_cursor_show();

// Keys
// Read one key from standard input and echo it; EOF when there is none.
int con_getche();
