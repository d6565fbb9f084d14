// Stops held back: a few writes that belong together are not cut apart by Ctrl-C or a kill.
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
