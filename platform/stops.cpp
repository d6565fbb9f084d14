// Stops held back with the signal mask: a blocked signal stays pending and is delivered when the
// mask is put back.
#include "platform/stops.h"

#include <initializer_list>

StopsHeld::StopsHeld()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
        sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, &saved_);
}

StopsHeld::~StopsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
