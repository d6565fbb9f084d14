// MVPack end to end: which messages go, the renumbered lastRead, the packed files record by record,
// its console texts, runs cut short at every write, and damaged areas.
#include "tests/support/run.h"
#include "tests/support/testroot.h"
#include "tests/tools/tooltest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>

namespace fs = std::filesystem;

namespace {

// In seconds, the unit of now_s(), so it can be added to or taken from a clock reading to make a
// message's `written` stamp.
constexpr std::int32_t DAY = 86400;

std::int32_t now_s() { return static_cast<std::int32_t>(std::time(nullptr)); }

// Copies the header out of the file's bytes, lets `edit` change it and copies it back; the bytes
// after the header stay as they are. The file must already hold a whole header, since the length
// is not checked here.
void edit_area_header(const std::string& msg_path, const std::function<void(AreaHeader&)>& edit)
{
    std::string file = read_file(msg_path);
    AreaHeader hdr;
    std::memcpy(&hdr, file.data(), sizeof hdr);
    edit(hdr);
    std::memcpy(file.data(), &hdr, sizeof hdr);
    write_file(msg_path, file);
}

// An area before the pack: its bytes and its messages in number order.
struct Before {
    // `file` holds the raw bytes that record offsets point into. Message n stands at msgs[n - 1].
    std::string file;
    std::vector<StoredMessage> msgs;
};

// Call it after the header edits and before the run: expect_packed compares header bytes 8 to 127
// and all kept records with what is read here.
Before take_before(const std::string& msg_path) { return {read_file(msg_path), read_area(msg_path)}; }

// Checks the packed area against the original: the same header but for the counts and `updated`,
// then exactly the kept records (by old number), each byte unchanged but its trailer, which holds
// its new offset; the file ends after the last one; the index has one record per kept message.
void expect_packed(const std::string& msg_path, const Before& before, const std::vector<int>& kept,
                   std::int16_t last_read, std::int32_t t0, std::int32_t t1)
{
    std::string file = read_file(msg_path);
    // Without a whole header the substr calls below would throw. A failed ASSERT returns only from
    // this function; the calling test goes on.
    ASSERT_GE(file.size(), 128u);
    AreaHeader hdr = read_area_header(msg_path);
    EXPECT_EQ(hdr.messageCount, static_cast<std::int16_t>(kept.size()));
    EXPECT_EQ(hdr.lastRead, last_read);
    // `t0` and `t1` are clock readings from before and after the run, so a stamp between them
    // shows that this run wrote the header.
    EXPECT_GE(hdr.updated, t0);
    EXPECT_LE(hdr.updated, t1);
    // The first eight bytes hold `updated`, messageCount and lastRead, which were checked above;
    // the remaining 120 bytes of the header must be identical.
    EXPECT_EQ(file.substr(8, 120), before.file.substr(8, 120)) << "limits and tag stay";

    // Builds the expected area body and index from the originals, in the order of `kept`, which
    // therefore has to be ascending.
    std::string body, index;
    for (int n : kept) {
        const StoredMessage& m = before.msgs.at(static_cast<std::size_t>(n - 1));
        std::string rec = before.file.substr(static_cast<std::size_t>(m.offset),
                                             static_cast<std::size_t>(message_record_len(m.header)));
        // Taken before `rec` is appended, so it is the offset where this record will start: the
        // first kept message gets 128, the next 128 plus the length of the first.
        auto new_ofs = static_cast<std::uint32_t>(128 + body.size());
        // The last four bytes of a record repeat its own offset, so they are the only ones that
        // change when the record moves.
        put_le32(reinterpret_cast<std::uint8_t*>(rec.data() + rec.size() - 4), new_ofs);
        body += rec;
        // Zeroed first, because the record is compared byte by byte, including what follows the
        // name. The name comes from the message header and not from the old index, so a stale
        // index entry must have been corrected.
        IndexRecord ir{};
        text_put(ir.toName, text_get(m.header.toName));
        ir.recordOffset = static_cast<std::int32_t>(new_ofs);
        index.append(reinterpret_cast<const char*>(&ir), sizeof ir);
    }
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary contents, as
    // EXPECT_EQ would.
    EXPECT_TRUE(file.substr(128) == body) << "records differ from the kept originals";
    // Dropping three characters removes "Msg" but keeps the dot, so "ALPHA.Msg" gives "ALPHA.To".
    EXPECT_TRUE(read_file(msg_path.substr(0, msg_path.size() - 3) + "To") == index) << "index";
}

// One pack of a single area. The lists hold message numbers from 1 as they were before the pack;
// `kept` is ascending, and `newLastRead` counts in the new numbering.
struct PackCase {
    const char* name;
    int count;                 // messages 1..count, arrived a day before the run
    std::int16_t maxMessages;
    std::int16_t maxDays;
    std::int16_t lastRead;
    std::vector<int> deleted;  // marked deleted
    std::vector<int> aged;     // arrived long before the cutoff
    std::vector<int> future;   // arrived a day after the run
    std::vector<int> unsent;   // no flag set (all others are sent)
    std::vector<int> kept;
    std::int16_t newLastRead;
};

TEST(Pack, RemovesWhatTheLimitsAndFlagsSayAndRenumbersLastRead)
{
    // Both ends are included; a > b gives an empty list.
    auto range = [](int a, int b) {
        std::vector<int> v;
        for (int i = a; i <= b; ++i)
            v.push_back(i);
        return v;
    };
    // Works on its own copy of `v` and keeps the order of what remains.
    auto minus = [](std::vector<int> v, std::vector<int> out) {
        std::erase_if(v, [&](int n) { return std::find(out.begin(), out.end(), n) != out.end(); });
        return v;
    };
    // The expected lastRead drops by one for each removed message while it is at least the number
    // kept so far, and never below 0. In the first case 50 falls to 20 over the 30 excess
    // messages; message 40 goes with 9 kept (20 >= 9: 19), and message 60 with 28 kept (19 < 28)
    // changes nothing. With maxDays 0, message 1 goes with 0 kept (4 to 3) and message 3 with 1
    // kept (3 to 2).
    const PackCase cases[] = {
        // The first 30 go unread whatever their flags, then age and deleted apply to the other 100.
        {"over maxMessages", 130, 100, 30, 50, {5, 40}, {60}, {}, {1, 2, 31}, minus(range(31, 130), {40, 60}), 19},
        {"maxMessages 0 removes all", 5, 0, 30, 3, {}, {}, {}, {}, {}, 0},
        {"maxDays 0 removes all that came before the run", 4, 100, 0, 4, {}, {}, {2, 4}, {}, {2, 4}, 2},
        // lastRead 10: message 3 goes with 2 kept (10 >= 2: 9), message 11 with 9 kept (9 >= 9: 8).
        {"deleted before and after lastRead", 12, 100, 30, 10, {3, 11}, {}, {}, {}, minus(range(1, 12), {3, 11}), 8},
        {"lastRead 0 stays 0", 4, 100, 30, 0, {1, 2}, {}, {}, {}, {3, 4}, 0},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        // Read before the area is built: the messages are dated from it, and it is the lower bound
        // for `updated`.
        std::int32_t t0 = now_s();
        std::vector<FixtureMessage> msgs(static_cast<std::size_t>(c.count));
        for (int n = 1; n <= c.count; ++n) {
            FixtureMessage& m = msgs[static_cast<std::size_t>(n - 1)];
            auto has = [n](const std::vector<int>& v) { return std::find(v.begin(), v.end(), n) != v.end(); };
            m.to = "USER " + std::to_string(n);
            // Lengths differ from message to message, so a record copied from the wrong place or
            // with the wrong length shows up. Message 50 gets 350 % 50 = 0 letters, which leaves
            // only the "\r".
            m.text = std::string(static_cast<std::size_t>(n * 7 % 50), 'a' + static_cast<char>(n % 26)) + "\r";
            // Only odd numbers carry a kludge line, so records with and without one stand side by
            // side.
            m.kludges = n % 2 ? "\x01MSGID: 2:280/1 " + std::to_string(n) : "";
            // `aged` wins over `future` if a number is in both. The fixed stamp lies far more than
            // 30 days back, the largest maxDays in the cases.
            m.written = has(c.aged) ? 700000000 : has(c.future) ? t0 + DAY : t0 - DAY;
            m.flags = static_cast<std::uint8_t>((has(c.unsent) ? 0 : MSG_SENT) | (has(c.deleted) ? MSG_DELETED : 0));
        }
        add_messages(root, "ALPHA", "ALPHA", msgs);
        std::string path = root.area_path("ALPHA");
        edit_area_header(path, [&](AreaHeader& h) {
            h.maxMessages = c.maxMessages;
            h.maxDays = c.maxDays;
            h.lastRead = c.lastRead;
        });
        // Has to follow the header edit, or the new limits would look like changes made by the
        // pack.
        Before before = take_before(path);

        RunResult r = run_program(bin_path("MVPack"), root.path());
        EXPECT_EQ(r.exitCode, 0);
        expect_packed(path, before, c.kept, c.newLastRead, t0, now_s());
        // The exact listing also shows that no temporary file stays behind.
        EXPECT_EQ(list_dir(root / "MAIL"), (std::vector<std::string>{"ALPHA.Msg", "ALPHA.To"}));
    }
}

TEST(Pack, AnAreaLeftWholeGetsItsCountAndIndexFromTheFile)
{
    TempRoot root;
    add_messages(root, "ALPHA", "ALPHA", std::vector<FixtureMessage>(3));
    std::string path = root.area_path("ALPHA");
    std::int32_t t0 = now_s();
    // The count is wrong on purpose: the file holds 3 messages. With `updated` at 1, the check
    // against `t0` passes only if the header is rewritten although no message goes.
    edit_area_header(path, [](AreaHeader& h) {
        h.messageCount = 7; // less than maxMessages, so nothing goes for the count
        h.maxDays = 32767;  // further back than the clock reaches
        h.updated = 1;
    });
    std::string index = read_file(root / "MAIL/ALPHA.To");
    // The first byte of the index is the first letter of the first record's toName.
    index[0] = 'Z'; // a stale toName
    write_file(root / "MAIL/ALPHA.To", index);
    Before before = take_before(path);

    EXPECT_EQ(run_program(bin_path("MVPack"), root.path()).exitCode, 0);
    expect_packed(path, before, {1, 2, 3}, 0, t0, now_s());
}

TEST(Pack, AMessageArrivingAtTheCutoffSecondStays)
{
    // The cutoff is taken from the clock when the run starts; a run that begins and ends within
    // one second of the test's clock pins it exactly.
    for (int attempt = 0; attempt < 10; ++attempt) {
        TempRoot root;
        std::int32_t t0 = now_s();
        std::vector<FixtureMessage> msgs(2);
        // The two messages lie on either side of the limit of 3 * 86400 = 259200 seconds: the
        // first is 259201 seconds old at `t0` and goes, the second is exactly 259200 and stays.
        msgs[0].written = t0 - 3 * DAY - 1;
        msgs[1].written = t0 - 3 * DAY;
        add_messages(root, "ALPHA", "ALPHA", msgs);
        std::string path = root.area_path("ALPHA");
        edit_area_header(path, [](AreaHeader& h) { h.maxDays = 3; });
        Before before = take_before(path);
        EXPECT_EQ(run_program(bin_path("MVPack"), root.path()).exitCode, 0);
        // If the clock has moved on, the program may have taken a later cutoff, by which the
        // second message is too old as well. Such an attempt proves nothing and is repeated with a
        // fresh area.
        if (now_s() != t0)
            continue;
        // The clock still reads `t0` after the run, so `updated` can have no other value.
        expect_packed(path, before, {2}, 0, t0, t0);
        return;
    }
    // Ten attempts that each crossed a second are no evidence against the program, hence a skip
    // and not a failure.
    GTEST_SKIP() << "the clock never held still for a whole run";
}

TEST(Pack, AnAreaWithoutIndexIsReportedAndLeftAlone)
{
    TempRoot root;
    add_messages(root, "ALPHA", "ALPHA", std::vector<FixtureMessage>(2));
    std::vector<FixtureMessage> beta(3);
    beta[1].flags = MSG_DELETED;
    add_messages(root, "BETA", "BETA", beta);
    // A limit this long keeps age from removing anything, so only the deleted message of BETA
    // goes.
    for (const char* name : {"ALPHA", "BETA"})
        edit_area_header(root.area_path(name), [](AreaHeader& h) { h.maxDays = 32767; });
    fs::remove(root / "MAIL/ALPHA.To");
    std::string alpha = read_file(root.area_path("ALPHA"));

    RunResult r = run_program(bin_path("MVPack"), root.path());
    EXPECT_EQ(r.exitCode, 2) << "an area was skipped";
    EXPECT_EQ(r.out.rfind("\nMVPack v1.01", 0), 0u) << r.out;
    // The packing counter shows the messages kept so far: 1, still 1 after the deleted second
    // message, then 2. The ReIndex counter runs down over the two kept records, 1 and then 0.
    // ALPHA gets only the error line, without a "Packing" line.
    EXPECT_EQ(after_banner(r.out), "Error: Can't open ./MAIL/ALPHA.To\n"
                                   "\nPacking     BETA.Msg:"
                                   "\rPacking     BETA.Msg:     1"
                                   "\rPacking     BETA.Msg:     1"
                                   "\rPacking     BETA.Msg:     2"
                                   "\nReIndex     BETA.Msg:"
                                   "\rReIndex     BETA.Msg:     1"
                                   "\rReIndex     BETA.Msg:     0\n");
    EXPECT_EQ(read_file(root.area_path("ALPHA")), alpha);
    // The missing index is not created for the area that was skipped.
    EXPECT_EQ(list_dir(root / "MAIL"), (std::vector<std::string>{"ALPHA.Msg", "BETA.Msg", "BETA.To"}));
    EXPECT_EQ(read_area_header(root.area_path("BETA")).messageCount, 2);
}

TEST(Pack, AMissingConfigurationEndsTheRun)
{
    TempRoot root;
    fs::remove(root / "MVMsg.Cfg");
    RunResult r = run_program(bin_path("MVPack"), root.path());
    // Code 1 means the run could not start; code 2 is used where areas were left undone. The exact
    // output below also shows that no banner comes before the error.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "\nUnable to open MVMsg.Cfg\n");
}

// The message directory's files, with each area file's `updated` blanked so that two packs of the
// same area compare equal.
std::map<std::string, std::string> mail_state(const std::string& root)
{
    // Keyed by bare file name, so that states taken from different root directories can be
    // compared.
    std::map<std::string, std::string> files;
    for (const std::string& name : list_dir(root + "/MAIL")) {
        std::string bytes = read_file(root + "/MAIL/" + name);
        // `updated` is the first four bytes of an area file. Index files have no such stamp, and a
        // leftover such as "ALPHA.Msg.new" does not end in ".Msg", so both are kept byte for byte.
        if (name.ends_with(".Msg") && bytes.size() >= 4)
            bytes.replace(0, 4, 4, '\0');
        files[name] = bytes;
    }
    return files;
}

// Two areas big enough for many writes each, with removals of every kind, and their packed state.
struct KillFixture {
    TempRoot root;
    std::map<std::string, std::string> original; // as written, bytes untouched
    std::map<std::string, std::string> packed;   // mail_state after one whole pack

