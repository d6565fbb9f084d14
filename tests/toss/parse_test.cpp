// Taking packed messages apart: areas, the three parts, subjects, origins and dates; the packet
// reader on damaged packets; the names and strings the scanner makes.
#include "tests/support/testroot.h"
#include "tests/toss/pktbuild.h"
#include "toss/packet.h"
#include "toss/run.h"
#include "toss/scanner.h"
#include "toss/tosser.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <limits>
#include <random>
#include <strings.h>

namespace {

// timegm reads the fields as UTC, so the expected numbers are the same in whatever time zone the
// tests run. The month is 1 to 12 here and is shifted to the 0 to 11 of tm_mon.
std::int32_t utc(int y, int mo, int d, int h, int mi, int s)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return static_cast<std::int32_t>(timegm(&t));
}

// 2147483647 seconds, which is 19 Jan 2038 03:14:07 UTC: expected for that second and for later
// dates.
constexpr std::int32_t TIME_MAX = std::numeric_limits<std::int32_t>::max();

// Two-digit years from 86 up are expected in the 1900s, and 00, 38 and 50 in the 2000s. The year
// 50 shows this together with the limit: 2050 lies past the largest stored time and gives
// TIME_MAX, while 1950 would be a negative number.
TEST(TossDate, BothLayoutsAndTheCenturyRule)
{
    const struct {
        const char* text;
        std::int32_t want;
    } cases[] = {
        {"01 Jan 86  02:34:56", utc(1986, 1, 1, 2, 34, 56)},
        {"Mon  1 Jan 86 02:34", utc(1986, 1, 1, 2, 34, 0)}, // SEAdog
        {"Wed 15 Mar 89 23:59", utc(1989, 3, 15, 23, 59, 0)},
        {"15 Mar 89  10:11:12", utc(1989, 3, 15, 10, 11, 12)},
        {"31 Dec 94  23:59:59", utc(1994, 12, 31, 23, 59, 59)},
        {"29 Feb 00  00:00:01", utc(2000, 2, 29, 0, 0, 1)},
        {"19 Jan 38  03:14:07", TIME_MAX},
        {"19 Jan 38  03:14:08", TIME_MAX}, // one second past what a stored time holds
        {"01 Jan 50  00:00:00", TIME_MAX},
        {"01 Foo 94  12:00:00", utc(1994, 1, 1, 12, 0, 0)}, // unknown month: January
        {"01 dEC 94  12:00:00", utc(1994, 12, 1, 12, 0, 0)},
        {"07 Jun 2", utc(2002, 6, 7, 0, 0, 0)}, // cut short
    };
    for (const auto& c : cases)
        EXPECT_EQ(toss_parse_date(c.text), c.want) << c.text;
}

TEST(TossOrigin, MsgidThenPathThenViaElseThePacketsAddress)
{
    // None of the sources below hold these numbers, so a part filled in from the packet is easy to
    // tell. PATH 250/3 280/1 gives 9:250/3.9, with net and node from the first entry, and a bare 7
    // gives 9:99/7.9, where the net comes from the packet too.
    const FidoAddress pkt{.zone = 9, .net = 99, .node = 999, .point = 9};
    const struct {
        const char* kludges;
        const char* seenBy;
        FidoAddress want;
    } cases[] = {
        // A MSGID without a point keeps the packet's point, whatever a PID line holds.
        {"\1MSGID: 2:250/1 12345678\r\1PID: Prog 1.23", "", {2, 250, 1, 9}},
        {"\1MSGID: 2:250/1.7@fidonet 1abc", "", {2, 250, 1, 7}},
        {"\1msgid: 1:2/3.4 x", "\1PATH: 5/6", {1, 2, 3, 4}},
        {"\1MSGID:", "\1PATH: 5/6", {9, 5, 6, 9}}, // no address in it: passed over
        {"", "SEEN-BY: 250/1\r\1PATH: 250/3 280/1\r", {9, 250, 3, 9}},
        {"", "\1path: 7\r", {9, 99, 7, 9}},
        {"", "\1Via 3:633/267 @20240101.120000 Tosser", {3, 633, 267, 9}},
        {"", "\1VIA MVMsg 2:280/1.0, Mon", {2, 280, 1, 0}},
        {"\1PID: X 1.23", "SEEN-BY: 1/1", {9, 99, 999, 9}},
    };
    for (const auto& c : cases) {
        FidoAddress a = toss_parse_origin(c.kludges, c.seenBy, false, pkt);
        EXPECT_EQ(a.zone, c.want.zone) << c.kludges << c.seenBy;
        EXPECT_EQ(a.net, c.want.net) << c.kludges << c.seenBy;
        EXPECT_EQ(a.node, c.want.node) << c.kludges << c.seenBy;
        EXPECT_EQ(a.point, c.want.point) << c.kludges << c.seenBy;
    }
}

