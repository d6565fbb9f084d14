// The start-up every message program shares: the configuration file and the four directories, with
// their console texts and exit code. Run through MVReIdx, the smallest program that loads them.
#include "tests/support/run.h"
#include "tests/support/testroot.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(Startup, MissingConfigurationOrDirectoryStopsWithExitCode1)
{
    struct Case {
        const char* remove; // what the root lacks
        const char* shown;  // the whole console output
    } cases[] = {
        {"MVMsg.Cfg", "\nUnable to open MVMsg.Cfg"},
        {"MAIL", "\nMAIL subdirectory not found\n"},
        {"SEND", "\nSEND subdirectory not found\n"},
        {"RCV", "\nRCV subdirectory not found\n"},
        {"WORK", "\nWORK subdirectory not found\n"},
    };
    for (const Case& c : cases) {
        TempRoot root;
        std::filesystem::remove_all(root / c.remove);
        RunResult r = run_program(bin_path("MVReIdx"), root.path());
        EXPECT_EQ(r.exitCode, 1) << c.remove;
        EXPECT_EQ(r.out, c.shown) << c.remove;
    }
}

TEST(Startup, AConfigurationThatIsNotARegularFileIsReportedAsMissing)
{
    // MVToss would otherwise read the directory as an all-zero record and complain about its templates.
    for (const char* program : {"MVToss", "MVReIdx"}) {
        TempRoot root;
        std::filesystem::remove(root / "MVMsg.Cfg");
        std::filesystem::create_directory(root / "MVMsg.Cfg");
        RunResult r = run_program(bin_path(program), root.path());
        EXPECT_EQ(r.exitCode, 1) << program;
        EXPECT_EQ(r.out, "\nUnable to open MVMsg.Cfg") << program;
    }
}

TEST(Startup, ConfigurationNamedInUpperCaseIsFound)
{
    TempRoot root;
    std::filesystem::rename(root / "MVMsg.Cfg", root / "MVMSG.CFG");
    RunResult r = run_program(bin_path("MVReIdx"), root.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

} // namespace
