// The banner every console program prints at start: a blank line, then its name, version and
// build date.
#pragma once

inline constexpr char SUITE_VERSION[] = "v1.01";

void print_banner(const char* program);