// A MSGID counts when its address has at least net and node: 250/1@fidonet is taken and gets zone
// and point 9 from the packet. 2:250 has no node and 2:250/1.x ends in junk, so both give way to
// the PATH. In INTL the second address is the sender, and a missing FMPT then means point 0, not
// the packet's 9.
TEST(TossOrigin, AMsgidWithoutAnFtnAddressIsPassedOverAndNetmailNamesItsSender)
{
    const FidoAddress pkt{.zone = 9, .net = 99, .node = 999, .point = 9};
    const struct {
        bool netmail;
        const char* kludges;
        const char* seenBy;
        FidoAddress want;
    } cases[] = {
        // Gated mail: the MSGID's origin is a domain, so the next source is used.
        {false, "\1MSGID: host.example 36906707", "SEEN-BY: 250/1\r\1PATH: 250/3\r", {9, 250, 3, 9}},
        {false, "\1MSGID: <abc@host.example> 1", "", {9, 99, 999, 9}},
        {false, "\1MSGID: 2:250 1", "\1PATH: 5/6", {9, 5, 6, 9}},
        {false, "\1MSGID: 2:250/1.x 1", "\1PATH: 5/6", {9, 5, 6, 9}},
        {false, "\1MSGID: 250/1@fidonet 1", "", {9, 250, 1, 9}},
        {true, "\1MSGID: host.example 1\r\1INTL 2:280/1 1:234/56\r\1FMPT 7", "\1Via 2:280/1", {1, 234, 56, 7}},
        // INTL and FMPT name the sender: without FMPT it is a node.
        {true, "\1INTL 2:280/1 1:234/56\r\1FMPT 7", "\1PATH: 5/6", {1, 234, 56, 7}},
        {true, "\1INTL 2:280/1 1:234/56", "\1Via 3:633/267", {1, 234, 56, 0}},
        {true, "\1MSGID: 3:3/3.3 1\r\1INTL 2:280/1 1:234/56", "", {3, 3, 3, 3}}, // a MSGID still comes first
        {true, "\1INTL 2:280/1\r\1PID: X 1.23", "\1PATH: 5/6", {9, 5, 6, 9}}, // no sender in it
        {false, "\1INTL 2:280/1 1:234/56\r\1FMPT 7", "", {9, 99, 999, 9}}, // echomail: not read
    };
    for (const auto& c : cases) {
        FidoAddress a = toss_parse_origin(c.kludges, c.seenBy, c.netmail, pkt);
        EXPECT_EQ(a.zone, c.want.zone) << c.kludges << c.seenBy;
        EXPECT_EQ(a.net, c.want.net) << c.kludges << c.seenBy;
        EXPECT_EQ(a.node, c.want.node) << c.kludges << c.seenBy;
        EXPECT_EQ(a.point, c.want.point) << c.kludges << c.seenBy;
    }
}

