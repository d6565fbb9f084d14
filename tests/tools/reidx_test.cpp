// MVReIdx end to end: indexes rebuilt from the area files, its console texts, and damaged areas.
#include "tests/support/run.h"
#include "tests/support/testroot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

namespace {

// The console output after the banner line.
std::string after_banner(const std::string& out)
{
    auto first = out.find('\n', 1);
    return first == std::string::npos ? "" : out.substr(first + 1);
}

std::map<std::string, std::string> snapshot(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[e.path().string()] = read_file(e.path().string());
    return files;
}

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
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(after_banner(r.out), "Error: Can't create ./MAIL/ALPHA.To\n"
                                   "\nReIndexing     BETA.Msg:"
                                   "\rReIndexing     BETA.Msg:     1\n");
    EXPECT_EQ(read_file(root / "MAIL/ALPHA.To/keep"), "kept");
    EXPECT_EQ(read_file(root / "MAIL/BETA.To"), beta_index);
}

TEST(ReIdx, DamagedAreasNeverCrashAndOnlyIndexesAreWritten)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 30; ++round) {
        TempRoot root;
        std::vector<FixtureMessage> msgs(5);
        for (auto& m : msgs)
            m.text = std::string(rng() % 300, 't');
        add_messages(root, "AREA", "AREA", msgs);
        std::string file = read_file(root.area_path("AREA"));
        switch (round % 3) {
        case 0: // a part length pointing far past the end of the file
            file[128 + 180] = '\xFF';
            file[128 + 181] = '\xFF';
            break;
        case 1: // a record cut in the middle
            file.resize(128 + rng() % (file.size() - 128));
            break;
        default: // garbage over the records
            for (std::size_t i = 128 + rng() % 400; i < file.size(); i += 1 + rng() % 7)
                file[i] = static_cast<char>(rng());
        }
        write_file(root.area_path("AREA"), file);
        write_file(root / "MAIL/JUNK.Msg", std::string(rng() % 2000, '\xEE'));
        auto before = snapshot(root.path());

        RunResult r = run_program(bin_path("MVReIdx"), root.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto after = snapshot(root.path());
        for (const auto& [path, bytes] : after) {
            if (path.size() < 3 || path.substr(path.size() - 3) != ".To") {
                EXPECT_EQ(before[path], bytes) << path;
            }
        }
        EXPECT_EQ(read_file(root / "MAIL/AREA.To").size() % 40, 0u);
    }
}

} // namespace