    // Builds the areas, records them as `original`, then packs a copy of the whole root to get
    // `packed`. The fixture's own root is still unpacked afterwards.
    KillFixture()
    {
        std::int32_t recent = now_s() - DAY;
        for (auto [name, count] : {std::pair{"ALPHA", 300}, std::pair{"BETA", 600}}) {
            std::vector<FixtureMessage> msgs(static_cast<std::size_t>(count));
            for (int n = 0; n < count; ++n) {
                msgs[static_cast<std::size_t>(n)].text = std::string(1000 + n % 300, 'a' + n % 26);
                // Counted from n = 0, every seventh message is too old and every third is marked
                // deleted; some are both.
                msgs[static_cast<std::size_t>(n)].written = n % 7 == 3 ? 700000000 : recent;
                msgs[static_cast<std::size_t>(n)].flags = n % 3 == 1 ? MSG_DELETED : MSG_SENT;
            }
            add_messages(root, name, name, msgs);
            edit_area_header(root.area_path(name), [count](AreaHeader& h) {
                // Five sixths of the messages: 250 of 300 in ALPHA and 500 of 600 in BETA, so the
                // first 50 and the first 100 go for the count alone.
                h.maxMessages = static_cast<std::int16_t>(count * 5 / 6);
                h.lastRead = 120;
            });
        }
        // Read after the header edits, so that restore() brings back the limits and lastRead too.
        for (const std::string& name : list_dir(root / "MAIL"))
            original[name] = read_file(root / ("MAIL/" + name));
        TempDir ref;
        fs::copy(root.path(), ref.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // A constructor cannot use ASSERT, which returns from the function; the fixture is still
        // completed when this run fails.
        EXPECT_EQ(run_program(bin_path("MVPack"), ref.path()).exitCode, 0);
        packed = mail_state(ref.path());
    }

    // Removes the whole directory and not just the known files, so that temporary files of an
    // earlier run cannot influence the next one.
    void restore() const
    {
        fs::remove_all(root / "MAIL");
        fs::create_directory(root / "MAIL");
        for (const auto& [name, bytes] : original)
            write_file(root / ("MAIL/" + name), bytes);
    }
};

TEST(Pack, ARunCutShortAtAnyWriteLeavesEachAreaWholeAndTheNextRunFinishes)
{
    // The file-size limit kills the program (SIGXFSZ) at the first write that would pass `limit`
    // bytes in any file, so each limit stops the pack at another write, the same one every time.
    KillFixture fx;
    // Two areas with two files each. This also stops the test early if the reference pack left
    // something else.
    ASSERT_EQ(fx.packed.size(), 4u);
    std::size_t largest = fx.packed.at("BETA.Msg").size();
    int killed = 0;
    // Starts at 0, where the first write to a file already fails, and goes on past the size of the
    // largest packed file, so that runs which finish are covered too.
    for (std::size_t limit = 0; limit <= largest + 32768; limit += 12288) {
        SCOPED_TRACE(limit);
        fx.restore();
        // prlimit sets the limit and then runs the program under it. A core size of 0 keeps the
        // killed runs from writing core files, and "--" ends prlimit's own options.
        RunResult r = run_program("/usr/bin/prlimit",
                                  fx.root.path(), {"--fsize=" + std::to_string(limit), "--core=0", "--", bin_path("MVPack")});
        // A death by signal is reported as 128 plus the signal number. Any other code except 0
        // would mean that the program failed in its own way.
        if (r.exitCode == 128 + SIGXFSZ)
            ++killed;
        else
            ASSERT_EQ(r.exitCode, 0) << r.err;
        auto state = mail_state(fx.root.path());
        for (const char* area : {"ALPHA", "BETA"}) {
            std::string msg = std::string(area) + ".Msg", idx = std::string(area) + ".To";
            std::string orig_msg = fx.original.at(msg);
            // mail_state blanks `updated`, so the original needs the same treatment before the two
            // can be compared.
            orig_msg.replace(0, 4, 4, '\0');
            // Area and index must come from the same state: a packed area beside the old index
            // matches neither line, since the old offsets no longer fit. Temporary files are
            // tolerated here and must be gone only after the next run.
            bool is_original = state[msg] == orig_msg && state[idx] == fx.original.at(idx);
            bool is_packed = state[msg] == fx.packed.at(msg) && state[idx] == fx.packed.at(idx);
            EXPECT_TRUE(is_original || is_packed) << area;
        }
        // Without a limit the next run has to reach the same result from either state. An area
        // that is already packed must therefore come through a second pack unchanged.
        ASSERT_EQ(run_program(bin_path("MVPack"), fx.root.path()).exitCode, 0);
        EXPECT_EQ(mail_state(fx.root.path()), fx.packed);
    }
    // Guards the test itself: if the limit stopped killing the program, the loop would pass
    // without having tested an interruption.
    EXPECT_GT(killed, 20);
}

TEST(Pack, WhatAnInterruptedRunLeftIsSettledByTheNext)
{
    KillFixture fx;
    const std::string alpha_msg = fx.packed.at("ALPHA.Msg"), alpha_idx = fx.packed.at("ALPHA.To");
    struct Leftover {
        const char* name;
        std::map<std::string, std::string> files; // written over the original MAIL
    };
    // The states follow the order of the commit: the area is written as ".Msg.new", the index as
    // ".To.tmp" and then ".To.new", and the area is put in place before the index. 40 * 9 bytes
    // are nine whole index records. In the last state the old ALPHA.To still lies beside the
    // packed area, and only ALPHA.To.new fits it.
    const Leftover states[] = {
        {"packed area half written", {{"ALPHA.Msg.new", alpha_msg.substr(0, alpha_msg.size() / 2)}}},
        {"packed index half written", {{"ALPHA.Msg.new", alpha_msg}, {"ALPHA.To.tmp", alpha_idx.substr(0, 40 * 9)}}},
        {"both written, not committed", {{"ALPHA.Msg.new", alpha_msg}, {"ALPHA.To.new", alpha_idx}}},
        {"committed, index not yet in place", {{"ALPHA.Msg", alpha_msg}, {"ALPHA.To.new", alpha_idx}}},
    };
    for (const Leftover& s : states) {
        SCOPED_TRACE(s.name);
        fx.restore();
        for (const auto& [name, bytes] : s.files)
            write_file(fx.root / ("MAIL/" + name), bytes);
        ASSERT_EQ(run_program(bin_path("MVPack"), fx.root.path()).exitCode, 0);
        // The maps must match in their names too, so a leftover ".new" or ".tmp" file fails the
        // test.
        EXPECT_EQ(mail_state(fx.root.path()), fx.packed);
    }
}

TEST(Pack, AnAreaThatCannotBeWrittenIsReportedAndLeftAsItWas)
{
    // With SIGXFSZ ignored, a write past the file-size limit fails (EFBIG) as on a full disk: the
    // large area cannot be packed, the small one still is.
    KillFixture fx;
    // Lies between the two packed sizes: ALPHA fits with 1000 bytes to spare and BETA does not,
    // which the next line makes sure of.
    std::size_t limit = fx.packed.at("ALPHA.Msg").size() + 1000;
    ASSERT_LT(limit, fx.packed.at("BETA.Msg").size());
    // An ignored signal stays ignored across exec, so the shell's trap still holds in prlimit and
    // in the program it starts.
    RunResult r = run_program("/bin/sh", fx.root.path(),
                              {"-c", "trap '' XFSZ; exec /usr/bin/prlimit --fsize=" + std::to_string(limit) +
                                         " --core=0 -- " + bin_path("MVPack")});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.out.find("\nError: Can't create ./MAIL/BETA.Msg.new\n"), std::string::npos) << r.out;
    auto state = mail_state(fx.root.path());
    EXPECT_EQ(state.size(), 4u) << "nothing left beside the areas";
    EXPECT_EQ(state["ALPHA.Msg"], fx.packed.at("ALPHA.Msg"));
    EXPECT_EQ(state["ALPHA.To"], fx.packed.at("ALPHA.To"));
    // Compared with the raw bytes, so even `updated` must be untouched; ALPHA was rewritten and
    // can be compared only with its stamp blanked.
    EXPECT_EQ(read_file(fx.root.area_path("BETA")), fx.original.at("BETA.Msg"));
    EXPECT_EQ(state["BETA.To"], fx.original.at("BETA.To"));
}

TEST(Pack, AWrongIndexOrMessageCountLosesNoIntactMessage)
{
    // Six intact messages; the index or messageCount is damaged. The walk of the area file wins.
    const struct {
        // `apply` damages the index, the header or both after the intact state was recorded. In
        // the second case 40 + 36 is the offset field of the second 40-byte index record. In the
        // last, 6 real messages against a limit of 5 cost only message 1, although a count of 20
        // would call for 15 removals.
        const char* damage;
        std::function<void(std::string& index, AreaHeader& hdr)> apply;
        std::int16_t maxMessages;
        std::vector<int> kept;
    } cases[] = {
        {"index cut to 3 of 6", [](std::string& index, AreaHeader&) { index.resize(3 * 40); }, 100, {1, 2, 3, 4, 5, 6}},
        {"one bad index offset",
         [](std::string& index, AreaHeader&) { put_le32(reinterpret_cast<std::uint8_t*>(index.data() + 40 + 36), 999999); },
         100, {1, 2, 3, 4, 5, 6}},
        {"messageCount 20, maxMessages 5", [](std::string&, AreaHeader& hdr) { hdr.messageCount = 20; }, 5,
         {2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        TempRoot root;
        std::vector<FixtureMessage> msgs(6);
        for (std::size_t i = 0; i < msgs.size(); ++i) {
            msgs[i].subject = "No " + std::to_string(i + 1);
            msgs[i].text = std::string(10 * (i + 1), 'x') + "\r";
        }
        add_messages(root, "ALPHA", "ALPHA", msgs);
        std::string path = root.area_path("ALPHA");
        edit_area_header(path, [&](AreaHeader& h) {
            h.maxDays = 32767;
            h.maxMessages = c.maxMessages;
        });
        // Taken before the damage, so the result is measured against the intact messages.
        Before before = take_before(path);
        std::string index = read_file(root / "MAIL/ALPHA.To");
        AreaHeader hdr = read_area_header(path);
        c.apply(index, hdr);
        write_file(root / "MAIL/ALPHA.To", index);
        // Replaces the whole header with the copy that `apply` was given.
        edit_area_header(path, [&](AreaHeader& h) { h = hdr; });

        std::int32_t t0 = now_s();
        RunResult r = run_program(bin_path("MVPack"), root.path());
        std::int32_t t1 = now_s();
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("\nIndex or messageCount of ./MAIL/ALPHA.Msg is wrong: its 6 messages are taken from "
                             "the area file\n"),
                  std::string::npos)
            << r.out;
        expect_packed(path, before, c.kept, 0, t0, t1);
    }
}

TEST(Pack, AnAreaDamagedInTheMiddleIsReportedAndLeftAsItIs)
{
    TempRoot root;
    add_messages(root, "ALPHA", "ALPHA", std::vector<FixtureMessage>(4));
    add_messages(root, "BETA", "BETA", std::vector<FixtureMessage>(2));
    std::string file = read_file(root.area_path("ALPHA"));
    // The first record starts right after the 128-byte header, so the second starts at 128 plus
    // the length of the first. The error message must name this offset.
    const std::int32_t second = 128 + static_cast<std::int32_t>(message_record_len(header_at(file, 128)));
    file[static_cast<std::size_t>(second) + 180] = '\x70'; // the second message's textLength
    write_file(root.area_path("ALPHA"), file);
    // With maxDays 0 every message would go, so ALPHA keeping its bytes shows that it was not
    // packed, while BETA ends up empty.
    for (const char* name : {"ALPHA", "BETA"})
        edit_area_header(root.area_path(name), [](AreaHeader& h) { h.maxDays = 0; });
    auto before = snapshot(root / "MAIL");

    RunResult r = run_program(bin_path("MVPack"), root.path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("\nPacking    ALPHA.Msg:\nError: ./MAIL/ALPHA.Msg is damaged at offset " +
                         std::to_string(second) + ", left as it is\n"),
              std::string::npos)
        << r.out;
    auto after = snapshot(root / "MAIL");
    EXPECT_EQ(after[root / "MAIL/ALPHA.Msg"], before[root / "MAIL/ALPHA.Msg"]);
    EXPECT_EQ(after[root / "MAIL/ALPHA.To"], before[root / "MAIL/ALPHA.To"]);
    EXPECT_EQ(read_area_header(root.area_path("BETA")).messageCount, 0) << "the next area is still packed";
}

TEST(Pack, AnIndexThatCannotBeCreatedEndsTheRunWithCode2)
{
    TempRoot root;
    add_messages(root, "ALPHA", "ALPHA", std::vector<FixtureMessage>(2));
    // A directory where the new index is written cannot be created as a file, even by root.
    fs::create_directory(root / "MAIL/ALPHA.To.tmp");
    // A file inside keeps the directory from being removed by a plain delete, which works only on
    // empty directories.
    write_file(root / "MAIL/ALPHA.To.tmp/keep", "kept");
    auto before = snapshot(root / "MAIL");
    RunResult r = run_program(bin_path("MVPack"), root.path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("\nError: Can't create ./MAIL/ALPHA.To.tmp\n"), std::string::npos) << r.out;
    // The whole directory is compared, so a half-finished ALPHA.Msg.new left behind would fail
    // here as well.
    EXPECT_EQ(snapshot(root / "MAIL"), before);
}

TEST(Pack, DamagedAreasNeverCrashAndComeOutWellFormedOrAsTheyWere)
{
    // The fixed seed makes the rounds repeatable, so a failing round number can be run again with
    // the same damage.
    std::mt19937 rng(5);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        TempRoot root;
        make_damaged_area(root, round, rng);
        std::string area = root.area_path("AREA");
        edit_area_header(area, [](AreaHeader& h) { h.maxDays = 32767; });
        // Read after the header edit, so these are the bytes the program gets to see.
        const std::string old_file = read_file(area);
        const std::string old_index = read_file(root / "MAIL/AREA.To");

        RunResult r = run_program(bin_path("MVPack"), root.path());
        // JUNK.Msg has no index in any round, so the code is 2 even when AREA is packed without
        // trouble.
        ASSERT_EQ(r.exitCode, 2) << r.err << "JUNK.Msg has no index";
        EXPECT_EQ(r.err, "");
        std::string file = read_file(area);
        std::string index = read_file(root / "MAIL/AREA.To");
        EXPECT_EQ(list_dir(root / "MAIL"), (std::vector<std::string>{"AREA.Msg", "AREA.To", "JUNK.Msg"}));
        // Two outcomes are allowed: the area is refused and stays byte for byte, or it is packed
        // and must pass the walk below.
        if (r.out.find("\nError: ./MAIL/AREA.Msg is damaged at offset ") != std::string::npos) {
            // Damage in the middle of the file: packing would cut off what follows it.
            EXPECT_EQ(file, old_file);
            EXPECT_EQ(index, old_index);
            continue;
        }
        // Packed: the file is whole records, each index record names one, in order, up to the end.
        EXPECT_LE(file.size(), old_file.size());
        ASSERT_EQ(index.size() % 40, 0u);
        // Walks the records from the end of the header. `next` is where the coming record must
        // start, so gaps, overlaps and a wrong order all show up as a mismatch with the index.
        std::size_t next = 128;
        for (std::size_t i = 0; i < index.size(); i += 40) {
            auto ofs = le32(reinterpret_cast<const std::uint8_t*>(index.data() + i + 36));
            ASSERT_EQ(ofs, next);
            // Makes sure that the header can be read before header_at is called, and the check
            // after the step does the same for the whole record before its trailer is read.
            ASSERT_LE(next + 260, file.size());
            next += static_cast<std::size_t>(message_record_len(header_at(file, static_cast<std::int32_t>(ofs))));
            ASSERT_LE(next, file.size());
            EXPECT_EQ(le32(reinterpret_cast<const std::uint8_t*>(file.data() + next - 4)), ofs);
        }
        // Nothing may follow the last indexed record; with an empty index the file must be just
        // its 128-byte header.
        EXPECT_EQ(next, file.size());
    }
}

} // namespace
