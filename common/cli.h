// The two options every program of the suite answers before it looks at a point's directory:
// --help (a short usage text) and --version (the name and version of its banner).
#pragma once

#include "common/banner.h"

// Standard options
// Called first in every main. When an argument is "--help" or "--version" (the first one met
// counts), prints the program's usage text or its version line ("MVToss v1.01") on standard output
// and ends the program with exit code 0. Any other argument is ignored: the programs take none.
// `version` is the one its banner shows.
void cli_standard_options(int argc, char** argv, const char* program, const char* version = SUITE_VERSION);
