// The area operations: append, walk, read message n and the index rebuild agree with one another
// and with the format's invariants.
#include "common/area.h"
#include "tests/support/testroot.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Draws a part of 0 to max_len bytes, both ends included, so empty parts occur too. Bytes run from
// 1 to 255: a part is stored only up to its first NUL, so a zero in the middle would make the
// read-back comparison fail.
std::string random_part(std::mt19937& rng, std::size_t max_len)
{
    std::uniform_int_distribution<std::size_t> len(0, max_len);
    std::uniform_int_distribution<int> byte(1, 255);
    std::string s(len(rng), ' ');
    for (char& c : s)
        c = static_cast<char>(byte(rng));
    return s;
}

TEST(Area, NewAreaIsAHeaderAndAnEmptyIndex)
{
    TempRoot root;
    // Set before area_create, which takes the limits of a new area's header from the
    // configuration; they are read back below.
    root.config.defaultMaxMessages = 150;
    root.config.defaultMaxDays = 14;
    Area area;
    ASSERT_TRUE(area_create(area, root.area_path("ALPHA"), "ALPHA.ECHO", root.config));
    ASSERT_TRUE(area_close(area));
    EXPECT_EQ(read_file(root.area_path("ALPHA")).size(), 128u);
    EXPECT_EQ(read_file(root / "MAIL/ALPHA.To").size(), 0u);
    AreaHeader hdr = read_area_header(root.area_path("ALPHA"));
    EXPECT_EQ(hdr.messageCount, 0);
    EXPECT_EQ(hdr.maxMessages, 150);
    EXPECT_EQ(hdr.maxDays, 14);
    EXPECT_EQ(text_get(hdr.areaTag), "ALPHA.ECHO");
    EXPECT_NE(hdr.updated, 0);
}

// Checks two independent ways to a message against each other and against the input: the walk,
// which steps from record to record through the message file, and the read by number, which goes
// through the index.
TEST(Area, AppendWalkAndReadAgreeOverManyRandomMessages)
{
    TempRoot root;
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(42);
    std::vector<FixtureMessage> msgs;
    for (int i = 0; i < 400; ++i) {
        FixtureMessage m;
        m.to = "TO " + std::to_string(i);
        // The periods 7 and 5 mix the sizes: message 7 may have long kludges with a short text,
        // message 5 the reverse, and message 35 both long.
        m.kludges = random_part(rng, i % 7 == 0 ? 3000 : 40);
        m.text = random_part(rng, i % 5 == 0 ? 20000 : 500);
        m.seenBy = random_part(rng, 80);
        m.flags = static_cast<std::uint8_t>(i % 4);
        msgs.push_back(m);
    }
    add_messages(root, "RANDOM", "RANDOM", msgs);

    std::string file = read_file(root.area_path("RANDOM"));
    std::string index = read_file(root / "MAIL/RANDOM.To");
    // One 40-byte index record for each message, 16000 bytes for the 400 here.
    ASSERT_EQ(index.size(), msgs.size() * 40);
    EXPECT_EQ(read_area_header(root.area_path("RANDOM")).messageCount, 400);

    Area area;
    ASSERT_TRUE(area_open(area, root.area_path("RANDOM")));
    AreaWalk walk(area.msg.get());
    std::int32_t ofs;
    MessageHeader h;
    std::size_t n = 0;
    // The first record follows the 128-byte area header directly.
    std::int64_t expected_ofs = 128;
    while (walk.next(ofs, h)) {
        // Has to stop the test before msgs[n] is used, should the walk yield more records than
        // were added.
        ASSERT_LT(n, msgs.size());
        EXPECT_EQ(ofs, expected_ofs);
        StoredMessage walked, by_number;
        ASSERT_TRUE(walk.read_parts(h, walked));
        // Message numbers start at 1, while n counts from 0.
        ASSERT_TRUE(area_read_message(area, static_cast<std::int32_t>(n + 1), by_number));
        EXPECT_EQ(by_number.offset, ofs);
        EXPECT_EQ(walked.text, msgs[n].text);
        EXPECT_EQ(by_number.text, msgs[n].text);
        EXPECT_EQ(by_number.kludges, msgs[n].kludges);
        EXPECT_EQ(by_number.seenBy, msgs[n].seenBy);
        EXPECT_EQ(text_get(by_number.header.toName), msgs[n].to);
        EXPECT_EQ(by_number.header.msgFlags, msgs[n].flags);
        // The stored length counts the closing NUL, so an empty text has length 1.
        EXPECT_EQ(h.textLength, msgs[n].text.size() + 1);
        // The trailer holds the record's own offset.
        std::int64_t trailer_at = ofs + message_record_len(h) - 4;
        // The trailer is the last four bytes of the record, low byte first, and message_record_len
        // includes it.
        EXPECT_EQ(static_cast<std::int32_t>(le32(reinterpret_cast<const std::uint8_t*>(file.data() + trailer_at))), ofs);
        expected_ofs += message_record_len(h);
        ++n;
    }
    EXPECT_EQ(n, msgs.size());
    EXPECT_EQ(expected_ofs, static_cast<std::int64_t>(file.size())) << "nothing but whole records";

    // A rebuilt index is the one the appends wrote.
    ASSERT_EQ(area_rebuild_index(area), 400);
    ASSERT_TRUE(area_close(area));
    EXPECT_EQ(read_file(root / "MAIL/RANDOM.To"), index);
}

