// The command line of the suite's programs: --help, --version, a program's own options, and the
// usage text on an argument error.
// Common layer: prints and ends the program; it never reads the configuration or a point's
// directories, so every option is answered anywhere, even in an empty directory, and an argument
// error leaves every file as it was.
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
     .summary = "Calls the systems of TRELX.Dat by modem and moves the mail by ZMODEM (full screen,\n"
                "or unattended with --poll).\n",
     .root = POLL_ROOT},
    {.program = "MVConfig",
     .summary = "Edits the configuration MVMsg.Cfg and the limits of each message area (full screen).\n",
     .root = MESSAGE_ROOT},
};

void print_usage(FILE* to, const char* program, std::span<const CliOption> options)
{
    std::fprintf(to, "Usage: %s [--help | --version]\n", program);
    if (!options.empty()) {
        std::fprintf(to, "       %s", program);
        for (const CliOption& o : options)
            std::fprintf(to, o.value ? " [%s %s]" : " [%s]", o.name, o.value);
        std::fputs("\n", to);
    }
    std::fputs("\n", to);
    for (const ProgramUsage& u : USAGES)
        if (std::strcmp(u.program, program) == 0)
            std::fprintf(to, "%sWorks in the point's root directory, the current one: %s.\n", u.summary, u.root);
    if (options.empty()) {
        std::fprintf(to, "It takes no other arguments. See %s(1) and mvmsg(5).\n", program);
        return;
    }
    std::fputs("\n", to);
    for (const CliOption& o : options) {
        std::string shown = std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
        std::fprintf(to, "  %-14s %s\n", shown.c_str(), o.help);
    }
    std::fprintf(to, "\nSee %s(1) and mvmsg(5).\n", program);
}

const CliOption* find_option(std::span<const CliOption> options, const std::string& name)
{
    for (const CliOption& o : options)
        if (name == o.name)
            return &o;
    return nullptr;
}

} // namespace

void cli_usage_error(const char* program, const std::string& what, std::span<const CliOption> options)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, what.c_str());
    print_usage(stderr, program, options);
    std::exit(EXIT_USAGE);
}

std::vector<CliArg> cli_standard_options(int argc, char** argv, const char* program, const char* version,
                                         std::span<const CliOption> options)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            print_usage(stdout, program, options);
        else if (std::strcmp(argv[i], "--version") == 0)
            std::printf("%s %s\n", program, version);
        else
            continue;
        std::fflush(stdout);
        std::exit(0);
    }
    std::vector<CliArg> found;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::size_t eq = arg.find('=');
        std::string name = arg.substr(0, eq);
        const CliOption* o = arg.starts_with("--") ? find_option(options, name) : nullptr;
        if (o == nullptr)
            cli_usage_error(program, "unknown argument " + arg, options);
        CliArg a{.name = name, .value = ""};
        if (o->value == nullptr) {
            if (eq != std::string::npos)
                cli_usage_error(program, name + " takes no value", options);
        } else if (eq != std::string::npos) {
            a.value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            a.value = argv[++i];
        } else {
            cli_usage_error(program, name + " needs a value (" + o->value + ")", options);
        }
        found.push_back(a);
    }
    return found;
}
