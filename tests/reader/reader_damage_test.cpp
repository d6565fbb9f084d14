// MVRead over damaged areas: a missing index, an index shorter than messageCount, part lengths and
// record offsets past the end of the file, and areas with bytes flipped at random. The reader must
// show what it can and never crash (the tests run under AddressSanitizer).
#include "tests/reader/harness.h"

#include <cstring>
#include <filesystem>
#include <random>

namespace {

// Patches the header of message n (through the index) with `change`.
void patch_message(const std::string& area_path, int n, void (*change)(MessageHeader&))
{
    std::string index = read_file(area_index_path(area_path));
    IndexRecord rec;
    // n counts from 1, so message 3 is read after two index records. The record must be there and
    // its offset must lie inside the area file; a test that also spoils the index has to patch the
    // messages first.
    std::memcpy(&rec, index.data() + (n - 1) * sizeof rec, sizeof rec);
    std::string bytes = read_file(area_path);
    MessageHeader h;
    std::memcpy(&h, bytes.data() + rec.recordOffset, sizeof h);
    change(h);
    // The header goes back over the same bytes, so the file keeps its length and the offsets in
    // the index stay right for the other messages.
    bytes.replace(static_cast<std::size_t>(rec.recordOffset), sizeof h, reinterpret_cast<const char*>(&h), sizeof h);
    write_file(area_path, bytes);
}

TEST_F(ReaderTest, AnAreaWithoutItsIndexOpensEmptyAndIsLeftAlone)
{
    add_numbered("ALPHA", 3);
    add_numbered("BETA", 2);
    std::filesystem::remove(root / "MAIL/ALPHA.To");
    // Taken before the reader runs, to prove at the end that keys such as D wrote nothing to an
    // area that could not be opened.
    std::string before = read_file(root.area_path("ALPHA"));
    keys({K_ENTER});
    at_this_point([] { EXPECT_TRUE(screen_has("Unable to open the files of area ALPHA")); });
    keys({K_ESC});
    at_this_point([] { EXPECT_EQ(row_trimmed(9), "No messages in this area..."); });
    // Moving on, D and a search are all tried with no message to act on; then the area list is
    // opened and BETA chosen, to show that the failure stays with ALPHA.
    keys({K_RIGHT, key_char('D'), key_char('S')});
    type("x");
    keys({K_ENTER, K_ESC, key_char('L'), key_char('A'), K_DOWN, K_ENTER});
    at_this_point([] { EXPECT_EQ(row_trimmed(6), "Subj: Message 1") << "BETA still reads"; });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read_file(root.area_path("ALPHA")), before);
}

TEST_F(ReaderTest, AnIndexShorterThanTheAreaFallsBackToItsLastRecord)
{
    add_numbered("ALPHA", 5);
    std::string index = read_file(root / "MAIL/ALPHA.To");
    // Leaves three whole records and 7 bytes of the fourth, while the area header still counts
    // five messages. The partial record must not be taken for a message.
    write_file(root / "MAIL/ALPHA.To", index.substr(0, 3 * sizeof(IndexRecord) + 7));
    keys({K_ENTER, K_CTRL_END});
    at_this_point([] {
        EXPECT_EQ(row_trimmed(6), "Subj: Message 3");
        EXPECT_EQ(cols(2, 7, 5), "3    ");
    });
    // Two steps to the right from the last indexed message must stay on it instead of going on to
    // 4 and 5.
    keys({K_RIGHT, K_RIGHT});
    at_this_point([] { EXPECT_EQ(row_trimmed(6), "Subj: Message 3"); });
    // A search without a hit, the end of the list and a jump to message 5 each try to get past the
    // third record. The lastRead of 3 checked after the run shows that none did.
    keys({key_char('S')});
    type("nowhere");
    keys({K_ENTER, K_ESC, key_char('L'), K_END, K_ENTER, key_char('J')});
    type("5");
    keys({K_ENTER, key_char('Q')});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read_area_header(root.area_path("ALPHA")).lastRead, 3);
}

