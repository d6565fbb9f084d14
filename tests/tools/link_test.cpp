// MVLink end to end: reply chains by subject, its console texts, the link table's capacity and
// damaged areas.
#include "tests/support/run.h"
#include "tests/support/testroot.h"
#include "tests/tools/tooltest.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct Links {
    std::int16_t replyTo, nextReply;
    bool operator==(const Links&) const = default;
};

std::vector<Links> links_of(const std::string& msg_path)
{
    std::vector<Links> out;
    for (const StoredMessage& m : read_area(msg_path))
        out.push_back({m.header.replyTo, m.header.nextReply});
    return out;
}

// Gives message n (1-based) of an area the links `l` in its stored header.
void store_links(const std::string& msg_path, int n, Links l)
{
    std::string file = read_file(msg_path);
    std::int32_t ofs = read_area(msg_path).at(static_cast<std::size_t>(n - 1)).offset;
    MessageHeader h = header_at(file, ofs);
    h.replyTo = l.replyTo;
    h.nextReply = l.nextReply;
    put_header_at(file, ofs, h);
    write_file(msg_path, file);
}

// The area file with every message's links cleared, to compare everything but the links.
std::string without_links(const std::string& msg_path)
{
    std::string file = read_file(msg_path);
    for (const StoredMessage& m : read_area(msg_path)) {
        MessageHeader h = header_at(file, m.offset);
        h.replyTo = 0;
        h.nextReply = 0;
        put_header_at(file, m.offset, h);
    }
    return file;
}

TEST(Link, ChainsSubjectsIgnoringCaseAndClearsEveryOtherLink)
{
    TempRoot root;
    // Hello/HELLO chain across Other; A0001 (5) must not split the chain of A (10, 11); a deleted
    // message is linked like the others; unique subjects lose whatever links they held.
    std::vector<std::string> subjects = {"Hello", "Other", "HELLO", "Unique", "A0001", "x6", "x7", "x8", "x9",
                                         "A", "a", "hello"};
    std::vector<FixtureMessage> msgs(subjects.size());
    for (std::size_t i = 0; i < subjects.size(); ++i)
        msgs[i].subject = subjects[i];
    msgs[11].flags = MSG_DELETED;
    add_messages(root, "ALPHA", "ALPHA", msgs);
    std::string path = root.area_path("ALPHA");
    store_links(path, 2, {7, 9});
    store_links(path, 4, {-3, 12});
    store_links(path, 11, {1, 1});
    std::string before = without_links(path);
    std::string index_before = read_file(root / "MAIL/ALPHA.To");

    RunResult r = run_program(bin_path("MVLink"), root.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("\nMVLink v1.01", 0), 0u) << r.out;
    std::string expected = "\nLinking    ALPHA.Msg: SCAN\b\b\b\bSORT\b\b\b\b";
    for (int j = 1; j <= 12; ++j)
        expected += "\rLinking    ALPHA.Msg: " + std::string(j < 10 ? "    " : "   ") + std::to_string(j);
    EXPECT_EQ(after_banner(r.out), expected + "\n");

    std::vector<Links> want = {{0, 3},  {0, 0},  {1, 12}, {0, 0}, {0, 0},  {0, 0},
                               {0, 0}, {0, 0}, {0, 0}, {0, 11}, {10, 0}, {3, 0}};
    EXPECT_EQ(links_of(path), want);
    EXPECT_EQ(without_links(path), before) << "only the links change";
    EXPECT_EQ(read_file(root / "MAIL/ALPHA.To"), index_before);

    // A second run finds everything linked and writes nothing new.
    std::string linked = read_file(path);
    EXPECT_EQ(run_program(bin_path("MVLink"), root.path()).exitCode, 0);
    EXPECT_EQ(read_file(path), linked);
}

TEST(Link, AnAreaOverTheTableIsLeftByteForByte)
{
    TempRoot root;
    add_messages(root, "BIG", "BIG", std::vector<FixtureMessage>(5000));
    add_messages(root, "SMALL", "SMALL", std::vector<FixtureMessage>(2));
    std::string path = root.area_path("BIG");

    RunResult r = run_program(bin_path("MVLink"), root.path());
    EXPECT_EQ(r.exitCode, 0);
    std::vector<Links> links = links_of(path);
    ASSERT_EQ(links.size(), 5000u);
    EXPECT_EQ(links.front(), (Links{0, 2}));
    EXPECT_EQ(links[2500], (Links{2500, 2502}));
    EXPECT_EQ(links.back(), (Links{4999, 0}));

    // One message more than the table holds, once with an honest messageCount and once with a
    // messageCount that hides the excess records from the first check.
    add_messages(root, "BIG", "BIG", {{}});
    for (std::int16_t count : {5001, 10}) {
        SCOPED_TRACE(count);
        std::string file = read_file(path);
        file[4] = static_cast<char>(count & 0xFF);
        file[5] = static_cast<char>(count >> 8);
        write_file(path, file);
        store_links(root.area_path("SMALL"), 1, {0, 0});
        auto before = snapshot(root / "MAIL");

        r = run_program(bin_path("MVLink"), root.path());
        EXPECT_EQ(r.exitCode, 2) << "an area was left alone";
        std::string shown = count > 5000 ? "\nLinking      BIG.Msg:  [exceeds 5000 link maximum]"
                                         : "\nLinking      BIG.Msg: SCAN\b\b\b\b [exceeds 5000 link maximum]";
        EXPECT_EQ(after_banner(r.out).substr(0, shown.size()), shown);
        EXPECT_EQ(read_file(path), before[root / "MAIL/BIG.Msg"]);
        EXPECT_EQ(links_of(root.area_path("SMALL")).front(), (Links{0, 2})) << "the next area is linked";
    }
}

TEST(Link, DamagedAreasNeverCrashAndKeepTheirLength)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 24; ++round) {
        TempRoot root;
        make_damaged_area(root, round, rng);
        auto before = snapshot(root / "MAIL");

        RunResult r = run_program(bin_path("MVLink"), root.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        for (const auto& [path, bytes] : snapshot(root / "MAIL"))
            EXPECT_EQ(bytes.size(), before[path].size()) << path;
        EXPECT_EQ(read_file(root / "MAIL/AREA.To"), before[root / "MAIL/AREA.To"]);
    }
}

TEST(Link, AMissingConfigurationEndsTheRun)
{
    TempRoot root;
    std::filesystem::remove(root / "MVMsg.Cfg");
    RunResult r = run_program(bin_path("MVLink"), root.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "\nUnable to open MVMsg.Cfg");
}

} // namespace
