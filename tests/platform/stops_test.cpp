// Stops held back: each stop signal that comes while held takes effect when the outermost hold ends.
#include "platform/stops.h"

#include <gtest/gtest.h>

namespace {

volatile sig_atomic_t g_caught = 0;

TEST(StopsHeld, AStopWaitsForTheOutermostHoldToEnd)
{
    for (int stop : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(stop);
        struct sigaction catcher {}, old{};
        catcher.sa_handler = [](int s) { g_caught = s; };
        ASSERT_EQ(::sigaction(stop, &catcher, &old), 0);
        g_caught = 0;
        {
            StopsHeld outer;
            {
                StopsHeld inner;
                ::raise(stop);
            }
            EXPECT_EQ(g_caught, 0) << "still held by the outer hold";
        }
        EXPECT_EQ(g_caught, stop);
        ::sigaction(stop, &old, nullptr);
    }
}

} // namespace