TEST(Area, PartsAreStoredToTheirFirstNulAndCutToWhatALengthHolds)
{
    TempRoot root;
    std::string huge(70000, 'x');
    // The explicit length 14 carries the NUL and "junk" into the string; built from the bare
    // literal it would end at the NUL. Nine characters are expected back.
    add_messages(root, "BIG", "BIG", {{.kludges = std::string("\1MSGID: 1\0junk", 14), .text = huge}});
    auto msgs = read_area(root.area_path("BIG"));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].kludges, "\1MSGID: 1");
    // The 16-bit length includes the NUL, so of the 70000 characters 65534 are kept and textLength
    // reads 65535.
    EXPECT_EQ(msgs[0].text.size(), PART_MAX_LEN);
    EXPECT_EQ(msgs[0].header.textLength, 0xFFFF);
    EXPECT_EQ(msgs[0].header.seenByLength, 1);
    // Record of an empty kludge and SEEN-BY part: 262 + textLength.
    add_messages(root, "SMALL", "SMALL", {{.text = "Hello\r"}});
    // "Hello\r" is 6 characters plus its NUL, which gives 7, and the whole file is 128 + 262 + 7 =
    // 397 bytes.
    EXPECT_EQ(read_file(root.area_path("SMALL")).size(), 128u + 262 + 7);
}

TEST(Area, ReadingOutsideTheFileFails)
{
    TempRoot root;
    add_messages(root, "A", "A", {{}, {}});
    Area area;
    ASSERT_TRUE(area_open(area, root.area_path("A")));
    StoredMessage m;
    EXPECT_FALSE(area_read_message(area, 0, m));
    EXPECT_FALSE(area_read_message(area, 3, m));
    IndexRecord bad{};
    // An offset of 1 GiB, far past the end of this small file. It spoils the entry of message 2
    // alone; message 1 must stay readable.
    bad.recordOffset = 1 << 30;
    ASSERT_TRUE(area_rewrite_index(area, 2, bad));
    EXPECT_FALSE(area_read_message(area, 2, m));
    EXPECT_TRUE(area_read_message(area, 1, m));
    // m holds the valid header of message 1 from the read just before, so the offset is the sole
    // reason for the refusal.
    EXPECT_FALSE(area_rewrite_header(area, 1 << 30, m.header)) << "never written outside the file";
}

// A header may be replaced in place only where a record really starts and only with the same part
// lengths, since the lengths decide where the trailer and the next record are found.
TEST(Area, HeadersAreRewrittenOnlyOverWholeRecords)
{
    TempRoot root;
    add_messages(root, "A", "A", {{.text = "first\r"}, {.text = std::string(300, 't') + "\r"}});
    Area area;
    ASSERT_TRUE(area_open(area, root.area_path("A")));
    StoredMessage one, two;
    ASSERT_TRUE(area_read_message(area, 1, one));
    ASSERT_TRUE(area_read_message(area, 2, two));
    const std::string before = read_file(root.area_path("A"));
    // An offset inside the second record's text, as a damaged index gives it; a header whose
    // lengths differ from the record's; a record whose trailer no longer holds its offset.
    EXPECT_FALSE(area_rewrite_header(area, two.offset + 300, two.header));
    // One byte more of text would move the expected trailer by one, so the header is refused and
    // the file stays byte for byte the same.
    MessageHeader longer = one.header;
    longer.textLength = static_cast<std::uint16_t>(longer.textLength + 1);
    EXPECT_FALSE(area_rewrite_header(area, one.offset, longer));
    EXPECT_EQ(read_file(root.area_path("A")), before);
    // A changed flag leaves the lengths alone, so this rewrite is accepted.
    one.header.msgFlags = MSG_DELETED;
    EXPECT_TRUE(area_rewrite_header(area, one.offset, one.header));

    // A damaged length ends the walk at that record.
    MessageHeader damaged = one.header;
    // Written with file_write_at because area_rewrite_header would refuse these lengths. The
    // trailer is now looked for 100 bytes too far on.
    damaged.kludgeLength = static_cast<std::uint16_t>(damaged.kludgeLength + 100);
    ASSERT_TRUE(file_write_at(area.msg.get(), one.offset, &damaged, sizeof damaged));
    AreaWalk walk(area.msg.get());
    std::int32_t ofs;
    MessageHeader h;
    EXPECT_FALSE(walk.next(ofs, h));
    // The walk stays at the start of the bad record, which tells a caller where the whole records
    // end.
    EXPECT_EQ(walk.offset(), one.offset);
}