// The CR between two parts belongs to neither: the kludges lose their last one, and the body loses
// the one before SEEN-BY or a closing kludge. With nothing after it, the body keeps its final CR.
// The tag is cut to 35 characters and the area name to 8: ../../etc becomes _._.._et, as the
// leading dot and each slash turn into an underscore.
TEST(TossParse, SplitsAreasAndParts)
{
    const struct {
        const char* text;
        const char* tag;
        const char* area;
        const char* kludges;
        const char* body;
        const char* seenBy;
    } cases[] = {
        {"Hello\rWorld\r", "NETMAIL", "NETMAIL", "", "Hello\rWorld\r", ""},
        {"\r\r\1INTL 2:280/1 2:250/1\r\1FMPT 3\rHi\r", "NETMAIL", "NETMAIL", "\1INTL 2:280/1 2:250/1\r\1FMPT 3",
         "Hi\r", ""},
        {"AREA:FIDO.TEST\r\1MSGID: 2:250/1 abcd\r\1PID: X 1.23\r\rHel\x8dlo\r\n--- \r * Origin: x (2:250/1)\r"
         "SEEN-BY: 250/1 280/1\r\1PATH: 250/1\r",
         "FIDO.TEST", "FIDO.TES", "\1MSGID: 2:250/1 abcd\r\1PID: X 1.23", "Hello\r--- \r * Origin: x (2:250/1)",
         "SEEN-BY: 250/1 280/1\r\1PATH: 250/1\r"},
        {"AREA:KLUDGES\r\1MSGID: 1:1/1 1\r", "KLUDGES", "KLUDGES", "\1MSGID: 1:1/1 1", "", ""},
        {"AREA:SEENBY\rSEEN-BY: 1/1\r\1PATH: 1/1\r", "SEENBY", "SEENBY", "", "", "SEEN-BY: 1/1\r\1PATH: 1/1\r"},
        {"Hi\r\1PATH: 1/2\r", "NETMAIL", "NETMAIL", "", "Hi", "\1PATH: 1/2\r"},
        {"Hi\r\1via 1:2/3\r", "NETMAIL", "NETMAIL", "", "Hi", "\1via 1:2/3\r"},
        {"AREA:ABCDEFGHIJ\rx", "ABCDEFGHIJ", "ABCDEFGH", "", "x", ""},
        {"AREA:A23456789012345678901234567890123456789\r", "A2345678901234567890123456789012345", "A2345678", "",
         "", ""},
        {"AREA: SPACED \r", " SPACED ", " SPACED ", "", "", ""},
        {"AREA:../../etc\r", "../../etc", "_._.._et", "", "", ""},
        {"area:LOWER\rx", "NETMAIL", "NETMAIL", "", "area:LOWER\rx", ""},
        {"AREA:\rx", "", "_", "", "x", ""},
    };
    for (const auto& c : cases) {
        PacketMessage m;
        m.text = c.text;
        TossedMessage t;
        // The parts of t point into m.text, so m has to outlive t and its text must not change
        // between this call and the checks.
        toss_parse(m, {}, t);
        EXPECT_EQ(t.tag, c.tag) << c.text;
        EXPECT_EQ(t.areaName, c.area) << c.text;
        EXPECT_EQ(t.kludges, c.kludges) << c.text;
        EXPECT_EQ(t.text, c.body) << c.text;
        EXPECT_EQ(t.seenBy, c.seenBy) << c.text;
    }
}

// The prefix is four characters, the space included, so Re:Hello and a bare Re stay as they are,
// and a subject that is only the prefix becomes empty. The result is read from m because
// toss_parse strips the subject in the message itself.
TEST(TossParse, StripsEveryLeadingReInAnyCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Re: Re: RE: Hello", "Hello"}, {"rE: x", "x"}, {"Re:Hello", "Re:Hello"}, {"Re: ", ""}, {"Re", "Re"},
        {"Hello Re: x", "Hello Re: x"},
    };
    for (auto [in, want] : cases) {
        PacketMessage m;
        m.subject = in;
        TossedMessage t;
        toss_parse(m, {}, t);
        EXPECT_EQ(m.subject, want) << in;
    }
}

