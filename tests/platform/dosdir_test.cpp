// DOS name rules on Linux: patterns, listings and the case-insensitive open.
#include "platform/dosdir.h"
#include "tests/support/testroot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

// The last two rows of the table turn on where '?' stands. "*.mo?" takes "y.mo" because its final
// '?' may match nothing, but not "y.m", where the 'o' is still owed, nor "y.mo12", where one '?'
// would have to cover two characters.
TEST(DosDir, PatternsMatchIgnoringCase)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.Msg", "ALPHA.MSG", true}, {"*.Msg", "alpha.msg", true}, {"*.Msg", "ALPHA.To", false},
        {"*.su?", "0101.SU1", true},  {"*.pkt", "a.b.PKT", true},   {"*", "", true},
        {"a*b*c", "aXXbYYc", true},   {"a*b*c", "aXXbYY", false},
        // '?'s that end a pattern may also match nothing, as on DOS; elsewhere '?' is one character.
        {"*.mo?", "y.mo", true},      {"*.su?", "0101.su", true},   {"?", "", true},
        {"a??", "a", true},           {"a??", "abcd", false},       {"*.mo?", "y.m", false},
        {"*.mo?", "y.mo12", false},   {"a?b", "ab", false},         {"?.pkt", ".pkt", false},
    };
    // All rows share this one check, so the pattern and name are printed to tell which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(dir_pattern_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(DosDir, ListingHasRegularFilesSortedByNameIgnoringCase)
{
    TempDir dir;
    for (const char* n : {"zeta.msg", "ALPHA.MSG", "Netmail.Msg", "other.To"})
        write_file(dir / n, "");
    // The directory and the dangling link both fit "*.Msg" by name, so only a check of what the
    // entry is can keep them out of the list below.
    std::filesystem::create_directory(dir / "DIR.Msg");
    ::symlink("/nonexistent", (dir / "dangling.Msg").c_str());
    EXPECT_EQ(dir_find(dir.path() + "/", "*.Msg"), (std::vector<std::string>{"ALPHA.MSG", "Netmail.Msg", "zeta.msg"}));
    // A missing directory gives an empty list, the same as one without matches.
    EXPECT_TRUE(dir_find(dir / "missing", "*").empty());
}

TEST(DosDir, ExistingFileIsFoundUnderAnotherCase)
{
    TempDir dir;
    write_file(dir / "NETMAIL.MSG", "x");
    // The answer carries the spelling on disk, not the one asked for.
    EXPECT_EQ(path_find_existing(dir / "NetMail.Msg"), dir / "NETMAIL.MSG");
    EXPECT_EQ(path_find_existing(dir / "NETMAIL.MSG"), dir / "NETMAIL.MSG");
    EXPECT_EQ(path_find_existing(dir / "Other.Msg"), "");
    EXPECT_TRUE(dir_exists(dir.path()));
    EXPECT_FALSE(dir_exists(dir / "NETMAIL.MSG"));
}

} // namespace