TEST(Area, AFullAreaTakesNoAppend)
{
    TempRoot root;
    add_messages(root, "A", "A", {{}});
    Area area;
    ASSERT_TRUE(area_open(area, root.area_path("A")));
    AreaHeader hdr;
    ASSERT_TRUE(area_read_header(area, hdr));
    // Raising the count in the header brings the area one short of its limit without writing
    // thousands of messages; the file still holds a single record.
    hdr.messageCount = AREA_MESSAGES_MAX - 1;
    ASSERT_TRUE(area_write_header(area, hdr));
    MessageHeader h{};
    std::int32_t number = 0;
    ASSERT_TRUE(area_append(area, h, "", "last\r", "", &number));
    // The new number comes from the header's count, not from the records present, of which there
    // are two.
    EXPECT_EQ(number, AREA_MESSAGES_MAX);
    const std::string full = read_file(root.area_path("A"));
    const std::string full_index = read_file(root / "MAIL/A.To");
    // The refusal has to come before anything is written: message file, index and count are all
    // compared afterwards.
    EXPECT_FALSE(area_append(area, h, "", "over\r", ""));
    EXPECT_EQ(read_file(root.area_path("A")), full);
    EXPECT_EQ(read_file(root / "MAIL/A.To"), full_index);
    EXPECT_EQ(read_area_header(root.area_path("A")).messageCount, AREA_MESSAGES_MAX);
}

// Names are cut to eight characters, and a leading dot, slashes, backslashes and control
// characters become underscores. "../x" turns into "_._x": the first dot and the slash are
// replaced, the second dot stays.
TEST(Area, NamesForTagsStayInsideTheMailDirectory)
{
    struct Case {
        const char* tag;
        const char* name;
    } cases[] = {
        {"COMPUTERSX", "COMPUTER"}, {"NETMAIL", "NETMAIL"}, {"../x", "_._x"},   {"a/b\\c", "a_b_c"},
        {"..", "_."},               {".HIDDEN", "_HIDDEN"}, {"T\x01\x7F", "T__"}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(area_name_for_tag(c.tag), c.name) << c.tag;
    // The message file's extension is replaced by ".To" whether it is spelled ".Msg" or ".MSG".
    EXPECT_EQ(area_index_path("./MAIL/ALPHA.Msg"), "./MAIL/ALPHA.To");
    EXPECT_EQ(area_index_path("./MAIL/ALPHA.MSG"), "./MAIL/ALPHA.To");
}

// Both files are renamed to upper-case extensions, then opened under the original spelling.
TEST(Area, OpensFilesNamedInAnotherCase)
{
    TempRoot root;
    add_messages(root, "DOS", "DOS", {{.text = "upper\r"}});
    std::rename(root.area_path("DOS").c_str(), (root / "MAIL/DOS.MSG").c_str());
    std::rename((root / "MAIL/DOS.To").c_str(), (root / "MAIL/DOS.TO").c_str());
    Area area;
    ASSERT_TRUE(area_open(area, root.area_path("DOS")));
    // The area keeps the index path as found on disk, not the one derived from the requested name.
    EXPECT_EQ(area.idxPath, root / "MAIL/DOS.TO");
    StoredMessage m;
    ASSERT_TRUE(area_read_message(area, 1, m));
    EXPECT_EQ(m.text, "upper\r");
}

} // namespace
