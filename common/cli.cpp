// The standard options --help and --version of the suite's programs.
// Common layer: prints on standard output and ends the program; it never reads the configuration or
// a point's directories, so both options work anywhere, even in an empty directory.
#include "common/cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// What the message programs work on, and what the poller works on.
constexpr char MESSAGE_ROOT[] = "MVMsg.Cfg, MAIL/, SEND/, RCV/ and WORK/";
constexpr char POLL_ROOT[] = "MVPoll.Cfg, TRELX.Dat and one directory per system";

// What each program does, for its usage text; the manual page tells the rest.
struct ProgramUsage {
    const char* program;
    const char* summary;
    const char* root; // what it finds in the point's root directory
};

constexpr ProgramUsage USAGES[] = {
    {.program = "MVToss",
     .summary = "Unpacks the archives in RCV/ and tosses their packets into the message areas in MAIL/,\n"
                "then exports the new local messages into packets and one archive in SEND/.\n",
     .root = MESSAGE_ROOT},
    {.program = "MVRead",
     .summary = "The full-screen reader and editor of the message areas in MAIL/ (a terminal of at\n"
                "least 80x25).\n",
     .root = MESSAGE_ROOT},
    {.program = "MVReIdx",
     .summary = "Rebuilds the index file (.To) of every message area in MAIL/.\n",
     .root = MESSAGE_ROOT},
    {.program = "MVLink",
     .summary = "Links the reply chains of every message area in MAIL/ by subject; run it after MVPack.\n",
     .root = MESSAGE_ROOT},
    {.program = "MVPack",
     .summary = "Removes from every message area in MAIL/ the messages beyond its limits and those\n"
                "marked deleted, and rebuilds its index.\n",
     .root = MESSAGE_ROOT},
    {.program = "MVPoll",
     .summary = "Calls the systems of TRELX.Dat by modem and moves the mail by ZMODEM (full screen).\n",
     .root = POLL_ROOT},
    {.program = "MVConfig",
     .summary = "Edits the configuration MVMsg.Cfg and the limits of each message area (full screen).\n",
     .root = MESSAGE_ROOT},
};

void print_usage(const char* program)
{
    std::printf("Usage: %s [--help | --version]\n\n", program);
    for (const ProgramUsage& u : USAGES)
        if (std::strcmp(u.program, program) == 0)
            std::printf("%sWorks in the point's root directory, the current one: %s.\n", u.summary, u.root);
    std::printf("It takes no other arguments. See %s(1) and mvmsg(5).\n", program);
}

} // namespace

void cli_standard_options(int argc, char** argv, const char* program, const char* version)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            print_usage(program);
        else if (std::strcmp(argv[i], "--version") == 0)
            std::printf("%s %s\n", program, version);
        else
            continue;
        std::fflush(stdout);
        std::exit(0);
    }
}