TEST_F(ReaderTest, LengthsAndOffsetsPastTheEndOfTheFileShowWhatIsThere)
{
    std::vector<TestMessage> msgs(3);
    for (int i = 0; i < 3; ++i) {
        msgs[static_cast<std::size_t>(i)].subject = "Message " + std::to_string(i + 1);
        msgs[static_cast<std::size_t>(i)].text = "line one\rline two";
    }
    add("ALPHA", msgs);
    std::string path = root.area_path("ALPHA");
    // Message 3 is the last in the file, so a length of 65535 for any of its parts reaches past
    // the end. Both patches come before the index is changed, because patch_message finds the
    // headers through it.
    patch_message(path, 3, [](MessageHeader& h) {
        h.kludgeLength = 0xFFFF;
        h.textLength = 0xFFFF;
        h.seenByLength = 0xFFFF;
    });
    patch_message(path, 2, [](MessageHeader& h) { h.textLength = 0; });
    // Message 1's index record points far past the end of the file.
    std::string index = read_file(root / "MAIL/ALPHA.To");
    IndexRecord rec{};
    text_put(rec.toName, "ALL");
    // This is 15 below the largest signed 32-bit value, so the offset plus the size of a header
    // goes beyond that range as well as beyond the file.
    rec.recordOffset = 0x7FFFFFF0;
    // Only the first record is replaced; messages 2 and 3 keep their true offsets and must still
    // be readable.
    index.replace(0, sizeof rec, reinterpret_cast<const char*>(&rec), sizeof rec);
    write_file(root / "MAIL/ALPHA.To", index);

    keys({K_ENTER});
    at_this_point([] {
        EXPECT_EQ(cols(2, 7, 5), "1    ");
        EXPECT_EQ(row_trimmed(6), "Subj:") << "a record outside the file shows an empty header";
    });
    // D, End and the N window are tried on the message that has no header to read, before moving
    // on to message 2.
    keys({key_char('D'), K_END, key_char('N'), K_ESC, K_RIGHT});
    at_this_point([] {
        EXPECT_EQ(row_trimmed(6), "Subj: Message 2");
        EXPECT_EQ(row_trimmed(8), "") << "a text length of 0 holds no lines";
    });
    keys({K_RIGHT});
    at_this_point([] { EXPECT_EQ(row_trimmed(6), "Subj: Message 3"); });
    // Scrolls the text, then opens and scrolls the N and B windows, so that each of the three
    // overlong parts of message 3 is used; the search then reads through all messages.
    keys({K_END, K_PGUP, key_char('N'), K_DOWN, K_ESC, key_char('B'), K_DOWN, K_ESC, key_char('S')});
    type("nowhere");
    keys({K_ENTER, K_ESC, key_char('L'), K_HOME, K_ESC, key_char('Q')});
    EXPECT_EQ(run(), 0);
}

// Random bytes flipped in both files: every key of the loop over every message, many times.
TEST_F(ReaderTest, FlippedBytesNeverCrashTheReader)
{
    std::vector<TestMessage> msgs(6);
    for (int i = 0; i < 6; ++i) {
        TestMessage& m = msgs[static_cast<std::size_t>(i)];
        m.kludges = "\x01MSGID: 2:280/7 " + std::to_string(i);
        m.text = "Hello\tworld\rquoted > text\r--- tear\r * Origin: here";
        m.seenBy = "SEEN-BY: 280/1";
        // The reply links are partly out of range even before any byte is changed: the first
        // message replies to 0 and the sixth names 7 as its next reply.
        m.replyTo = static_cast<std::int16_t>(i);
        m.nextReply = static_cast<std::int16_t>(i + 2);
    }
    add("ALPHA", msgs);
    const std::string area = read_file(root.area_path("ALPHA"));
    const std::string index = read_file(root / "MAIL/ALPHA.To");
    // The fixed seed gives the same damage in each run, so the round number in a failure is enough
    // to find the case again.
    std::mt19937 rng(20240601);
    for (int round = 0; round < 40; ++round) {
        // Each round starts from the intact files, so damage does not add up: at most 12 bytes
        // differ in each file.
        std::string a = area, x = index;
        for (int k = 0; k < 12; ++k) {
            a[rng() % a.size()] = static_cast<char>(rng());
            x[rng() % x.size()] = static_cast<char>(rng());
        }
        // Every fifth round, from round 4 on, also cuts the area at a random length, which may be
        // 0, while the index keeps its full size.
        if (round % 5 == 4)
            a.resize(rng() % a.size());
        write_file(root.area_path("ALPHA"), a);
        write_file(root / "MAIL/ALPHA.To", x);
        scr_reset();
        // Damage can change how many keys the reader uses up, so what is left from the last round
        // must not leak into this one.
        input_reset();
        keys({K_ENTER});
        // Seven passes for six messages, so the keys are also pressed once more after the last
        // message is reached.
        for (int n = 0; n < 7; ++n)
            keys({K_END, K_UP, key_char('N'), K_DOWN, K_ESC, key_char('B'), K_ESC, K_CTRL_RIGHT, K_CTRL_LEFT,
                  key_char('D'), K_RIGHT});
        keys({key_char('P'), K_ESC, key_char('S')});
        type("zz");
        keys({K_ENTER, K_ESC, key_char('L'), K_END, K_PGUP, K_ENTER, K_CTRL_END, key_char('Q')});
        // A normal exit is all that is asked here; what the screen shows depends on the damage and
        // is not checked.
        EXPECT_EQ(run(), 0) << "round " << round;
    }
}

