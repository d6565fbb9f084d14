// The standard options of every program of the suite (--help and --version in an empty directory,
// no configuration needed; any other argument refused with the usage text, nothing done), MVPoll's
// own options, and the argument errors of the test peers
// zmline and zmtest.
#include "tests/support/run.h"
#include "tests/support/testroot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The programs of this build, from CMake.
std::vector<std::string> programs()
{
    std::istringstream words(MVMSG_PROGRAMS);
    std::vector<std::string> list;
    for (std::string w; words >> w;)
        list.push_back(w);
    return list;
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(StandardOptions, HelpAndVersionAnswerInAnEmptyDirectory)
{
    ASSERT_GE(programs().size(), 5u);
    for (const std::string& program : programs()) {
        SCOPED_TRACE(program);
        TempDir empty;
        RunResult help = run_program(bin_path(program), empty.path(), {"--help"});
        EXPECT_EQ(help.exitCode, 0);
        // The first line; a program with options of its own shows them on the next.
        EXPECT_TRUE(starts_with(help.out, "Usage: " + program + " [--help | --version]\n")) << help.out;
        EXPECT_NE(help.out.find("\n\n"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("point's root directory"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("See " + program + "(1)"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");

        RunResult version = run_program(bin_path(program), empty.path(), {"--version"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_TRUE(starts_with(version.out, program + " v")) << version.out;
        EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << "one line: " << version.out;
        EXPECT_EQ(version.err, "");

        EXPECT_TRUE(list_dir(empty.path()).empty()) << "nothing written";
    }
}

TEST(StandardOptions, VersionLineIsTheBannersNameAndVersion)
{
    // The console programs print their banner in a point's root; it begins with the version line.
    for (const char* program : {"MVReIdx", "MVLink", "MVPack", "MVToss"}) {
        SCOPED_TRACE(program);
        TempRoot root;
        RunResult version = run_program(bin_path(program), root.path(), {"--version"});
        RunResult run = run_program(bin_path(program), root.path());
        ASSERT_EQ(version.exitCode, 0);
        std::string line = version.out.substr(0, version.out.size() - 1);
        EXPECT_EQ(line, std::string(program) + " v1.01");
        EXPECT_TRUE(starts_with(run.out, "\n" + line + " - Compiled ")) << run.out;
    }
}

// Every file under `dir` with its bytes: what a run must leave as it was.
std::map<std::string, std::string> snapshot(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        files[e.path().string()] = e.is_regular_file() ? read_file(e.path().string()) : "<dir>";
    return files;
}

// An argument a program does not take ends it before it does anything: MVPack -h must not pack.
TEST(StandardOptions, AnUnknownArgumentPrintsTheUsageOnStandardErrorAndDoesNothing)
{
    for (const std::string& program : programs()) {
        for (const char* arg : {"-h", "-x", "foo", "--pol"}) {
            SCOPED_TRACE(program + " " + arg);
            TempRoot root;
            // Work each program would do: an area beyond its limit, a packet to toss, a poller's root.
            root.config.defaultMaxMessages = 1;
            root.save_config();
            add_messages(root, "NETMAIL", "NETMAIL", {FixtureMessage{}, FixtureMessage{}, FixtureMessage{}});
            write_file(root / "RCV/0a0b0c0d.Pkt", std::string(60, '\0'));
            write_file(root / "MVPoll.Cfg", std::string(256, '\0'));
            auto before = snapshot(root.path());
            RunResult r = run_program(bin_path(program), root.path(), {arg}, "", {}, 20);
            EXPECT_EQ(r.exitCode, 64);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(starts_with(r.err, program + ": unknown argument " + arg + "\nUsage: " + program + " [--help | --version]\n"))
                << r.err;
            EXPECT_EQ(snapshot(root.path()), before);
        }
    }
}

TEST(StandardOptions, HelpOrVersionAnswersBeforeAnUnknownArgumentIsRefused)
{
    TempDir empty;
    RunResult later = run_program(bin_path("MVReIdx"), empty.path(), {"foo", "--version", "--help"});
    EXPECT_EQ(later.exitCode, 0);
    EXPECT_EQ(later.out, "MVReIdx v1.01\n");
}

// MVPoll's own options: a value each needs, checked before anything is done.
TEST(StandardOptions, MVPollOptionValuesAreChecked)
{
    struct Case {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--tries"}, "MVPoll: --tries needs a value (N)"},
        {{"--poll", "--tries", "0"}, "MVPoll: --tries needs a number from 1 to 9999, not \"0\""},
        {{"--poll", "--tries=x3"}, "MVPoll: --tries needs a number from 1 to 9999, not \"x3\""},
        {{"--poll", "--at", "24:00"}, "MVPoll: --at needs a time of day HH:MM, not \"24:00\""},
        {{"--poll", "--at", "3:00"}, "MVPoll: --at needs a time of day HH:MM, not \"3:00\""},
        {{"--queue", "201"}, "MVPoll: --queue needs a system number from 1 to 200, not \"201\""},
        {{"--tries", "3"}, "MVPoll: --tries and --at go with --poll"},
        {{"--poll=yes"}, "MVPoll: --poll takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        TempDir dir;
        RunResult r = run_program(bin_path("MVPoll"), dir.path(), c.args, "", {}, 20);
        EXPECT_EQ(r.exitCode, 64);
        EXPECT_TRUE(starts_with(r.err, std::string(c.said) + "\nUsage: MVPoll")) << r.err;
        EXPECT_TRUE(list_dir(dir.path()).empty());
    }
}

TEST(PeerArguments, HelpPrintsTheUsageAndErrorsSayWhatIsWrong)
{
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int exitCode;
        const char* said; // the first line: on standard error for an error, else empty
    } cases[] = {
        {"zmline", {"--help"}, 0, ""},
        {"zmline", {}, 64, "zmline: --link is missing"},
        {"zmline", {"--link", "/nonexistent/com1"}, 64, "zmline: neither --link2 nor a program after --"},
        {"zmline", {"--seed"}, 64, "zmline: --seed needs a value"},
        {"zmline", {"--flip", "lots", "--link", "x", "--", "true"}, 64, "zmline: --flip needs a number, not \"lots\""},
        {"zmline", {"--fast", "1"}, 64, "zmline: unknown argument --fast"},
        {"zmtest", {"--help"}, 0, ""},
        {"zmtest", {}, 64, "zmtest: send or receive is missing"},
        {"zmtest", {"send", "/dev/null"}, 64, "zmtest: too few arguments"},
        {"zmtest", {"fetch", "/dev/null", "f"}, 64, "zmtest: unknown command fetch"},
        {"zmtest", {"--rate"}, 64, "zmtest: --rate needs a value"},
        {"zmtest", {"--window", "4k", "send", "/dev/null", "f"}, 64, "zmtest: --window needs a number, not \"4k\""},
        {"zmtest", {"--turbo", "send", "/dev/null", "f"}, 64, "zmtest: unknown option --turbo"},
    };
    for (const Case& c : cases) {
        std::string shown = std::string(c.program);
        for (const std::string& a : c.args)
            shown += " " + a;
        SCOPED_TRACE(shown);
        TempDir dir;
        RunResult r = run_program(bin_path(c.program), dir.path(), c.args, "", {}, 10);
        EXPECT_EQ(r.exitCode, c.exitCode);
        std::string usage = "usage: " + std::string(c.program) + " [options] ";
        if (c.exitCode == 0) {
            EXPECT_TRUE(starts_with(r.out, usage)) << r.out;
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(starts_with(r.err, std::string(c.said) + "\n" + usage)) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

} // namespace