TEST(TossParse, RandomTextsAlwaysGiveBoundedPartsAndASafeArea)
{
    // Texts built from the pieces the decoder looks for, and random bytes.
    const std::string pieces[] = {"AREA:", "\1MSGID: ", "\1PATH: ", "\1Via ", "\1via", "SEEN-BY:", "\r", "\r\r",
                                  "\n", "\x8d", ":", "/", ".", " ", "2", "250", "-7", "../", "\\", "\1", "Re: "};
    // The standard fixes the output of mt19937 for a given seed, so each run builds the same texts
    // and a failing round can be repeated.
    std::mt19937 rng(99);
    for (int round = 0; round < 3000; ++round) {
        PacketMessage m;
        for (int i = static_cast<int>(rng() % 24); i > 0; --i)
            m.text += rng() % 4 ? pieces[rng() % std::size(pieces)] : std::string(1, static_cast<char>(rng()));
        for (int i = static_cast<int>(rng() % 6); i > 0; --i)
            m.subject += pieces[rng() % std::size(pieces)];
        for (int i = static_cast<int>(rng() % 8); i > 0; --i)
            m.dateTime += rng() % 2 ? pieces[rng() % std::size(pieces)] : std::string(1, static_cast<char>(rng()));
        m.dateTime.resize(std::min<std::size_t>(m.dateTime.size(), 19));
        TossedMessage t;
        toss_parse(m, {}, t);
        // Taken after the parse, which removes line feeds and 0x8d bytes from m.text, so that the
        // bounds match the final text.
        const char* begin = m.text.data();
        const char* end = begin + m.text.size();
        for (std::string_view part : {t.kludges, t.text, t.seenBy}) {
            // An empty part may hold a null pointer or one from elsewhere, so only parts with
            // characters are held to the bounds.
            if (!part.empty()) {
                ASSERT_GE(part.data(), begin);
                ASSERT_LE(part.data() + part.size(), end);
            }
        }
        EXPECT_EQ(m.text.find_first_of("\n\x8d"), std::string::npos);
        EXPECT_FALSE(t.text.starts_with("\r"));
        EXPECT_FALSE(m.subject.size() >= 4 && strncasecmp(m.subject.c_str(), "Re: ", 4) == 0);
        EXPECT_LE(t.tag.size(), 35u);
        EXPECT_LE(t.areaName.size(), 8u);
        EXPECT_FALSE(t.areaName.empty()) << t.tag;
        EXPECT_EQ(t.areaName.find_first_of("/\\"), std::string::npos) << t.tag;
        EXPECT_FALSE(t.areaName.starts_with(".")) << t.tag;
    }
}

// Reads every message of packet bytes.
std::vector<PacketMessage> read_packet_bytes(const std::string& bytes, std::size_t text_max = 65534)
{
    TempDir dir;
    write_file(dir / "p.pkt", bytes);
    UniqueFd fd(::open((dir / "p.pkt").c_str(), O_RDONLY));
    PacketReader r(fd.get());
    PacketHeader h;
    (void)r.read_header(h);
    std::vector<PacketMessage> out;
    // One object serves all reads, so next() has to reset it, or text and flags from a long
    // message would show in the following one. out gets copies.
    PacketMessage m;
    while (r.next(m, text_max))
        out.push_back(m);
    return out;
}

// The limits are 19 characters for the date, 35 for each name and 71 for the subject, which with a
// NUL make fields of 20, 36 and 72 bytes. What is over a limit must still be read up to its NUL,
// or the next message would start in the middle of a string.
TEST(PacketRead, OverLongStringsAreCutAndTheNextMessageStillParses)
{
    PktMessage big;
    big.dateTime = std::string(30, 'D');
    big.to = std::string(50, 'T');
    big.from = std::string(36, 'F');
    big.subject = std::string(100, 'S');
    big.text = std::string(70000, 'x');
    PktMessage next;
    next.subject = "Next";
    auto msgs = read_packet_bytes(pkt_bytes({2, 280, 1, 0}, {big, next}), 1000);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].dateTime, std::string(19, 'D'));
    EXPECT_EQ(msgs[0].toName, std::string(35, 'T'));
    EXPECT_EQ(msgs[0].fromName, std::string(35, 'F'));
    EXPECT_EQ(msgs[0].subject, std::string(71, 'S'));
    EXPECT_EQ(msgs[0].text, std::string(1000, 'x'));
    EXPECT_TRUE(msgs[0].textCut);
    // The two flags differ: textCut means the text was longer than the caller's limit, cutShort
    // that the packet ended before the message did.
    EXPECT_FALSE(msgs[0].cutShort);
    EXPECT_EQ(msgs[1].subject, "Next");
    EXPECT_EQ(msgs[1].text, "Text\r");
    EXPECT_FALSE(msgs[1].textCut);
    // A text of exactly the limit is whole.
    big.text = std::string(1000, 'x');
    EXPECT_FALSE(read_packet_bytes(pkt_bytes({2, 280, 1, 0}, {big}), 1000).at(0).textCut);
}