// The tosser stores names raw, so one received packet can bring CR and LF anywhere: they must be
// drawn as the glyphs of their cells, never move the cursor, and leave every frame as it was.
TEST_F(ReaderTest, CrAndLfFromAMessageAreGlyphsThatNeverMoveTheCursor)
{
    TestMessage hostile;
    hostile.from = "EVIL\r\nNAME";
    hostile.to = "TO\nNAME";
    hostile.subject = "SUBJ\rECT";
    hostile.kludges = "\x01MSGID:\n1 2\r\x01PID: \rX\r";
    hostile.seenBy = "SEEN-BY: 1\n2\r";
    hostile.text.clear();
    // The text starts on screen row 8, so 17 lines fill rows 8 to 24 and the line with the LF
    // falls on row 25, the last. There a line feed sent to the terminal as such would scroll the
    // whole screen.
    for (int i = 1; i <= 17; ++i)
        hostile.text += "Line " + std::to_string(i) + "\r";
    hostile.text += "Row 25\nLF\r";
    TestMessage plain;
    plain.subject = "Plain";
    add("ALPHA", {hostile, plain});
    const std::string title = "  MVRead v1.02                                 Area: ALPHA     Messages: 2";
    std::string divider;
    for (int i = 0; i < 80; ++i)
        divider += "─";
    // Used for the hostile message and again for the plain one after it, so that frame parts
    // spoiled by the first and not redrawn would show up.
    auto frame_intact = [title, divider] {
        EXPECT_EQ(row_trimmed(1), title);
        EXPECT_EQ(cols(2, 1, 5), " Msg:");
        EXPECT_EQ(cols(2, 21, 3), "<->");
        EXPECT_EQ(cols(2, 34, 8), "Deleted:");
        EXPECT_EQ(cols(3, 1, 5), "Date:");
        EXPECT_EQ(row(7), divider);
    };
    keys({K_ENTER});
    at_this_point([frame_intact] {
        frame_intact();
        // In code page 437 the cell for CR shows ♪ and the one for LF shows ◙. Each takes one
        // column, so the padding after the name still ends at column 20.
        EXPECT_EQ(cols(4, 1, 20), "From: EVIL♪◙NAME    ");
        EXPECT_EQ(cols(5, 1, 20), "  To: TO◙NAME       ");
        EXPECT_EQ(row_trimmed(6), "Subj: SUBJ♪ECT");
        EXPECT_EQ(row_trimmed(24), "Line 17");
        EXPECT_EQ(row_trimmed(25), "Row 25◙LF");
    });
    keys({key_char('N')});
    at_this_point([] {
        EXPECT_EQ(cols(10, 1, 2), "╔═");
        // In this part a CR does end a line, which is why PID stands on the next row, while an LF
        // is a glyph here too. The border in column 80 shows that the row kept its width.
        EXPECT_EQ(cols(11, 1, 12), "║MSGID:◙1 2 ");
        EXPECT_EQ(cols(11, 80, 1), "║");
        EXPECT_EQ(cols(12, 1, 6), "║PID: ");
        EXPECT_EQ(cols(20, 1, 2), "╚═");
    });
    keys({K_ESC, key_char('B')});
    at_this_point([] {
        // The same holds for the B window: the LF inside the line is drawn and the closing CR is
        // not.
        EXPECT_EQ(cols(11, 1, 14), "║SEEN-BY: 1◙2 ");
        EXPECT_EQ(cols(11, 80, 1), "║");
        EXPECT_EQ(cols(20, 1, 2), "╚═");
    });
    keys({K_ESC, K_DOWN, K_RIGHT});
    at_this_point([frame_intact] {
        frame_intact();
        EXPECT_EQ(row_trimmed(4), "From: SENDER                              2:280/7.0");
        EXPECT_EQ(row_trimmed(6), "Subj: Plain");
    });
    keys({key_char('L'), K_UP});
    at_this_point([] {
        // The bars must stand in the same columns as in the plain row below, which they would not
        // if a CR or LF took no cell or more than one.
        EXPECT_EQ(row_trimmed(2), "     1 │ TO◙NAME              │ EVIL♪◙NAME           │ SUBJ♪ECT");
        EXPECT_EQ(row_trimmed(3), "     2 │ ALL                  │ SENDER               │ Plain");
        EXPECT_EQ(row(25), "  MVRead v1.02 - Message List/Selection - <Enter> selects, <Esc> keeps current  ");
    });
    keys({K_ESC, key_char('Q')});
    EXPECT_EQ(run(), 0);
}

} // namespace
