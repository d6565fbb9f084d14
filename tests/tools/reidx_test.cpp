// MVReIdx end to end: indexes rebuilt from the area files, its console texts, and damaged areas.
#include "tests/support/run.h"
#include "tests/support/testroot.h"
#include "tests/tools/tooltest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

// Runs the built MVReIdx program in a throwaway mail root and compares the .To index files it
// leaves with the ones the fixture's appends wrote. The tests set aside the wanted bytes, then
// remove, block or damage an index or an area, run the program and check its exit code, console
// text and files. Area files must come out byte for byte as they went in. The last test feeds the
// program the six kinds of damage that make_damaged_area lays out.
TEST(ReIdx, RecreatesLostIndexesAsTheAppendsWroteThem)
{
    TempRoot root;
    std::vector<FixtureMessage> msgs(3);
    msgs[1].to = "JOHN DOE";
    msgs[2].flags = MSG_DELETED;
    add_messages(root, "ALPHA", "ALPHA", msgs);
    add_messages(root, "EMPTY", "EMPTY", {});
    std::string original = read_file(root / "MAIL/ALPHA.To");
    std::filesystem::remove(root / "MAIL/ALPHA.To");
    // An area without messages has an index of zero bytes, so this text must be gone afterwards; a
    // rebuild that skipped empty areas would leave it.
    write_file(root / "MAIL/EMPTY.To", "stale index bytes");
    std::string area_before = read_file(root.area_path("ALPHA"));

    RunResult r = run_program(bin_path("MVReIdx"), root.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("\nMVReIdx v1.01", 0), 0u) << r.out;
    EXPECT_EQ(after_banner(r.out), "\nReIndexing    ALPHA.Msg:"
                                   "\rReIndexing    ALPHA.Msg:     1"
                                   "\rReIndexing    ALPHA.Msg:     2"
                                   "\rReIndexing    ALPHA.Msg:     3"
                                   "\nReIndexing    EMPTY.Msg:\n");
    EXPECT_EQ(read_file(root / "MAIL/ALPHA.To"), original);
    EXPECT_EQ(read_file(root / "MAIL/EMPTY.To"), "");
    EXPECT_EQ(read_file(root.area_path("ALPHA")), area_before) << "area files are never written";
}

TEST(ReIdx, AnAreaEndingInsideAHeaderStopsTheWalkThere)
{
    TempRoot root;
    add_messages(root, "CUT", "CUT", {{}, {}});
    std::string file = read_file(root.area_path("CUT"));
    std::string index = read_file(root / "MAIL/CUT.To");
    // The 100 extra bytes are fewer than one message header, so the walk ends after the two whole
    // records and the index must match the one saved before.
    write_file(root.area_path("CUT"), file + std::string(100, 'h'));
    RunResult r = run_program(bin_path("MVReIdx"), root.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(read_file(root / "MAIL/CUT.To"), index);
}

TEST(ReIdx, AnIndexThatCannotBeCreatedIsReportedAndLeftAlone)
{
    TempRoot root;
    add_messages(root, "ALPHA", "ALPHA", {{}});
    add_messages(root, "BETA", "BETA", {{}});
    std::string beta_index = read_file(root / "MAIL/BETA.To");
    // A directory where ALPHA's index should be cannot be opened as a file, even by root.
    std::filesystem::remove(root / "MAIL/ALPHA.To");
    std::filesystem::create_directory(root / "MAIL/ALPHA.To");
    write_file(root / "MAIL/ALPHA.To/keep", "kept");
    std::filesystem::remove(root / "MAIL/BETA.To");

    RunResult r = run_program(bin_path("MVReIdx"), root.path());
    EXPECT_EQ(r.exitCode, 2) << "the run finished, but an area failed";
    EXPECT_EQ(after_banner(r.out), "Error: Can't create ./MAIL/ALPHA.To\n"
                                   "\nReIndexing     BETA.Msg:"
                                   "\rReIndexing     BETA.Msg:     1\n");
    EXPECT_EQ(read_file(root / "MAIL/ALPHA.To/keep"), "kept");
    EXPECT_EQ(read_file(root / "MAIL/BETA.To"), beta_index);
}

TEST(ReIdx, DamagedAreasNeverCrashAndOnlyIndexesAreWritten)
{
    // One generator serves all 30 rounds: each of the six kinds of damage comes up five times with
    // other lengths and offsets, and the fixed seed repeats them in every run.
    std::mt19937 rng(7);
    for (int round = 0; round < 30; ++round) {
        TempRoot root;
        make_damaged_area(root, round, rng);
        auto before = snapshot(root.path());

        RunResult r = run_program(bin_path("MVReIdx"), root.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto after = snapshot(root.path());
        for (const auto& [path, bytes] : after) {
            if (path.size() < 3 || path.substr(path.size() - 3) != ".To") {
                EXPECT_EQ(before[path], bytes) << path;
            }
        }
        // How many records survive the damage varies, so only the form is checked: whole index
        // entries of 40 bytes.
        EXPECT_EQ(read_file(root / "MAIL/AREA.To").size() % 40, 0u);
    }
}

} // namespace