TEST(PacketRead, ATruncatedPacketEndsAfterWhatWasRead)
{
    PktMessage m;
    m.subject = "Cut";
    // 120 bytes: 58 of packet header, 14 of packed header, strings of 20, 9, 7, 4 and 6 with their
    // NULs, and 2 for the end word. The first cut, at 58 + 14 + 20 + 9 + 7 + 2 = 110, leaves two
    // letters of the subject; taking 4 off the end leaves the text without its CR and NUL.
    std::string whole = pkt_bytes({2, 280, 1, 0}, {m});
    // Cut inside the subject: the message comes with what was read, marked as cut short.
    auto msgs = read_packet_bytes(whole.substr(0, 58 + 14 + 20 + 9 + 7 + 2));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].subject, "Cu");
    EXPECT_EQ(msgs[0].text, "");
    EXPECT_TRUE(msgs[0].cutShort);
    // Cut inside the text, before its NUL: cut short too.
    EXPECT_TRUE(read_packet_bytes(whole.substr(0, whole.size() - 4)).at(0).cutShort);
    // Cut inside a packed header, or inside the packet header: no message.
    EXPECT_TRUE(read_packet_bytes(whole.substr(0, 58 + 13)).empty());
    EXPECT_TRUE(read_packet_bytes(whole.substr(0, 30)).empty());
    // No end-of-packet word: every message still read, whole.
    msgs = read_packet_bytes(whole.substr(0, whole.size() - 2));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_FALSE(msgs[0].cutShort);
    EXPECT_FALSE(msgs[0].textCut);
}

TEST(PacketWrite, HeaderFieldsAndAnEmptyPacket)
{
    MsgConfig cfg{};
    cfg.yourZone = 2, cfg.yourNet = 280, cfg.yourNode = 1, cfg.yourPoint = 0;
    cfg.bossZone = 2, cfg.bossNet = 280, cfg.bossNode = 1, cfg.bossPoint = 0;
    std::tm now{};
    // tm_year counts from 1900 and tm_mon from 0. The packet stores the full year, 1994, but keeps
    // the month 0-based, so December is expected as 11.
    now.tm_year = 94, now.tm_mon = 11, now.tm_mday = 15, now.tm_hour = 14, now.tm_min = 5, now.tm_sec = 9;
    TempDir dir;
    PacketWriter w;
    ASSERT_TRUE(w.create(dir / "e.pkt", pkt_make_header(cfg, now)));
    ASSERT_TRUE(w.close());
    std::string b = read_file(dir / "e.pkt");
    ASSERT_EQ(b.size(), 60u) << "an empty packet is its header and the end word";
    auto w16 = [&](std::size_t ofs) { return le16(reinterpret_cast<const std::uint8_t*>(b.data() + ofs)); };
    EXPECT_EQ(w16(4), 1994);
    EXPECT_EQ(w16(6), 11);
    EXPECT_EQ(w16(8), 15);
    EXPECT_EQ(w16(14), 9);
    // The words at 40 and 44 hold one value with its two bytes swapped, so a change to one needs
    // the matching change to the other.
    EXPECT_EQ(w16(40), 0x0100);
    EXPECT_EQ(w16(44), 0x0001);
    EXPECT_EQ(w16(50), 0) << "a node still writes the Type 2+ point";
    EXPECT_EQ(w16(58), 0);
}

