// Stops: the signals that ask a program to end (Ctrl-C, a kill, a hang-up, a quit), held back
// around a few writes that belong together, or caught so that a program ends in its own way.
#pragma once

#include <csignal>

// While one lives, SIGINT, SIGQUIT, SIGTERM and SIGHUP are held; one that came in the meantime
// takes effect when the outermost ends. For writes that take moments, never for a whole run: a stop
// must still stop the program at once. SIGKILL and a power cut are not held; what they can leave
// behind is the reader's to mend.
class StopsHeld {
public:
    StopsHeld();
    ~StopsHeld();
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;

private:
    sigset_t saved_;
};

// Stops caught
// From this call on, SIGINT, SIGQUIT, SIGTERM and SIGHUP no longer end the program: the first one
// is noted for stop_caught, and a wait of the program that was blocked returns early (the handler
// does not restart it). A second signal of the same kind ends the program as it would have without
// the catch. For a program that must finish something before it ends (a record to write, the
// terminal to give back) and looks at stop_caught in every wait.
void stops_catch();
// The signal caught, 0 while none came.
int stop_caught();
// Back to no signal caught (tests).
void stops_reset();
