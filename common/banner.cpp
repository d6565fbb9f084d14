// The console programs' banner line.
// Common layer: the one place the version text and the build date are printed.
#include "common/banner.h"

#include <cstdio>

void print_banner(const char* program)
{
    std::printf("\n%s %s - Compiled %s\n", program, SUITE_VERSION, __DATE__);
    std::fflush(stdout);
}