// Lets files grow only up to `limit` bytes while it lives, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process when a write passes the limit; ignored, it lets the
        // write fail with EFBIG, an error the writer can handle. This comes before the limit is
        // lowered, so that no write meets the limit with the default action.
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        // Only the soft limit changes, because an ordinary process could not raise a lowered hard
        // limit again in the destructor.
        small.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    sighandler_t old_handler_;
};

TEST(PacketWrite, AFailedWriteCutsThePacketBackToItsLastWholeMessage)
{
    TempDir dir;
    PacketWriter w;
    EXPECT_FALSE(w.create(dir / "missing/p.pkt", PacketHeader{}));
    {
        // 20 bytes are fewer than the 58 of the header, so a partly written file may be left and
        // has to be removed by create().
        FileSizeLimit limit(20);
        EXPECT_FALSE(w.create(dir / "h.pkt", PacketHeader{})) << "a header that cannot be written is no packet";
    }
    EXPECT_FALSE(path_exists(dir / "h.pkt"));

    ASSERT_TRUE(w.create(dir / "p.pkt", PacketHeader{}));
    w.begin_message(PackedMessageHeader{}, "d", "t", "f", "s");
    w.end_message();
    ASSERT_TRUE(w.commit());
    // 58 bytes of packet header, 14 of packed header and 9 of strings: four single letters with
    // their NULs, and the NUL of the empty text. The end word is not counted, as commit() does not
    // write it.
    const std::size_t good = 58 + 14 + 9;
    const std::string good_bytes = read_file(dir / "p.pkt");
    ASSERT_EQ(good_bytes.size(), good);
    // The limit holds for the whole process, so the results are kept and checked once it is
    // lifted; a failure report going to a file would be held to it too.
    bool committed, closed;
    {
        FileSizeLimit limit(good + 2);
        w.begin_message(PackedMessageHeader{}, "d", "t", "f", "s");
        w.write_text(std::string(100000, 'x'));
        w.end_message();
        committed = w.commit();
        closed = w.close();
    }
    EXPECT_FALSE(committed);
    EXPECT_FALSE(closed);
    // The second message never fits. The file goes back to its 81 committed bytes, and the end
    // word makes 83, exactly the limit set above. close() still returns false although the packet
    // is well formed, because a message was lost.
    EXPECT_EQ(read_file(dir / "p.pkt"), good_bytes + std::string(2, '\0'))
        << "the packet ends after its last whole message";
}

// Bytes since the last commit stay out of the file, however many: a run killed between commits
// leaves the packet ending after a whole message.
TEST(PacketWrite, NothingReachesTheFileBeforeItsCommit)
{
    TempDir dir;
    PacketWriter w;
    ASSERT_TRUE(w.create(dir / "p.pkt", PacketHeader{}));
    w.begin_message(PackedMessageHeader{}, "d", "t", "f", "s");
    w.end_message();
    ASSERT_TRUE(w.commit());
    const std::string committed = read_file(dir / "p.pkt");
    for (int i = 0; i < 3; ++i) {
        w.begin_message(PackedMessageHeader{}, "d", "t", "f", "s");
        w.write_text(std::string(100000, 'x'));
        w.end_message();
    }
    EXPECT_EQ(read_file(dir / "p.pkt"), committed);
    ASSERT_TRUE(w.commit());
    // Each message adds 14 bytes of packed header, 8 for four one-letter strings with NULs and
    // 100001 for the text with its NUL: 300069 for the three.
    EXPECT_EQ(read_file(dir / "p.pkt").size(), committed.size() + 3 * (14 + 8 + 100001));
}

