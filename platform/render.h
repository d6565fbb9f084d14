// The terminal behind the screen memory: a full-screen ncursesw view of the 80x25 cells, the cursor
// and the bell, and the byte source that keys.h decodes. Only this module touches the terminal.
#pragma once

// Open and close
// Takes the terminal for full-screen use and makes it the source of keys; false when standard input
// or output is not a terminal (the program then runs on the key queue alone). From then on a
// terminal that is gone (end of file, a read error, a hang-up) makes the key source say so (keys.h:
// TerminalGone), so the program ends as its user would end it.
[[nodiscard]] bool render_open();
// Gives the terminal back as it was.
void render_close();

// Output
// Copies the cells changed since the last update to the terminal, places the cursor and rings the
// bells rung since. A terminal smaller than 80x25 shows a message asking for a larger one instead.
void render_update();

// Child programs
// Leaves full-screen mode so a child program can use the terminal, and takes it back afterwards,
// repainting every cell. In between, Ctrl-Z stops this program with the child and nothing here acts
// on it.
void render_suspend();
void render_resume();
// While suspended: clears the terminal, so that what a program prints for the child's time starts on
// a clean screen. Does nothing when the terminal was never taken.
void render_clear_suspended();
