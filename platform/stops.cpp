// Stops held back with the signal mask: a blocked signal stays pending and is delivered when the
// mask is put back. Stops caught by a handler that only notes the signal; the program looks at the
// note in its waits.
#include "platform/stops.h"

#include <initializer_list>

namespace {

constexpr int STOPS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_caught = 0;

void note_stop(int sig)
{
    if (g_caught == 0)
        g_caught = sig;
}

} // namespace

StopsHeld::StopsHeld()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : STOPS)
        sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, &saved_);
}

StopsHeld::~StopsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void stops_catch()
{
    struct sigaction sa {};
    sa.sa_handler = note_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND; // no SA_RESTART: a blocked read or wait returns to look at the note
    for (int s : STOPS)
        sigaction(s, &sa, nullptr);
}

int stop_caught() { return g_caught; }

void stops_reset() { g_caught = 0; }