// A packet left by a killed run: ended after its last whole message, removed when it holds none,
// left alone when it already ends right.
TEST(PacketMend, APacketCutShortEndsAfterItsLastWholeMessage)
{
    const PktAddress from{2, 250, 1, 3};
    const std::string header = pkt_header_bytes(from);
    const std::string one = pkt_message_bytes(PktMessage{.subject = "One"});
    const std::string two = pkt_message_bytes(PktMessage{.subject = "Two"});
    const std::string end(2, '\0');
    // The cuts fall at different depths: 30 bytes of the second message end inside its date, 5
    // inside its 14-byte header. A single zero byte is half an end word; the result has one full
    // word there, not three zero bytes. Without one whole message the file is removed.
    const struct {
        const char* what;
        std::string bytes;
        PacketTail tail;
        std::string after; // "" when removed
    } cases[] = {
        {"whole", header + one + two + end, PacketTail::Whole, header + one + two + end},
        {"no end word", header + one + two, PacketTail::Mended, header + one + two + end},
        {"inside a message", header + one + two.substr(0, 30), PacketTail::Mended, header + one + end},
        {"inside a packed header", header + one + two.substr(0, 5), PacketTail::Mended, header + one + end},
        {"half an end word", header + one + end.substr(1), PacketTail::Mended, header + one + end},
        {"header only", header, PacketTail::Removed, ""},
        {"inside the header", header.substr(0, 20), PacketTail::Removed, ""},
        {"inside the first message", header + one.substr(0, 20), PacketTail::Removed, ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir / "p.pkt";
        write_file(path, c.bytes);
        EXPECT_EQ(pkt_end_after_whole_messages(path), c.tail);
        if (c.after.empty())
            EXPECT_FALSE(path_exists(path));
        else
            EXPECT_EQ(read_file(path), c.after);
    }
}

TEST(ScanNames, DateTimePacketAndArchiveNames)
{
    EXPECT_EQ(pkt_datetime(utc(1994, 1, 5, 8, 53, 4)), "05 Jan 94  08:53:04");
    EXPECT_EQ(pkt_datetime(utc(2003, 12, 25, 23, 0, 59)), "25 Dec 03  23:00:59");
    std::tm t{};
    t.tm_mday = 15, t.tm_hour = 14, t.tm_min = 5, t.tm_sec = 9;
    // Day, hour, minute and second as two hex digits each: 15, 14, 5, 9 give 0f 0e 05 09. The
    // month is not in the name, so a name can come round again.
    EXPECT_EQ(pkt_file_name(t), "0f0e0509.Pkt");
    std::tm sunday{};
    sunday.tm_mon = 0, sunday.tm_mday = 2, sunday.tm_hour = 9, sunday.tm_min = 7, sunday.tm_wday = 0;
    // Month counted from 0, day, hour and minute in hex, then two letters of the weekday and a 0.
    // The weekday comes from tm_wday and is not worked out from the date, so callers must fill it
    // in.
    EXPECT_EQ(scan_archive_name(sunday), "00020907.su0");
    std::tm monday{};
    monday.tm_mon = 11, monday.tm_mday = 15, monday.tm_hour = 14, monday.tm_min = 5, monday.tm_wday = 1;
    EXPECT_EQ(scan_archive_name(monday), "0b0f0e05.mo0");
}

// The text up to the first mark goes to before, the text following "@" to between and the text
// following "$" to after, each up to the next mark or the end. That is why the last case has " x"
// in between and " then " in after, although its marks stand the other way round.
TEST(TossTemplate, CutAtTheFirstAtAndDollar)
{
    const struct {
        const char* command;
        const char* before;
        const char* between;
        const char* after;
    } cases[] = {
        {"zip -j -q @ $", "zip -j -q ", " ", ""},
        {"pkunzip -o @ $", "pkunzip -o ", " ", ""},
        {"unzip -o -q -j @ -d $", "unzip -o -q -j ", " -d ", ""},
        {"arc a @ $ -x", "arc a ", " ", " -x"},
        {"odd $ then @ x", "odd ", " x", " then "}, // "$" first: each mark still ends its piece
    };
    for (const auto& c : cases) {
        ArchiveTemplate t = toss_cut_template(c.command);
        EXPECT_EQ(t.before, c.before) << c.command;
        EXPECT_EQ(t.between, c.between) << c.command;
        EXPECT_EQ(t.after, c.after) << c.command;
    }
}

} // namespace
