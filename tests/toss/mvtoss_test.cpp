// MVToss end to end, in temporary roots with the real zip and unzip: tossing packets built byte by
// byte, unpacking archives, the scan and its packets and archive, a round trip between two points,
// the template checks, messages that cannot be stored or packets that cannot be written, packets a
// killed run left, and a corpus of damaged packets.
#include "tests/support/run.h"
#include "tests/support/testroot.h"
#include "tests/toss/pktbuild.h"
#include "toss/packet.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the built MVToss program in temporary roots and judges it by its console text, its exit
// code and the files it leaves. Tests fill RCV with packets and archives, WORK with packets to
// toss directly and MAIL with stored areas; a run unpacks, tosses into MAIL, then scans MAIL for
// unsent messages and leaves archives in SEND. Exit code 0 means nothing failed, 2 that something
// was kept back or stays unsent, 4 that a command template is unusable. Helpers read areas and
// packets back for comparison, and many tests run the program again to show that nothing is lost
// or repeated.
const PktAddress BOSS_POINT3{2, 250, 1, 3};

// The program gets no arguments: it works on the folders below its working directory, which is why
// its messages name "./RCV/..." and the like. `env` takes NAME=value entries, such as the one
// CommandLog::env() makes.
RunResult run_toss(const TempRoot& root, const std::vector<std::string>& env = {})
{
    return run_program(bin_path("MVToss"), root.path(), {}, "", env);
}

// What a run printed after its setup lines, with the varying rates masked.
std::string after_setup(const std::string& out)
{
    // The text after the end of the "Your Address:" line is kept. If that line was not printed,
    // the whole output comes back, so a failing comparison shows everything the run said.
    auto mark = out.find("Your Address:");
    std::string rest = mark == std::string::npos ? out : out.substr(out.find('\n', mark) + 1);
    // Rates depend on the speed of the machine; "[ 123.4/sec]" becomes "[rate]", and the rest can
    // then be compared as one exact string.
    return std::regex_replace(rest, std::regex(R"(\[[ 0-9.]+/sec\])"), "[rate]");
}

// A command interpreter that logs each command line it is given, then runs it with /bin/sh.
class CommandLog {
public:
    // The script takes the command from "$2", so it has to be started as `sh -c command`. It logs
    // first and then hands over with exec, so the exit status of the real command reaches MVToss
    // unchanged and a failing unzip still counts as failing.
    CommandLog()
    {
        write_file(dir_ / "sh", "#!/bin/sh\nprintf '%s\\n' \"$2\" >> '" + dir_ / "log" + "'\nexec /bin/sh -c \"$2\"\n");
        ::chmod((dir_ / "sh").c_str(), 0755);
    }
    // COMSPEC names the interpreter MVToss starts its commands with. The script lives in this
    // object's folder, so the object has to outlive the run it is passed to.
    std::string env() const { return "COMSPEC=" + dir_ / "sh"; }
    // Hands over the commands logged since the last call, one for each line end in the log. The
    // scan test relies on an empty list when a run started no command.
    std::vector<std::string> take()
    {
        std::vector<std::string> lines;
        std::string all = read_file(dir_ / "log"), line;
        for (char c : all) {
            if (c == '\n')
                lines.push_back(std::exchange(line, {}));
            else
                line += c;
        }
        // Removing the log is what limits the next call to newer commands. Removing a file that
        // does not exist is no error for std::filesystem, so a run without commands passes here
        // too.
        fs::remove(dir_ / "log");
        return lines;
    }

private:
    TempDir dir_;
};

// A failing command is a fatal failure, but ASSERT only leaves this function: the calling test
// goes on and has to notice missing files by itself.
void sh(const std::string& cwd, const std::string& command)
{
    RunResult r = run_program("/bin/sh", cwd, {"-c", command});
    ASSERT_EQ(r.exitCode, 0) << command << r.err;
}

// Folders are entered as "<dir>", so a folder that appears or vanishes shows up as a difference
// just as a changed file does. The keys are full paths, which makes two snapshots comparable only
// when taken of the same folder.
std::map<std::string, std::string> snapshot(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        files[e.path().string()] = e.is_regular_file() ? read_file(e.path().string()) : "<dir>";
    return files;
}

// Takes year and month as people write them: struct tm counts years from 1900 and months from 0,
// so 1994 and 1 become 94 and 0. timegm reads the fields as UTC whatever the machine's zone is.
// The result is narrowed to 32 bits, so the date must lie before the end of that range in January
// 2038.
std::int32_t utc(int y, int mo, int d, int h, int mi, int s)
{
    std::tm t{};
    t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
    return static_cast<std::int32_t>(timegm(&t));
}

// Gathers the four address fields of a header so that one EXPECT_EQ compares them all, and
// operator<< below prints a mismatch as zone:net/node.point.
struct Addr {
    int zone, net, node, point;
    bool operator==(const Addr&) const = default;
};
Addr orig_of(const MessageHeader& h) { return {h.origZone, h.origNet, h.origNode, h.origPoint}; }
Addr dest_of(const MessageHeader& h) { return {h.destZone, h.destNet, h.destNode, h.destPoint}; }
std::ostream& operator<<(std::ostream& o, const Addr& a)
{
    return o << a.zone << ':' << a.net << '/' << a.node << '.' << a.point;
}

// Tosses eight messages from one packet, each with another form of date, subject or control lines.
// They are read back per area in packet order: msgs[0] and msgs[6] become net[0] and net[1],
// msgs[1] and msgs[2] become shared[0] and shared[1], and msgs[3], [4], [5] and [7] become
// local[0] to local[3].
TEST(MVToss, TossesAPacketIntoItsRecords)
{
    TempRoot root;
    std::vector<PktMessage> msgs(8);
    msgs[0] = {"Mon  1 Jan 86 02:34", "JOHN DOE", "ALICE", "Re: re: RE: Hello", "Hi there\r\nsecond\x8d line\r"};
    msgs[1] = {"15 Mar 89  10:11:12", "ALL", "BOB", "Tag ten",
               "AREA:ABCDEFGHIJ\r\1MSGID: 2:250/1 12345678\r\1PID: Prog 1.23\rBody\rSEEN-BY: 250/1\r\1PATH: 250/1\r"};
    // ABCDEFGHXY and ABCDEFGHIJ agree in their first eight characters, so both land in
    // ABCDEFGH.Msg. The header of that area keeps the tag of the message that created it,
    // ABCDEFGHIJ.
    msgs[2] = {"01 Jan 94  12:00:00", "ALL", "CAROL", "Shared", "AREA:ABCDEFGHXY\rShared body\r"};
    msgs[3] = {"31 Dec 00  23:59:59", "ALL", "DAVE", "Path only", "AREA:LOCAL\rText\rSEEN-BY: 280/1\r\1PATH: 251/7\r"};
    msgs[4] = {"01 Jan 50  00:00:00", "ALL", "ERIN", "Kludges only", "AREA:LOCAL\r\1MSGID: 1:2/3.4 abc\r"};
    msgs[5] = {"01 Xyz 94  12:00:00", "ALL", "FRANK", "Seen-by only", "AREA:LOCAL\rSEEN-BY: 1/1\r\1Via 3:633/267\r"};
    msgs[6] = {"01 Jan 86  02:34:56", "JOHN DOE", "GRACE", "Plain netmail", "Just text\r"};
    // The subject is longer than its field, and the body consists of line feeds only, which are
    // dropped and leave an empty text.
    msgs[7] = {"05 Jan 94  08:53:04", "ALL", "HEIDI", std::string(80, 'S'), "AREA:LOCAL\r" + std::string(3, '\n')};
    write_file(root / "RCV/0A0B0C0D.PKT", pkt_bytes(BOSS_POINT3, msgs));

    // The times taken before and after the run enclose the arrival stamp, whose exact value cannot
    // be known.
    std::int32_t before = static_cast<std::int32_t>(std::time(nullptr));
    RunResult r = run_toss(root);
    std::int32_t after = static_cast<std::int32_t>(std::time(nullptr));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(after_setup(r.out), "\nCopying ./RCV/0A0B0C0D.PKT to ./WORK/0A0B0C0D.PKT\n"
                                  "\n./WORK/0A0B0C0D.PKT\n"
                                  "\rNETMAIL      1\rABCDEFGH     2\rABCDEFGH     3\rLOCAL        4"
                                  "\rLOCAL        5\rLOCAL        6\rNETMAIL      7\rLOCAL        8"
                                  "\n\nArchives UnPacked: 0\n   Packets Tossed: 1\n  Messages Tossed: 8 [rate]\n\n"
                                  "\nScanning ABCDEFGH.Msg:\nScanning    LOCAL.Msg:\nScanning  NETMAIL.Msg:\n"
                                  "\n\nMessages Scanned: 0 [rate]\n\nFinished\n");
    EXPECT_TRUE(list_dir(root / "RCV").empty());
    EXPECT_TRUE(list_dir(root / "WORK").empty());
    // Tossed messages are stored with MSG_SENT set, so the scan in the same run passes over them
    // and has nothing to put into SEND.
    EXPECT_TRUE(list_dir(root / "SEND").empty());

    auto net = read_area(root.area_path("NETMAIL"));
    auto shared = read_area(root.area_path("ABCDEFGH"));
    auto local = read_area(root.area_path("LOCAL"));
    ASSERT_EQ(net.size(), 2u);
    ASSERT_EQ(shared.size(), 2u);
    ASSERT_EQ(local.size(), 4u);
    EXPECT_EQ(text_get(read_area_header(root.area_path("NETMAIL")).areaTag), "NETMAIL");
    EXPECT_EQ(text_get(read_area_header(root.area_path("ABCDEFGH")).areaTag), "ABCDEFGHIJ");
    EXPECT_EQ(read_area_header(root.area_path("LOCAL")).maxMessages, 200);
    EXPECT_EQ(read_area_header(root.area_path("LOCAL")).maxDays, 30);

    const StoredMessage& n0 = net[0];
    EXPECT_EQ(text_get(n0.header.fromName), "ALICE");
    EXPECT_EQ(text_get(n0.header.toName), "JOHN DOE");
    // Repeated reply marks go in whatever letter case they come: "Re: re: RE: Hello" is stored as
    // "Hello".
    EXPECT_EQ(text_get(n0.header.subject), "Hello");
    // The date of this message has no seconds, which are then taken as 0; the other netmail, in
    // the longer form, keeps its 56 seconds.
    EXPECT_EQ(n0.header.written, utc(1986, 1, 1, 2, 34, 0));
    EXPECT_GE(n0.header.arrived, before);
    EXPECT_LE(n0.header.arrived, after);
    EXPECT_EQ(orig_of(n0.header), (Addr{2, 250, 1, 3}));
    EXPECT_EQ(dest_of(n0.header), (Addr{2, 280, 1, 5}));
    EXPECT_EQ(text_get(n0.header.origDomain), "");
    EXPECT_EQ(text_get(n0.header.destDomain), "fidonet");
    EXPECT_EQ(n0.header.msgFlags, MSG_SENT);
    EXPECT_EQ(n0.header.replyTo, 0);
    // The message has neither control lines nor seen-by lines, yet both lengths are 1: an empty
    // part still takes one byte in the record.
    EXPECT_EQ(n0.header.kludgeLength, 1);
    EXPECT_EQ(n0.header.seenByLength, 1);
    // The line feed and the soft return 0x8D are gone while the carriage returns stay as the line
    // ends.
    EXPECT_EQ(n0.text, "Hi there\rsecond line\r");
    EXPECT_EQ(net[1].header.written, utc(1986, 1, 1, 2, 34, 56));

    // The AREA line is not stored. The control lines ahead of the body are joined by CR without
    // one at the end, the body loses the CR before SEEN-BY, and the seen-by part keeps its last
    // CR.
    EXPECT_EQ(shared[0].kludges, "\1MSGID: 2:250/1 12345678\r\1PID: Prog 1.23");
    EXPECT_EQ(shared[0].text, "Body");
    EXPECT_EQ(shared[0].seenBy, "SEEN-BY: 250/1\r\1PATH: 250/1\r");
    EXPECT_EQ(orig_of(shared[0].header), (Addr{2, 250, 1, 3})) << "the packet's point, not the PID's 23";
    EXPECT_EQ(shared[0].header.written, utc(1989, 3, 15, 10, 11, 12));
    EXPECT_EQ(shared[1].text, "Shared body\r");

    // PATH gives only net and node, 251/7; the zone 2 and the point 3 are filled in from the
    // packet's own address, 2:250/1.3.
    EXPECT_EQ(orig_of(local[0].header), (Addr{2, 251, 7, 3}));
    EXPECT_EQ(local[0].header.written, utc(2000, 12, 31, 23, 59, 59));
    EXPECT_EQ(local[1].kludges, "\1MSGID: 1:2/3.4 abc");
    EXPECT_EQ(local[1].text, "");
    EXPECT_EQ(local[1].seenBy, "");
    // A MSGID with a full address goes before the packet's address, so all four numbers come from
    // "1:2/3.4".
    EXPECT_EQ(orig_of(local[1].header), (Addr{1, 2, 3, 4}));
    EXPECT_EQ(local[1].header.written, std::numeric_limits<std::int32_t>::max()) << "2050 is past what fits";
    EXPECT_EQ(local[2].text, "");
    EXPECT_EQ(local[2].seenBy, "SEEN-BY: 1/1\r\1Via 3:633/267\r");
    // With no MSGID and no PATH the Via line supplies zone, net and node, and the point still
    // comes from the packet.
    EXPECT_EQ(orig_of(local[2].header), (Addr{3, 633, 267, 3}));
    // "Xyz" is no month and is read as January, while the day, year and time are kept.
    EXPECT_EQ(local[2].header.written, utc(1994, 1, 1, 12, 0, 0));
    // The 80 characters of the subject are cut to the 35 that the header field can hold.
    EXPECT_EQ(text_get(local[3].header.subject), std::string(35, 'S'));
    EXPECT_EQ(local[3].text, "");

    // A second run finds nothing to do and changes no area.
    auto areas = snapshot(root / "MAIL");
    // RCV and WORK are empty now and all stored messages carry MSG_SENT, so neither the toss nor
    // the scan may find work. The snapshot of MAIL would show even one changed flag byte.
    r = run_toss(root);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Archives UnPacked: 0\n   Packets Tossed: 0\n  Messages Tossed: 0 "), std::string::npos);
    EXPECT_NE(r.out.find("Messages Scanned: 0 "), std::string::npos);
    EXPECT_EQ(snapshot(root / "MAIL"), areas);
}

// Sends the same byte under different CHRS lines and checks text and control lines as stored. The
// expected text differs from the one sent only in the sets where 0x8D is a soft return.
TEST(MVToss, TheSoftReturnStaysOnlyWhereItsSetHasACharacterThere)
{
    // 0x8D is "Н" in CP866 and a byte of "э" in UTF-8; in code page 437 mail and its Latin kin it is
    // the soft return of old editors and goes.
    const struct {
        // An empty name sends the message without any CHRS line, which has to be treated like the
        // Latin sets.
        const char* chrs;
        std::string text, stored;
    } cases[] = {
        {"CP866 2", "\x8D\xA5\xE2\r", "\x8D\xA5\xE2\r"},
        {"+7_FIDO", "\x8D\xA5\xE2\r", "\x8D\xA5\xE2\r"},
        {"UTF-8 4", "\xD1\x8D\xD1\x82\xD0\xBE\r", "\xD1\x8D\xD1\x82\xD0\xBE\r"},
        {"LATIN-1 2", "soft\x8D wrap\r", "soft wrap\r"},
        {"CP850 2", "soft\x8D wrap\r", "soft wrap\r"},
        {"", "soft\x8D wrap\r", "soft wrap\r"},
    };
    TempRoot root;
    std::vector<PktMessage> msgs;
    for (const auto& c : cases) {
        PktMessage m;
        m.text = (*c.chrs ? std::string("\1CHRS: ") + c.chrs + "\r" : std::string()) + c.text;
        msgs.push_back(m);
    }
    write_file(root / "RCV/0A0B0C0D.PKT", pkt_bytes(BOSS_POINT3, msgs));
    RunResult r = run_toss(root);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<StoredMessage> stored = read_area(root.area_path("NETMAIL"));
    // No message has an AREA line, so all go to NETMAIL in packet order and stored[i] belongs to
    // cases[i]. The size check has to come first, since the loop indexes `cases` by it.
    ASSERT_EQ(stored.size(), std::size(cases));
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i].text, cases[i].stored) << cases[i].chrs;
        EXPECT_EQ(stored[i].kludges, *cases[i].chrs ? std::string("\1CHRS: ") + cases[i].chrs : "") << cases[i].chrs;
    }
}

// Eleven archives cover the seven weekday endings and "mvm" in mixed letter case, and each holds
// one packet with the archive's name as subject. A false archive, a text file and a loose packet
// stand beside them.
TEST(MVToss, UnpacksArchivesOfEveryPatternAndKeepsThoseThatFail)
{
    TempRoot root;
    TempDir stage;
    const char* archives[] = {"a1.mo0", "A2.TU5", "a3.We9", "a4.th0", "it's new.TH1", "a5.FR0",
                              "a6.sa1", "a7.su0", "a8.mvm", "A9.MVM", "y.mo"};
    int n = 0;
    for (const char* name : archives) {
        PktMessage m;
        m.subject = name;
        m.text = "AREA:ARC\rfrom " + std::string(name) + "\r";
        ++n;
        // Packet endings alternate between ".pkt" and ".PKT", so finding packets after unpacking
        // must not depend on letter case.
        std::string pkt = "p" + std::to_string(n) + (n % 2 ? ".pkt" : ".PKT");
        write_file(stage / pkt, pkt_bytes(BOSS_POINT3, {m}));
        sh(stage.path(), "zip -q -j 'arc.zip' " + pkt);
        // Naming the archive only after zipping keeps the blank and the apostrophe of "it's
        // new.TH1" out of the shell command above. A rename works only within one file system, so
        // both temporary folders must share one.
        fs::rename(stage / "arc.zip", root / ("RCV/" + std::string(name)));
    }
    write_file(root / "RCV/bad.mo1", "not an archive");
    write_file(root / "RCV/notes.txt", "left alone");
    write_file(root / "RCV/loose.Pkt", pkt_bytes(BOSS_POINT3, {PktMessage{}}));

    // The logged commands show the order of work: Monday's pattern to Sunday's, then "mvm", and by
    // name within a pattern, so bad.mo1 comes between a1.mo0 and y.mo. They also show the quoting:
    // an apostrophe inside a quoted name is written as '\'' so that the shell takes it as part of
    // the name.
    CommandLog log;
    RunResult r = run_toss(root, {log.env()});
    EXPECT_EQ(r.exitCode, 2) << "an archive could not be unpacked" << r.out << r.err;
    // Each archive is unpacked into a folder of its own; "*.mo?" also finds "y.mo", as on DOS.
    EXPECT_EQ(log.take(), (std::vector<std::string>{
                              "unzip -o -q -j ./RCV/a1.mo0 -d ./WORK/UNPACK/",
                              "unzip -o -q -j ./RCV/bad.mo1 -d ./WORK/UNPACK/",
                              "unzip -o -q -j ./RCV/y.mo -d ./WORK/UNPACK/",
                              "unzip -o -q -j ./RCV/A2.TU5 -d ./WORK/UNPACK/",
                              "unzip -o -q -j ./RCV/a3.We9 -d ./WORK/UNPACK/",
                              "unzip -o -q -j ./RCV/a4.th0 -d ./WORK/UNPACK/",
                              "unzip -o -q -j './RCV/it'\\''s new.TH1' -d ./WORK/UNPACK/",
                              "unzip -o -q -j ./RCV/a5.FR0 -d ./WORK/UNPACK/",
                              "unzip -o -q -j ./RCV/a6.sa1 -d ./WORK/UNPACK/",
                              "unzip -o -q -j ./RCV/a7.su0 -d ./WORK/UNPACK/",
                              "unzip -o -q -j ./RCV/a8.mvm -d ./WORK/UNPACK/",
                              "unzip -o -q -j ./RCV/A9.MVM -d ./WORK/UNPACK/",
                          }));
    EXPECT_NE(r.out.find("\nCan't unpack ./RCV/bad.mo1: it stays for the next run\n"), std::string::npos) << r.out;
    // Eleven archives give eleven packets and loose.Pkt makes twelve; the failed archive adds to
    // neither count.
    EXPECT_NE(r.out.find("\n\nArchives UnPacked: 11\n   Packets Tossed: 12\n  Messages Tossed: 12 ["),
              std::string::npos)
        << r.out;
    EXPECT_EQ(list_dir(root / "RCV"), (std::vector<std::string>{"bad.mo1", "notes.txt"}));
    EXPECT_TRUE(list_dir(root / "WORK").empty());
    auto arc = read_area(root.area_path("ARC"));
    // Every subject is the name of another archive, so eleven different subjects mean that no
    // archive's packet was missed or replaced by that of another.
    std::set<std::string> subjects;
    for (const auto& m : arc)
        subjects.insert(text_get(m.header.subject));
    EXPECT_EQ(subjects.size(), 11u);
    EXPECT_EQ(read_area(root.area_path("NETMAIL")).size(), 1u);

    // Only the archive that stayed in RCV is tried again. The exit code is 2 once more, since the
    // failure still stands.
    r = run_toss(root, {log.env()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"unzip -o -q -j ./RCV/bad.mo1 -d ./WORK/UNPACK/"}));
    EXPECT_NE(r.out.find("Archives UnPacked: 0\n   Packets Tossed: 0\n  Messages Tossed: 0 "), std::string::npos);
    EXPECT_EQ(list_dir(root / "RCV"), (std::vector<std::string>{"bad.mo1", "notes.txt"}));
}

// Zips `packets` (name and bytes) into `archive`; `store` keeps the members uncompressed.
void zip_packets(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& packets,
                 bool store = false)
{
    TempDir stage;
    std::string names;
    for (const auto& [name, bytes] : packets) {
        write_file(stage / name, bytes);
        // Names go into the shell command without quotes, so callers may use only names without
        // blanks or characters the shell treats specially.
        names += " " + name;
    }
    sh(stage.path(), std::string(store ? "zip -q -0 -j" : "zip -q -j") + " arc.zip" + names);
    fs::rename(stage / "arc.zip", archive);
}

// The body repeats the subject as "from <subject>". A test can therefore find the text of one
// message inside an uncompressed archive, as the one with the damaged member does.
PktMessage echo_message(const std::string& area, const std::string& subject)
{
    PktMessage m;
    m.subject = subject;
    m.text = "AREA:" + area + "\rfrom " + subject + "\r";
    return m;
}

// A de-archiver may write good packets before it fails. If those were tossed while the archive
// stays for another try, each further run would store their messages again, so a failed archive
// has to count as a whole.
TEST(MVToss, AnArchiveWhoseDeArchiverFailsTossesNothingAndStays)
{
    TempRoot root;
    // Two stored members; the second one's bytes are damaged, so unzip writes the first packet (and
    // the second, with a bad CRC) and then fails.
    zip_packets(root / "RCV/broken.mo0",
                {{"first.pkt", pkt_bytes(BOSS_POINT3, {echo_message("ECHO", "one")})},
                 {"second.pkt", pkt_bytes(BOSS_POINT3, {echo_message("ECHO", "two")})}},
                true);
    std::string zip = read_file(root / "RCV/broken.mo0");
    // The text can be found because the members are stored uncompressed. Changing one letter of it
    // keeps all sizes and offsets of the archive right and only makes the checksum of the second
    // member wrong.
    std::size_t second = zip.rfind("from two");
    ASSERT_NE(second, std::string::npos);
    zip[second] = 'X';
    write_file(root / "RCV/broken.mo0", zip);

    // The second run shows that the first left no unpacked packet behind which could now be taken
    // for a fresh one.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        RunResult r = run_toss(root);
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_NE(r.out.find("\nCan't unpack ./RCV/broken.mo0: it stays for the next run\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Archives UnPacked: 0\n   Packets Tossed: 0\n  Messages Tossed: 0 ["), std::string::npos);
        EXPECT_EQ(read_file(root / "RCV/broken.mo0"), zip);
        EXPECT_TRUE(list_dir(root / "WORK").empty());
        // The area would exist if even the undamaged first.pkt had been tossed.
        EXPECT_FALSE(path_exists(root.area_path("ECHO")));
    }
}

TEST(MVToss, PacketsOfOneNameFromTwoArchivesAreBothTossed)
{
    TempRoot root;
    // The same archive received twice under two names, another bundle with a packet of the same
    // name in upper case, and a loose packet of that name too.
    zip_packets(root / "RCV/a.mo0", {{"0a0b0c0d.pkt", pkt_bytes(BOSS_POINT3, {echo_message("ECHO", "one")})}});
    fs::copy_file(root / "RCV/a.mo0", root / "RCV/b.tu0");
    zip_packets(root / "RCV/c.mvm", {{"0A0B0C0D.PKT", pkt_bytes(BOSS_POINT3, {echo_message("ECHO", "two")})}});
    write_file(root / "RCV/0a0b0c0d.pkt", pkt_bytes(BOSS_POINT3, {echo_message("ECHO", "three")}));

    RunResult r = run_toss(root);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The three unpacked packets hold the plain name and its forms -1 and -2 by now, so the loose
    // one becomes -3. Names count as equal without regard to letter case, or 0A0B0C0D.PKT would
    // not have used up a number.
    EXPECT_NE(r.out.find("\nCopying ./RCV/0a0b0c0d.pkt to ./WORK/0a0b0c0d-3.pkt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Archives UnPacked: 3\n   Packets Tossed: 4\n  Messages Tossed: 4 ["), std::string::npos)
        << r.out;
    // A multiset keeps repeats: "one" must come twice, because an archive received under two names
    // is tossed twice and not filtered as a duplicate.
    std::multiset<std::string> subjects;
    for (const auto& m : read_area(root.area_path("ECHO")))
        subjects.insert(text_get(m.header.subject));
    EXPECT_EQ(subjects, (std::multiset<std::string>{"one", "one", "two", "three"}));
    EXPECT_TRUE(list_dir(root / "WORK").empty());
}

// Names with control bytes (a loose packet, an archive, a packet cut short) are tossed or kept, and
// the console shows them without a byte that could drive the terminal.
TEST(MVToss, FileNamesWithControlBytesArePrintedWithoutThem)
{
    TempRoot root;
    // A terminal would take ESC [2J as an order to clear the screen and ESC ]0; up to BEL as a new
    // window title. The console text must show "?" for each of these control bytes.
    const std::string hostile = "CTL\x1b[2J\x1b]0;HACKED\x07";
    write_file(root / ("RCV/" + hostile + ".PKT"), pkt_bytes(BOSS_POINT3, {echo_message("ECHO", "loose")}));
    zip_packets(root / ("RCV/" + hostile + ".mo0"), {{"inner.pkt", pkt_bytes(BOSS_POINT3, {echo_message("ECHO", "packed")})}});
    // 30 bytes end inside the date that follows the 14-byte message header, so this packet is
    // renamed to .Bad and its name is printed in yet another message.
    write_file(root / ("WORK/" + hostile + "3.pkt"),
               pkt_header_bytes(BOSS_POINT3) + pkt_message_bytes(echo_message("ECHO", "cut")).substr(0, 30));

    RunResult r = run_toss(root);
    EXPECT_NE(r.out.find("HACKED?3.pkt kept as ./WORK/CTL?[2J?]0;HACKED?3.Bad"), std::string::npos) << r.out;
    // Looks at every byte printed, not only at the lines expected above. CR and LF are let through
    // because the progress lines use them; DEL, 0x7F, counts as a control byte as well.
    for (char c : r.out)
        EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r') || c == 0x7F)
            << "control byte " << static_cast<int>(c) << " in\n" << r.out;
    EXPECT_NE(r.out.find("Copying ./RCV/CTL?[2J?]0;HACKED?.PKT to ./WORK/CTL?[2J?]0;HACKED?.PKT"), std::string::npos)
        << r.out;
    std::multiset<std::string> subjects;
    for (const auto& m : read_area(root.area_path("ECHO")))
        subjects.insert(text_get(m.header.subject));
    EXPECT_EQ(subjects, (std::multiset<std::string>{"loose", "packed"}));
}

// Both templates are checked ahead of all other work, the archiver's before the de-archiver's and
// "@" before "$". The first case lacks both marks and is told only about "@".
TEST(MVToss, ATemplateWithoutItsMarksEndsTheRunBeforeAnythingIsTouched)
{
    const struct {
        const char* archiver;
        const char* dearchiver;
        const char* message;
    } cases[] = {
        {"zip -j", "unzip", "\nMissing @ in archive command\n"},
        {"zip -j @", "unzip", "\nMissing $ in archive command\n"},
        {"zip @ $", "unzip $", "\nMissing @ in de-archive command\n"},
        {"zip @ $", "unzip @", "\nMissing $ in de-archive command\n"},
    };
    for (const auto& c : cases) {
        TempRoot root;
        text_put(root.config.archiveCommand, c.archiver);
        text_put(root.config.unarchiveCommand, c.dearchiver);
        root.save_config();
        // A packet, an archive and an unsent message give the toss, the unpacking and the scan
        // something to do, so a check that came too late would show in the snapshot.
        write_file(root / "RCV/a.pkt", pkt_bytes(BOSS_POINT3, {PktMessage{}}));
        write_file(root / "RCV/b.mo0", "archive");
        add_messages(root, "ALPHA", "ALPHA", {FixtureMessage{}});
        auto before = snapshot(root.path());
        RunResult r = run_toss(root);
        EXPECT_EQ(r.exitCode, 4) << c.message;
        // The message is the whole output: not even the setup lines come before it.
        EXPECT_EQ(r.out, c.message);
        // The snapshot covers the root itself, so a new log or serial file would count as a change
        // as well.
        EXPECT_EQ(snapshot(root.path()), before) << c.message;
    }
}

// The hex fields of a name: "0f0e0509.Pkt" gives {15, 14, 5, 9}.
std::vector<int> hex_fields(const std::string& name)
{
    // The name must start with eight hex digits, read as four pairs; std::stoi throws on a pair
    // that does not begin with one. What follows them is ignored.
    std::vector<int> v;
    for (int i = 0; i < 4; ++i)
        v.push_back(std::stoi(name.substr(static_cast<std::size_t>(2 * i), 2), nullptr, 16));
    return v;
}

// Every message of a packet file, with the offset of each packed header.
std::vector<PacketMessage> read_packet(const std::string& path, PacketHeader& h)
{
    // The reader works on the descriptor that `fd` owns, so `fd` has to stay alive until the last
    // message is read; it is closed on return.
    UniqueFd fd(::open(path.c_str(), O_RDONLY));
    PacketReader r(fd.get());
    EXPECT_TRUE(r.read_header(h));
    std::vector<PacketMessage> out;
    PacketMessage m;
    // `m` is filled anew by each call and copied into the list. 65534 is the limit passed for the
    // text, the same number of bytes that MVToss stores of an overlong message.
    while (r.next(m, 65534))
        out.push_back(m);
    return out;
}

// The messages of the one packet in the one archive that a scan left in SEND; a test failure when
// SEND holds another count of archives or the archive another count of packets.
std::vector<PacketMessage> messages_of_the_sent_archive(const TempRoot& root)
{
    auto sent = list_dir(root / "SEND");
    EXPECT_EQ(sent.size(), 1u);
    // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
    // this return is what keeps sent[0] from being read in an empty list.
    if (sent.size() != 1)
        return {};
    TempDir out;
    sh(out.path(), "unzip -q " + root / ("SEND/" + sent[0]));
    auto packets = list_dir(out.path());
    EXPECT_EQ(packets.size(), 1u);
    if (packets.size() != 1)
        return {};
    PacketHeader ph;
    return read_packet(out / packets[0], ph);
}

// A point with three new echomail messages in two areas, one new netmail, and messages the scan
// must pass over.
void lay_out_local_mail(const TempRoot& root)
{
    FixtureMessage a1{.from = "JOHN DOE", .to = "ALL", .subject = "First", .text = "One\rline two\r",
                      .written = utc(1994, 1, 5, 8, 53, 4)};
    // The control line and the seen-by line stored with this message must not go out: the scan
    // test matches the full exported text, which holds only lines made by the export.
    a1.kludges = "\1OLD: kludge";
    a1.seenBy = "SEEN-BY: 9/9";
    // MSG_SENT marks mail that came from outside or has gone out already. Exporting it would send
    // it back, so the scan has to skip it just as it skips deleted messages.
    FixtureMessage tossed{.subject = "Tossed", .flags = MSG_SENT};
    FixtureMessage deleted{.subject = "Deleted", .flags = MSG_DELETED};
    FixtureMessage a2{.from = "JOHN DOE", .to = "BOB", .subject = "Second", .text = "Two\r"};
    add_messages(root, "ALPHA", "ALPHA", {a1, tossed, deleted, a2});
    // The area's file is BETA while its tag is BETA.LONGER, so the export must take the name for
    // the AREA line from the area header and not from the file name.
    add_messages(root, "BETA", "BETA.LONGER", {{.from = "JOHN DOE", .subject = "Third", .text = "Three\r"}});
    add_messages(root, "OLD", "OLD", {tossed});
    add_messages(root, "NETMAIL", "NETMAIL", {});
    Area area;
    // The netmail is appended through the area functions with a header filled in here, which sets
    // both addresses: from the point 2:280/1.5 to the node 2:250/7, whose point is 0.
    ASSERT_TRUE(area_open(area, root.area_path("NETMAIL")));
    MessageHeader h{};
    text_put(h.fromName, "JOHN DOE");
    text_put(h.toName, "SYSOP");
    text_put(h.subject, "Netmail");
    h.written = utc(2003, 12, 25, 23, 0, 59);
    h.origZone = 2, h.origNet = 280, h.origNode = 1, h.origPoint = 5;
    h.destZone = 2, h.destNet = 250, h.destNode = 7, h.destPoint = 0;
    ASSERT_TRUE(area_append(area, h, "", "Private\r", ""));
    ASSERT_TRUE(area_close(area));
}

// Each run appends one line to MVMsg.Log: what it unpacked, tossed (per area), exported and what
// failed, so that a night's runs read in one place.
TEST(MVToss, EachRunLeavesOneSummaryLineInTheLog)
{
    TempRoot root;
    zip_packets(root / "RCV/a.mo0", {{"0a0b0c0d.pkt", pkt_bytes(BOSS_POINT3, {echo_message("ECHO", "one"),
                                                                              echo_message("OTHER.AREA", "two"),
                                                                              echo_message("ECHO", "three")})}});
    lay_out_local_mail(root);
    RunResult r = run_toss(root);
    // The three tossed messages arrive marked as sent, so the four exported ones are only those
    // that lay_out_local_mail wrote.
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::string log = read_file(root / "MVMsg.Log");
    // The log names areas, so it may be read and written by its owner alone.
    EXPECT_EQ(fs::status(root / "MVMsg.Log").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    ASSERT_GT(log.size(), 20u);
    // A time stamp of 20 characters opens the line. Its digits change with every run, so only the
    // separators at positions 4, 10, 13 and 19 are compared, and the rest is compared exactly from
    // position 20.
    EXPECT_EQ(log.substr(4, 1) + log.substr(10, 1) + log.substr(13, 1) + log.substr(19, 1), "- : ") << log;
    EXPECT_EQ(log.substr(20), "MVToss: 1 archives unpacked, 1 packets, 3 messages tossed (ECHO 2, OTHER.AREA 1), "
                              "4 messages exported, 0 failures, exit 0\n");

    // A second run with an archive the de-archiver refuses: appended, the failure counted.
    write_file(root / "RCV/broken.tu0", "not a zip");
    r = run_toss(root);
    ASSERT_EQ(r.exitCode, 2) << r.out;
    log = read_file(root / "MVMsg.Log");
    ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_TRUE(log.ends_with(" MVToss: 0 archives unpacked, 0 packets, 0 messages tossed, 0 messages exported, "
                              "1 failures, exit 2\n"))
        << log;
}

TEST(MVToss, ScansNewMailIntoTwoPacketsAndOneArchive)
{
    TempRoot root;
    lay_out_local_mail(root);
    auto mail_before = snapshot(root / "MAIL");

    CommandLog log;
    // The times around the run bound the times in the packet names and in the packet header.
    std::time_t start = std::time(nullptr);
    RunResult r = run_toss(root, {log.env()});
    std::time_t end = std::time(nullptr);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The counter steps only for exported messages and runs on across areas: ALPHA holds four
    // messages but shows 1 and 2, BETA goes on with 3, and OLD, with nothing to send, shows no
    // number.
    EXPECT_EQ(after_setup(r.out).substr(after_setup(r.out).find("\nScanning")),
              "\nScanning    ALPHA.Msg:\rScanning    ALPHA.Msg: 1\rScanning    ALPHA.Msg: 2"
              "\nScanning     BETA.Msg:\rScanning     BETA.Msg: 3"
              "\nScanning  NETMAIL.Msg:\rScanning  NETMAIL.Msg: 4"
              "\nScanning      OLD.Msg:\n"
              "\n\nMessages Scanned: 4 [rate]\n\nFinished\n");

    // One archive, named by the minute the archiving began, with the weekday's extension.
    auto sent = list_dir(root / "SEND");
    ASSERT_EQ(sent.size(), 1u);
    const std::string archive = sent[0];
    // localtime returns a pointer to storage that later calls overwrite, so the value is copied
    // before it is called again below.
    std::tm t = *localtime(&end);
    // tm_wday counts from Sunday as 0, which is why "su0" stands first.
    const char* ext[] = {"su0", "mo0", "tu0", "we0", "th0", "fr0", "sa0"};
    EXPECT_TRUE(std::regex_match(archive, std::regex("[0-9a-f]{8}\\.(su0|mo0|tu0|we0|th0|fr0|sa0)"))) << archive;
    EXPECT_EQ(archive.substr(9), ext[t.tm_wday]);
    // The first two fields are the month, counted from 0 as in tm_mon, and the day.
    auto af = hex_fields(archive);
    EXPECT_EQ(af[0], t.tm_mon);
    EXPECT_EQ(af[1], t.tm_mday);

    // The archiver ran once per packet, packets in name order.
    auto commands = log.take();
    ASSERT_EQ(commands.size(), 2u);
    std::smatch m;
    std::vector<std::string> packets;
    for (const auto& c : commands) {
        // The pattern fixes the whole command: the archive from above and one packet, whose name
        // is captured. Two separate commands with the same archive name mean that the second
        // packet is added to the first one's archive.
        ASSERT_TRUE(std::regex_match(c, m, std::regex("zip -j -q \\./SEND/" + archive + " \\./SEND/([0-9a-f]{8}\\.Pkt)")))
            << c;
        packets.push_back(m[1]);
    }
    // Packet names are day, hour, minute and second, at least a second apart.
    auto seconds = [](const std::vector<int>& f) { return f[1] * 3600 + f[2] * 60 + f[3]; };
    auto p0 = hex_fields(packets[0]), p1 = hex_fields(packets[1]);
    EXPECT_EQ(p0[0], localtime(&start)->tm_mday);
    // A name has a resolution of one second, so two packets made within the same second would
    // collide.
    EXPECT_GE(seconds(p1) - seconds(p0), 1);
    // The gap may not exceed the length of the run: the second name is a moment that was really
    // reached, not a number counted up into the future.
    EXPECT_LE(seconds(p1) - seconds(p0), static_cast<int>(end - start));

    TempDir out;
    sh(out.path(), "unzip -q " + root / ("SEND/" + archive));
    ASSERT_EQ(list_dir(out.path()), packets);

    // First packet: the three echomail messages.
    std::string raw = read_file(out / packets[0]);
    PacketHeader ph;
    auto echo = read_packet(out / packets[0], ph);
    ASSERT_EQ(echo.size(), 3u);
    EXPECT_EQ(int{ph.origNode}, 1);
    EXPECT_EQ(int{ph.origNet}, 280);
    EXPECT_EQ(int{ph.origZone}, 2);
    EXPECT_EQ(int{ph.origZoneCopy}, 2);
    EXPECT_EQ(int{ph.origPoint}, 5);
    EXPECT_EQ(int{ph.destNode}, 1);
    EXPECT_EQ(int{ph.destNet}, 280);
    EXPECT_EQ(int{ph.destZone}, 2);
    EXPECT_EQ(int{ph.destPoint}, 0);
    EXPECT_EQ(int{ph.packetType}, 2);
    EXPECT_EQ(int{ph.baud}, 0);
    EXPECT_EQ(int{ph.year}, localtime(&start)->tm_year + 1900);
    // The month is stored as tm_mon gives it, so January is 0.
    EXPECT_EQ(int{ph.month}, localtime(&start)->tm_mon);
    EXPECT_EQ(std::uint16_t{ph.capabilitySwapped}, 0x0100);
    EXPECT_EQ(std::uint16_t{ph.capabilityWord}, 0x0001);
    EXPECT_EQ(std::string(ph.password, 8), std::string(8, '\0'));
    // The first message header follows the 58-byte packet header. Its 14 bytes are little-endian
    // words: type 2, origin node 1, destination node 1, then net 280 twice as 18 01, since 280 is
    // 0x0118, and two zero words.
    EXPECT_EQ(raw.substr(58, 14), std::string("\x02\x00\x01\x00\x01\x00\x18\x01\x18\x01\x00\x00\x00\x00", 14));
    EXPECT_EQ(raw.substr(raw.size() - 3), std::string(3, '\0')) << "last text's NUL, then the end word";

    EXPECT_EQ(echo[0].dateTime, "05 Jan 94  08:53:04");
    EXPECT_EQ(echo[0].toName, "ALL");
    EXPECT_EQ(echo[0].fromName, "JOHN DOE");
    EXPECT_EQ(echo[0].subject, "First");
    std::set<std::string> serials;
    const std::pair<const char*, const char*> echo_texts[] = {
        {"ALPHA", "One\rline two\r"}, {"ALPHA", "Two\r"}, {"BETA.LONGER", "Three\r"}};
    for (int i = 0; i < 3; ++i) {
        // The pattern has to match the complete text. The export writes AREA, MSGID and PID ahead
        // of the body, and after it a line feed with SEEN-BY and PATH.
        const std::regex form("AREA:" + std::string(echo_texts[i].first) +
                              "\r\x01MSGID: 2:280/1\\.5 ([0-9a-f]{8})\r\x01PID: MVMsg System\r" +
                              echo_texts[i].second + "\nSEEN-BY: 280/1\r\x01PATH: 280/1\r");
        ASSERT_TRUE(std::regex_match(echo[static_cast<std::size_t>(i)].text, m, form))
            << echo[static_cast<std::size_t>(i)].text;
        serials.insert(m[1]);
    }
    EXPECT_EQ(serials.size(), 3u) << "every exported message has its own serial";

    // Second packet: the netmail alone, with INTL and FMPT and no TOPT.
    std::string raw_net = read_file(out / packets[1]);
    auto net = read_packet(out / packets[1], ph);
    ASSERT_EQ(net.size(), 1u);
    // Unlike echomail, netmail carries its own destination in the message header: node 7 and net
    // 250, which is fa 00.
    EXPECT_EQ(raw_net.substr(58, 14), std::string("\x02\x00\x01\x00\x07\x00\x18\x01\xfa\x00\x00\x00\x00\x00", 14));
    EXPECT_EQ(net[0].dateTime, "25 Dec 03  23:00:59");
    EXPECT_EQ(net[0].toName, "SYSOP");
    // INTL names the destination first and then the origin, both without points. FMPT adds the
    // origin's point 5; a TOPT line is left out because the destination's point is 0.
    EXPECT_EQ(net[0].text, "\1INTL 2:250/7 2:280/1\r\1FMPT 5\rPrivate\r");
    // Adds up every part of the file: packet header 58, message header 14, date 20, "SYSOP" 6,
    // "JOHN DOE" 9 and "Netmail" 8 with their NULs, the text with its NUL, and the end word of 2.
    // Any stray byte breaks the sum.
    EXPECT_EQ(raw_net.size(), 58 + 14 + 20 + 6 + 9 + 8 + net[0].text.size() + 1 + 2);

    // The exported messages are marked sent; nothing else in the areas changed.
    auto alpha = read_area(root.area_path("ALPHA"));
    std::vector<int> flags;
    for (const auto& msg : alpha)
        flags.push_back(msg.header.msgFlags);
    // The second message was sent before and the third is deleted, so only the first and the last
    // gain the flag in this run.
    EXPECT_EQ(flags, (std::vector<int>{MSG_SENT, MSG_SENT, MSG_DELETED, MSG_SENT}));
    EXPECT_EQ(read_area(root.area_path("BETA"))[0].header.msgFlags, MSG_SENT);
    EXPECT_EQ(read_area(root.area_path("NETMAIL"))[0].header.msgFlags, MSG_SENT);
    auto mail_after = snapshot(root / "MAIL");
    // Compares MAIL byte by byte: a byte may differ only by the MSG_SENT bit having been added. A
    // file that vanished yields an empty string from the map and fails the size check.
    for (auto& [path, bytes] : mail_before) {
        std::string now = mail_after[path];
        ASSERT_EQ(now.size(), bytes.size()) << path;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != now[i]) {
                EXPECT_EQ(now[i], bytes[i] | MSG_SENT) << path << " byte " << i;
            }
        }
    }

    // A second run exports nothing and leaves the archive alone.
    auto send_before = snapshot(root / "SEND");
    // With every message marked, no packet is made and the archiver is not called, so the archive
    // of the first run keeps its bytes.
    r = run_toss(root, {log.env()});
    EXPECT_NE(r.out.find("\n\nMessages Scanned: 0 ["), std::string::npos);
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(snapshot(root / "SEND"), send_before);
}

TEST(MVToss, ManyMessagesAreEachExportedAndMarkedOnce)
{
    // More messages than the scan marks at one time, in two areas sharing one packet.
    TempRoot root;
    // The scan marks messages 256 at a time. None of 700, 300 and their sum 1000 is a multiple of
    // that, so a last, partly filled batch has to be marked too.
    std::vector<FixtureMessage> msgs(700);
    for (std::size_t i = 0; i < msgs.size(); ++i)
        msgs[i].subject = "No " + std::to_string(i);
    add_messages(root, "ALPHA", "ALPHA", msgs);
    add_messages(root, "BETA", "BETA", std::vector<FixtureMessage>(300));
    RunResult r = run_toss(root);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("\n\nMessages Scanned: 1000 ["), std::string::npos);
    for (const char* area : {"ALPHA", "BETA"})
        for (const auto& m : read_area(root.area_path(area)))
            ASSERT_EQ(m.header.msgFlags, MSG_SENT) << area << " " << text_get(m.header.subject);

    auto exported = messages_of_the_sent_archive(root);
    ASSERT_EQ(exported.size(), 1000u);
    // Counting from 0, number 699 is the last message of ALPHA, so the 300 of BETA follow it and
    // the order within the area was kept.
    EXPECT_EQ(exported[699].subject, "No 699");

    r = run_toss(root);
    EXPECT_NE(r.out.find("\n\nMessages Scanned: 0 ["), std::string::npos);
}

// Packets a killed run left in the outbound directory: the one cut inside a message is packed
// ending after its last whole message, the one cut before its first message is removed.
TEST(MVToss, PacketsOfAKilledRunArePackedEndingAfterTheirLastWholeMessage)
{
    TempRoot root;
    const std::string one = pkt_message_bytes(PktMessage{.subject = "One"});
    const std::string two = pkt_message_bytes(PktMessage{.subject = "Two"});
    // 40 bytes reach past the message header (14) and the date (20) into the names, so the second
    // message has begun but is not whole.
    write_file(root / "SEND/0f0e0509.Pkt", pkt_header_bytes(BOSS_POINT3) + one + two.substr(0, 40));
    // Ten bytes do not even fill the 14-byte message header, so this packet has no message worth
    // packing.
    write_file(root / "SEND/0f0e050a.Pkt", pkt_header_bytes(BOSS_POINT3) + one.substr(0, 10));
    RunResult r = run_toss(root);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("\n./SEND/0f0e0509.Pkt was cut short: it now ends after its last whole message"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n./SEND/0f0e050a.Pkt was cut short before its first message: removed"), std::string::npos)
        << r.out;

    auto sent = list_dir(root / "SEND");
    ASSERT_EQ(sent.size(), 1u) << "one archive, no packet left";
    TempDir out;
    sh(out.path(), "unzip -q " + root / ("SEND/" + sent[0]));
    ASSERT_EQ(list_dir(out.path()), std::vector<std::string>{"0f0e0509.Pkt"});
    // The 40 bytes of the broken message are cut off and the two zero bytes that end a packet are
    // added. The whole message before them is unchanged.
    EXPECT_EQ(read_file(out / "0f0e0509.Pkt"), pkt_header_bytes(BOSS_POINT3) + one + std::string(2, '\0'));
}

// Runs MVToss in `root` and stops it with SIGTERM (as Ctrl-C would) as soon as the files of `dir`
// whose names end in `suffix` hold `bytes` together. Returns its exit status.
int toss_stopped_when(const TempRoot& root, const std::string& dir, const std::string& suffix, std::int64_t bytes)
{
    // The child turns into MVToss itself through execl, with no shell between, so the process id
    // returned here is the one the signal has to reach.
    pid_t run = ::fork();
    if (run == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        // _exit leaves the child without running the exit handlers it inherited from the test
        // program. 126 and 127 tell a failed change of folder from a program that could not be
        // started.
        if (::chdir(root.path().c_str()) != 0)
            ::_exit(126);
        ::execl(bin_path("MVToss").c_str(), "MVToss", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    for (;;) {
        std::int64_t held = 0;
        for (const std::string& name : list_dir(root / dir)) {
            struct stat st {};
            // A file may be renamed or removed between the listing and this call; it then just
            // adds nothing to the sum.
            if (name.ends_with(suffix) && ::stat((root / (dir + "/" + name)).c_str(), &st) == 0)
                held += st.st_size;
        }
        // Also ends when the program finishes before the size is reached. It has been collected by
        // then, so the later waitpid fails and leaves `status` as set here.
        if (held >= bytes || ::waitpid(run, &status, WNOHANG) == run)
            break;
    }
    ::kill(run, SIGTERM);
    ::waitpid(run, &status, 0);
    // Follows the shell's way of reporting: a program ended by SIGTERM gives 128 + SIGTERM, and
    // one that catches the signal and exits with that number looks the same to the caller.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each of the subjects "No 0" ... "No count-1" found exactly once; says how many were lost and how
// many came more than once.
void expect_each_once(const std::multiset<std::string>& found, std::size_t count)
{
    // Asks for each expected subject in turn, so subjects outside the range are not reported.
    std::vector<std::string> lost, repeated;
    for (std::size_t i = 0; i < count; ++i) {
        std::string subject = "No " + std::to_string(i);
        if (std::size_t n = found.count(subject); n != 1)
            (n == 0 ? lost : repeated).push_back(subject);
    }
    // The text after << is only evaluated when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(lost.empty()) << lost.size() << " lost, the first " << lost.front();
    EXPECT_TRUE(repeated.empty()) << repeated.size() << " more than once, the first " << repeated.front();
}

// A scan stopped (as by Ctrl-C) just after one of its commits, while it marks the commit's
// messages, then run again: every message goes out exactly once, in packets that end right. The
// stop waits until the commit's messages are marked, and the packet the stopped run left is packed
// after its last whole message.
TEST(MVToss, AScanStoppedPartWayLosesAndRepeatsNothing)
{
    // The scan is stopped at about 97,280, 389,120 and 680,960 bytes of packet. All 5000 messages
    // would take around two million, so each stop falls well before the end.
    for (int commits : {1, 4, 7}) {
        SCOPED_TRACE(commits);
        TempRoot root;
        std::vector<FixtureMessage> msgs(5000);
        for (std::size_t i = 0; i < msgs.size(); ++i) {
            msgs[i].subject = "No " + std::to_string(i);
            msgs[i].text = std::string(300, 't') + "\r";
        }
        add_messages(root, "ALPHA", "ALPHA", msgs);
        // 256 messages of some 400 bytes make one commit.
        ASSERT_EQ(toss_stopped_when(root, "SEND", ".Pkt", commits * 256 * 380), 128 + SIGTERM);
        RunResult r = run_toss(root);
        ASSERT_EQ(r.exitCode, 0) << r.out;

        TempDir out;
        // The second run packs the packet left by the first along with its own. unzip gets -o so
        // that it would not stop to ask if a file were already there.
        for (const std::string& name : list_dir(root / "SEND"))
            sh(out.path(), "unzip -q -o " + root / ("SEND/" + name));
        std::multiset<std::string> subjects;
        for (const std::string& packet : list_dir(out.path())) {
            PacketHeader ph;
            for (const PacketMessage& m : read_packet(out / packet, ph)) {
                EXPECT_FALSE(m.cutShort) << packet;
                subjects.insert(m.subject);
            }
            // The last message text ends in one NUL and the end word adds two more; a packet left
            // cut short would not end so.
            EXPECT_TRUE(read_file(out / packet).ends_with(std::string(3, '\0'))) << packet << " ends right";
        }
        expect_each_once(subjects, msgs.size());
    }
}

// A toss stopped (as by Ctrl-C) while it stores a packet's messages, then run again: every message
// is stored once. The stop waits until the packet is done.
TEST(MVToss, ATossStoppedPartWayStoresEachMessageOnce)
{
    TempRoot root;
    // 10000 records of more than 184 bytes each come to over 1.8 MB, so the 300,000 bytes at which
    // the program is stopped are reached while most of the packet is still to be stored.
    std::vector<PktMessage> msgs(10000);
    for (std::size_t i = 0; i < msgs.size(); ++i)
        msgs[i].subject = "No " + std::to_string(i);
    write_file(root / "WORK/0f0e0509.Pkt", pkt_bytes(BOSS_POINT3, msgs));
    ASSERT_EQ(toss_stopped_when(root, "MAIL", ".Msg", 300 * 1000), 128 + SIGTERM);
    // A packet tossed only in part, or one stored in full but not removed from WORK, would show
    // here as lost or repeated subjects.
    ASSERT_EQ(run_toss(root).exitCode, 0);
    std::multiset<std::string> subjects;
    for (const auto& m : read_area(root.area_path("NETMAIL")))
        subjects.insert(text_get(m.header.subject));
    expect_each_once(subjects, msgs.size());
}

// Exports mail from one root and tosses the archive in another. Names, subject, date and origin
// have to survive the trip through the packet format.
TEST(MVToss, WhatTheScannerWritesTossesBackIntoTheSameFields)
{
    TempRoot point;
    lay_out_local_mail(point);
    ASSERT_EQ(run_toss(point).exitCode, 0);
    auto sent = list_dir(point / "SEND");
    ASSERT_EQ(sent.size(), 1u);

    TempRoot boss;
    fs::copy_file(point / ("SEND/" + sent[0]), boss / ("RCV/" + sent[0]));
    RunResult r = run_toss(boss);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Archives UnPacked: 1\n   Packets Tossed: 2\n  Messages Tossed: 4 ["), std::string::npos);

    // A toss names the area's file after the first eight characters of the tag, so BETA.LONGER
    // becomes BETA.LON in the receiving root although the sender's file was BETA.
    const struct {
        const char* pointArea;
        const char* bossArea;
    } areas[] = {{"ALPHA", "ALPHA"}, {"BETA", "BETA.LON"}, {"NETMAIL", "NETMAIL"}};
    for (const auto& a : areas) {
        std::vector<StoredMessage> mine;
        // Leaves out the deleted message and the one already marked as sent. They were not
        // exported, and with them the two lists would not line up.
        for (auto& msg : read_area(point.area_path(a.pointArea)))
            if (!(msg.header.msgFlags & MSG_DELETED) && text_get(msg.header.subject) != "Tossed")
                mine.push_back(msg);
        auto theirs = read_area(boss.area_path(a.bossArea));
        ASSERT_EQ(theirs.size(), mine.size()) << a.bossArea;
        bool netmail = std::string(a.pointArea) == "NETMAIL";
        for (std::size_t i = 0; i < mine.size(); ++i) {
            const MessageHeader& p = mine[i].header;
            const MessageHeader& b = theirs[i].header;
            EXPECT_EQ(text_get(b.fromName), text_get(p.fromName));
            EXPECT_EQ(text_get(b.toName), text_get(p.toName));
            EXPECT_EQ(text_get(b.subject), text_get(p.subject));
            EXPECT_EQ(b.written, p.written);
            // The point 5 does not fit into a message header of the packet: for echomail it comes
            // back from the MSGID, for netmail from INTL and FMPT.
            EXPECT_EQ(orig_of(b), (Addr{2, 280, 1, 5}));
            if (netmail) {
                EXPECT_EQ(theirs[i].text, mine[i].text);
                EXPECT_EQ(theirs[i].kludges, "\1INTL 2:250/7 2:280/1\r\1FMPT 5");
            } else {
                // The CR ending the line before SEEN-BY is not kept, as with every tossed message.
                EXPECT_EQ(theirs[i].text + "\r", mine[i].text);
                EXPECT_TRUE(theirs[i].kludges.starts_with("\1MSGID: 2:280/1.5 ")) << theirs[i].kludges;
                EXPECT_EQ(theirs[i].seenBy, "SEEN-BY: 280/1\r\1PATH: 280/1\r");
            }
        }
    }
    EXPECT_EQ(text_get(read_area_header(boss.area_path("BETA.LON")).areaTag), "BETA.LONGER");
}

TEST(MVToss, APacketWithAMessageThatCannotBeStoredIsKept)
{
    TempRoot root;
    // A folder with the name of the area file cannot be opened as a file, so storing in BROKEN
    // fails while other areas work.
    fs::create_directory(root / "MAIL/BROKEN.Msg");
    std::vector<PktMessage> msgs(2);
    msgs[0].text = "AREA:BROKEN\rlost?\r";
    msgs[1].text = "AREA:GOOD\rkept\r";
    std::string bytes = pkt_bytes(BOSS_POINT3, msgs);
    write_file(root / "WORK/0a0b0c0d.pkt", bytes);
    write_file(root / "WORK/0a0b0c0d.Bad", "an earlier one");

    RunResult r = run_toss(root);
    ASSERT_EQ(r.exitCode, 2) << "a message was kept in a .Bad packet";
    // The toss goes on after the failure and stores message 2. Because 0a0b0c0d.Bad is taken, the
    // packet gets the next free name instead of replacing the earlier one.
    EXPECT_NE(r.out.find("\rBROKEN       1\nCan't store message 1 in ./MAIL/BROKEN.Msg\n\rGOOD         2"
                         "\n./WORK/0a0b0c0d.pkt kept as ./WORK/0a0b0c0d-1.Bad\n"),
              std::string::npos)
        << r.out;
    // The packet is kept whole, with the message that was stored as well as the one that was not.
    EXPECT_EQ(read_file(root / "WORK/0a0b0c0d-1.Bad"), bytes);
    EXPECT_EQ(read_file(root / "WORK/0a0b0c0d.Bad"), "an earlier one");
    EXPECT_EQ(read_area(root.area_path("GOOD")).size(), 1u);

    // Packets ending in .Bad are not tossed again; otherwise GOOD would receive its message a
    // second time.
    r = run_toss(root);
    EXPECT_NE(r.out.find("Packets Tossed: 0"), std::string::npos);
    EXPECT_EQ(read_area(root.area_path("GOOD")).size(), 1u);
}

TEST(MVToss, AnAreaWhoseIndexIsMissingKeepsItsMessages)
{
    TempRoot root;
    add_messages(root, "ALPHA", "ALPHA", {{.subject = "one"}, {.subject = "two"}});
    // The area file alone must be enough to go on: if a missing index were taken as a sign of a
    // new area, the two old messages would be lost.
    fs::remove(root / "MAIL/ALPHA.To");
    PktMessage m;
    m.subject = "three";
    m.text = "AREA:ALPHA\rx\r";
    write_file(root / "WORK/a.pkt", pkt_bytes(BOSS_POINT3, {m}));
    ASSERT_EQ(run_toss(root).exitCode, 0);
    auto msgs = read_area(root.area_path("ALPHA"));
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(text_get(msgs[0].header.subject), "one");
    EXPECT_EQ(text_get(msgs[2].header.subject), "three");
    // The count in the area header goes on from the two old messages to 3.
    EXPECT_EQ(read_area_header(root.area_path("ALPHA")).messageCount, 3);
}

TEST(MVToss, APacketThatCannotBeWrittenLeavesItsMessagesUnsentAndNoEmptyPacket)
{
    // Files may grow to 2 KB only (four blocks of 512 bytes), as on a full disk: the packet's header
    // and ALPHA's small message fit, BETA's large one and the large netmail do not.
    TempRoot root;
    add_messages(root, "ALPHA", "ALPHA", {{.subject = "Small", .text = "small\r"}});
    add_messages(root, "BETA", "BETA", {{.subject = "Large", .text = std::string(5000, 'x') + "\r"}});
    add_messages(root, "NETMAIL", "NETMAIL", {{.subject = "Large net", .text = std::string(5000, 'n') + "\r"}});
    CommandLog log;
    // An ignored signal stays ignored across exec, so a write past the limit fails with an error
    // that MVToss can handle, where SIGXFSZ would otherwise kill it.
    RunResult r = run_program("/bin/sh", root.path(),
                              {"-c", "trap '' XFSZ; ulimit -f 4; exec " + bin_path("MVToss")}, "", {log.env()});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    const std::regex cant_write("\nCan't write \\./SEND/[0-9a-f]{8}\\.Pkt: its messages stay unsent\n");
    // The line comes twice, once for the echomail packet that BETA's message does not fit into and
    // once for the netmail packet.
    EXPECT_EQ(std::distance(std::sregex_iterator(r.out.begin(), r.out.end(), cant_write), std::sregex_iterator()), 2)
        << r.out;
    EXPECT_NE(r.out.find("\n\nMessages Scanned: 1 ["), std::string::npos) << r.out;
    EXPECT_EQ(read_area(root.area_path("ALPHA"))[0].header.msgFlags, MSG_SENT);
    // A message is marked only when it is really in a packet; marking BETA's here would lose it.
    EXPECT_EQ(read_area(root.area_path("BETA"))[0].header.msgFlags, 0);
    EXPECT_EQ(read_area(root.area_path("NETMAIL"))[0].header.msgFlags, 0);

    // Only the packet holding ALPHA's message was archived; the netmail's empty one is gone.
    EXPECT_EQ(log.take().size(), 1u);
    auto msgs = messages_of_the_sent_archive(root);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].subject, "Small");

    // Clears SEND and runs again without the limit: the two messages left unsent must go out now,
    // and the one already sent must not be counted again.
    fs::remove(root / ("SEND/" + list_dir(root / "SEND")[0]));
    r = run_toss(root);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Messages Scanned: 2 ["), std::string::npos) << r.out;
    EXPECT_EQ(read_area(root.area_path("BETA"))[0].header.msgFlags, MSG_SENT);
    EXPECT_EQ(read_area(root.area_path("NETMAIL"))[0].header.msgFlags, MSG_SENT);
}

// The message header stored at `ofs` of an area file's bytes.
MessageHeader header_at(const std::string& file, std::int32_t ofs)
{
    // Copying the bytes works at any offset, whatever alignment the struct needs. A whole header
    // must lie within the file at `ofs`.
    MessageHeader h{};
    std::memcpy(&h, file.data() + ofs, sizeof h);
    return h;
}

// The MSGID serials of every packet in the archives of `root`'s SEND (and the loose packets there).
std::vector<std::string> exported_serials(const TempRoot& root)
{
    TempDir out;
    for (const std::string& name : list_dir(root / "SEND")) {
        // The prefix keeps a loose packet from sharing a name with one unpacked from an archive,
        // where -o would overwrite it and its serials would go missing from the list.
        if (name.ends_with(".Pkt"))
            fs::copy_file(root / ("SEND/" + name), out / ("loose-" + name));
        else
            sh(out.path(), "unzip -q -o " + root / ("SEND/" + name));
    }
    std::vector<std::string> serials;
    // Searches the raw bytes instead of parsed messages, so a serial counts even when its message
    // was cut off later on.
    const std::regex msgid("\x01MSGID: 2:280/1\\.5 ([0-9a-f]{8})\r");
    for (const std::string& name : list_dir(out.path())) {
        std::string bytes = read_file(out / name);
        for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), msgid); it != std::sregex_iterator(); ++it)
            serials.push_back((*it)[1]);
    }
    return serials;
}

void expect_distinct(const std::vector<std::string>& serials)
{
    // A set drops repeats, so it is smaller than the list as soon as one serial occurs twice.
    std::set<std::string> distinct(serials.begin(), serials.end());
    EXPECT_EQ(distinct.size(), serials.size()) << "a serial was used twice";
}

TEST(MVToss, MsgidSerialsNeverRepeatAcrossRuns)
{
    // Two scans right after each other: the second's serials follow the first's, whatever the clock.
    TempRoot root;
    add_messages(root, "ALPHA", "ALPHA", std::vector<FixtureMessage>(30));
    ASSERT_EQ(run_toss(root).exitCode, 0);
    // The new messages join an area whose first 30 are marked as sent, so the second scan takes
    // exactly these.
    add_messages(root, "ALPHA", "ALPHA", std::vector<FixtureMessage>(30));
    RunResult r = run_toss(root);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Messages Scanned: 30 ["), std::string::npos);
    auto serials = exported_serials(root);
    EXPECT_EQ(serials.size(), 60u);
    expect_distinct(serials);
    // The serials are carried from one run to the next in this file.
    EXPECT_TRUE(path_exists(root / "MVMsg.Ser"));
}

TEST(MVToss, MsgidSerialsNeverRepeatAfterARunThatWasKilled)
{
    // The first run is killed (SIGXFSZ) when its packet passes 32 KB, inside its first commit: a
    // packet cut short with serials stays in SEND and its messages stay unsent, so the next run
    // packs its whole messages and exports all of them again.
    TempRoot root;
    std::vector<FixtureMessage> msgs(600);
    for (auto& m : msgs)
        m.text = std::string(100, 't') + "\r";
    add_messages(root, "ALPHA", "ALPHA", msgs);
    // 64 blocks of 512 bytes make the 32 KB limit. SIGXFSZ is not ignored here, so the write that
    // passes the limit ends the program on the spot, with no chance to tidy up.
    RunResult r = run_program("/bin/sh", root.path(), {"-c", "ulimit -f 64; exec " + bin_path("MVToss")});
    ASSERT_EQ(r.exitCode, 128 + SIGXFSZ) << r.out;
    auto killed = exported_serials(root);
    ASSERT_GT(killed.size(), 50u) << "the killed run left a part of a packet";

    r = run_toss(root);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Messages Scanned: 600 ["), std::string::npos) << r.out;
    auto all = exported_serials(root);
    // The message at the cut may already show its serial in the fragment but is dropped when the
    // packet is repaired, hence the allowance of one. The 600 fresh copies must all carry other
    // serials than the killed run used.
    EXPECT_GE(all.size(), killed.size() - 1 + 600) << "only the message the kill cut through is not packed";
    EXPECT_LE(all.size(), killed.size() + 600);
    expect_distinct(all);
}

TEST(MVToss, WithoutAWritableSerialFileEchomailStaysUnsent)
{
    TempRoot root;
    add_messages(root, "ALPHA", "ALPHA", std::vector<FixtureMessage>(2));
    add_messages(root, "NETMAIL", "NETMAIL", {{.subject = "net"}});
    // A folder of this name makes the serial file impossible to write. Sending without it could
    // repeat serials in a later run, so the echomail has to wait.
    fs::create_directory(root / "MVMsg.Ser");
    RunResult r = run_toss(root);
    EXPECT_EQ(r.exitCode, 2);
    const std::string line = "\nCan't write MVMsg.Ser: echomail stays unsent\n";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    // The first and the last place of the line are the same, so it was printed once although two
    // messages are held back.
    EXPECT_EQ(r.out.find(line), r.out.rfind(line)) << "said once";
    EXPECT_NE(r.out.find("Messages Scanned: 1 ["), std::string::npos) << "the netmail needs no serial";
    for (const auto& m : read_area(root.area_path("ALPHA")))
        EXPECT_EQ(m.header.msgFlags, 0);
}

TEST(MVToss, AFullAreaTakesNoMessageAndItsPacketIsKept)
{
    TempRoot root;
    add_messages(root, "ALPHA", "ALPHA", {{}});
    // One record, but a count one short of what messageCount can hold.
    std::string area = read_file(root.area_path("ALPHA"));
    // Bytes 4 and 5 of the area header hold the message count, low byte first: FE 7F is 0x7FFE, or
    // 32766. One more message brings it to 32767, the top of a signed 16-bit number.
    area[4] = static_cast<char>(0xFE);
    area[5] = static_cast<char>(0x7F);
    write_file(root.area_path("ALPHA"), area);
    const std::string packet =
        pkt_bytes(BOSS_POINT3, {echo_message("ALPHA", "last"), echo_message("ALPHA", "over"), echo_message("BETA", "b")});
    write_file(root / "WORK/0a0b0c0d.pkt", packet);

    RunResult r = run_toss(root);
    EXPECT_EQ(r.exitCode, 2);
    // "last" takes the final place, "over" is refused, and the message for BETA is still stored.
    // The packet is kept for the sake of the refused one.
    EXPECT_NE(r.out.find("\rALPHA        2\nCan't store message 2 in ./MAIL/ALPHA.Msg: the area is full\n\rBETA         3"
                         "\n./WORK/0a0b0c0d.pkt kept as ./WORK/0a0b0c0d.Bad\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_area_header(root.area_path("ALPHA")).messageCount, 32767);
    auto alpha = read_area(root.area_path("ALPHA"));
    // The area is read record by record, so there are two messages here whatever the false count
    // in the header says.
    ASSERT_EQ(alpha.size(), 2u);
    EXPECT_EQ(text_get(alpha[1].header.subject), "last");
    EXPECT_EQ(read_file(root / "WORK/0a0b0c0d.Bad"), packet);
    EXPECT_EQ(read_area(root.area_path("BETA")).size(), 1u);
}

TEST(MVToss, PacketsCutShortOrTooLongAreKeptAndPlainHeadersGiveTheZone)
{
    TempRoot root;
    // A plain FTS-0001 header: the origin zone only in its first copy at offset 34.
    std::string plain = pkt_header_bytes({3, 633, 267, 0});
    // Clears the second copy of the origin zone at offset 46, so that zone 3 can be found only at
    // offset 34.
    plain[46] = plain[47] = '\0';
    PktMessage first = echo_message("ECHO", "first");
    const std::string cut = plain + pkt_message_bytes(first) + pkt_message_bytes(echo_message("ECHO", "second")).substr(0, 30);
    write_file(root / "WORK/00000001.pkt", cut);
    // A netmail far longer than a part holds, with its Via line at the end.
    PktMessage huge;
    huge.subject = "Huge";
    // The Via line lies beyond the first 65534 bytes, so it is cut off with the rest and the
    // stored text consists of "h" alone.
    huge.text = std::string(106000, 'h') + "\r\1Via 2:250/1\r";
    const std::string long_packet = pkt_bytes(BOSS_POINT3, {huge});
    write_file(root / "WORK/00000002.pkt", long_packet);

    RunResult r = run_toss(root);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("\rECHO         1\n./WORK/00000001.pkt ends inside a message\n"
                         "\n./WORK/00000001.pkt kept as ./WORK/00000001.Bad\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\rNETMAIL      2\nMessage 2 is too long for ./MAIL/NETMAIL.Msg: only its first 65534 bytes "
                         "are stored\n\n./WORK/00000002.pkt kept as ./WORK/00000002.Bad\n"),
              std::string::npos)
        << r.out;
    // Both packets are kept byte for byte, though a message of each was stored: the stored part is
    // in use at once, and the packet still has what was left out.
    EXPECT_EQ(read_file(root / "WORK/00000001.Bad"), cut);
    EXPECT_EQ(read_file(root / "WORK/00000002.Bad"), long_packet);

    auto echo = read_area(root.area_path("ECHO"));
    ASSERT_EQ(echo.size(), 1u) << "the fragment is not stored";
    EXPECT_EQ(text_get(echo[0].header.subject), "first");
    EXPECT_EQ(orig_of(echo[0].header), (Addr{3, 633, 267, 0}));
    auto net = read_area(root.area_path("NETMAIL"));
    ASSERT_EQ(net.size(), 1u);
    EXPECT_EQ(net[0].text, std::string(65534, 'h'));
}

TEST(MVToss, NetmailOriginFromIntlAndFmptAndGatedMsgidsPassedOver)
{
    TempRoot root;
    PktMessage net;
    // "gate.example" is no address, so that MSGID is passed over. INTL names the origin second,
    // 1:234/56, FMPT adds point 7, and the Via line at the end must not override them.
    net.text = "\1MSGID: gate.example 1234abcd\r\1INTL 2:280/1 1:234/56\r\1FMPT 7\rHello\r\1Via 2:250/1\r";
    PktMessage gated = echo_message("ECHO", "gated");
    // Again the MSGID gives no address, so PATH supplies 250/9, and the zone 2 and the point 3
    // come from the packet: 2:250/9.3.
    gated.text = "AREA:ECHO\r\1MSGID: host.example 36906707\rText\rSEEN-BY: 250/1\r\1PATH: 250/9\r";
    write_file(root / "WORK/a.pkt", pkt_bytes(BOSS_POINT3, {net, gated}));
    ASSERT_EQ(run_toss(root).exitCode, 0);
    EXPECT_EQ(orig_of(read_area(root.area_path("NETMAIL")).at(0).header), (Addr{1, 234, 56, 7}));
    EXPECT_EQ(orig_of(read_area(root.area_path("ECHO")).at(0).header), (Addr{2, 250, 9, 3}));
}

TEST(MVToss, ADamagedLengthWordEndsTheScanOfItsArea)
{
    // ALPHA's second message claims a kludge part that runs into its third message's text. The
    // first message is exported; nothing after the damage is, and nothing in the file is written
    // but the first message's flag byte.
    TempRoot root;
    std::vector<FixtureMessage> msgs(3);
    msgs[0].subject = "one";
    msgs[1].subject = "two";
    msgs[2].text = std::string(200, 'T') + "\r";
    add_messages(root, "ALPHA", "ALPHA", msgs);
    std::string area = read_file(root.area_path("ALPHA"));
    // The first record starts after the 128-byte area header, and its length, taken from its own
    // header, leads to the second.
    const std::int32_t second = 128 + static_cast<std::int32_t>(message_record_len(header_at(area, 128)));
    MessageHeader h = header_at(area, second);
    // With 300 bytes too many the following parts appear to start inside the third record, so no
    // later record can be found reliably.
    h.kludgeLength = static_cast<std::uint16_t>(h.kludgeLength + 300);
    std::memcpy(area.data() + second, &h, sizeof h);
    write_file(root.area_path("ALPHA"), area);

    RunResult r = run_toss(root);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Messages Scanned: 1 ["), std::string::npos) << r.out;
    std::string after = read_file(root.area_path("ALPHA"));
    // Turns the saved bytes into the expected ones: offset 184 of a message header is the flag
    // byte, here that of the first message. All other bytes must be as they were before the scan.
    area[128 + 184] = static_cast<char>(MSG_SENT);
    EXPECT_EQ(after, area);
    auto serials = exported_serials(root);
    EXPECT_EQ(serials.size(), 1u);

    // MVLink and MVReIdx end their walks there too, and write nothing into the records.
    EXPECT_EQ(run_program(bin_path("MVLink"), root.path()).exitCode, 0);
    EXPECT_EQ(read_file(root.area_path("ALPHA")), area);
    EXPECT_EQ(run_program(bin_path("MVReIdx"), root.path()).exitCode, 0);
    EXPECT_EQ(read_file(root.area_path("ALPHA")), area);
    // An index entry has 40 bytes, so the rebuilt index lists the first message alone.
    EXPECT_EQ(read_file(root / "MAIL/ALPHA.To").size(), 40u);
}

// A valid packet with `n` bytes changed at seeded places.
std::string mutate(std::string p, std::mt19937& rng, int n)
{
    // The test for an empty string guards the remainder below against division by zero. The same
    // place can be drawn twice, so fewer than `n` bytes may end up changed.
    for (int i = 0; i < n && !p.empty(); ++i)
        p[rng() % p.size()] = static_cast<char>(rng());
    return p;
}

TEST(MVToss, DamagedPacketsNeverCrashAndWriteOnlyInsideMail)
{
    TempRoot root;
    std::mt19937 rng(2024);
    PktMessage ok;
    ok.text = "AREA:OK\r\1MSGID: 2:250/1 1\rtext\rSEEN-BY: 1/1\r";
    const std::string good = pkt_bytes(BOSS_POINT3, {ok, ok});
    // Cuts a good packet at telling places: inside the packet header, right after its 58 bytes,
    // one byte short of a message header, and halfway. Others have a date field with no end, a
    // text larger than the buffer, and garbage after the end.
    std::vector<std::string> corpus = {
        "",
        good.substr(0, 10),
        good.substr(0, 58),
        good.substr(0, 58 + 13),
        good.substr(0, good.size() / 2),
        pkt_header_bytes(BOSS_POINT3) + pkt_message_bytes(ok).substr(0, 14) + std::string(200, 'z'),
        pkt_bytes(BOSS_POINT3, {{.text = "AREA:BIG\r" + std::string(70 * 1024, 'b')}}),
        good + std::string(5000, '\xff'),
    };
    // Area tags become file names, so these try to climb out of MAIL, name an absolute path, use
    // either kind of slash, or make a hidden or nameless file.
    for (const char* tag : {"../../EVIL", "/etc/passwd", "..", ".", "\\..\\EVIL", "A/B", "\x01\x02\x03",
                            "EVIL/../../../x", ".hidden"})
        corpus.push_back(pkt_bytes(BOSS_POINT3, {{.text = "AREA:" + std::string(tag) + "\rx\r"}}));
    corpus.push_back(pkt_bytes(BOSS_POINT3, {{.text = "AREA:" + std::string(300, 'T') + "\rx\r"}}));
    for (int i = 0; i < 8; ++i) {
        std::string junk(rng() % 6000, '\0');
        for (char& c : junk)
            c = static_cast<char>(rng());
        corpus.push_back(junk);
    }
    for (int i = 0; i < 30; ++i)
        corpus.push_back(mutate(good, rng, 1 + static_cast<int>(rng() % 20)));
    // Numbering from 1000 gives all names the same length, so they sort in corpus order, and
    // 1000.pkt is the empty packet.
    for (std::size_t i = 0; i < corpus.size(); ++i)
        write_file(root / ("RCV/" + std::to_string(1000 + i) + ".pkt"), corpus[i]);
    const std::string parent = fs::path(root.path()).parent_path().string();
    auto parent_before = list_dir(parent);

    RunResult r = run_toss(root);
    ASSERT_EQ(r.exitCode, 2) << r.err << "packets were kept as .Bad";
    EXPECT_TRUE(r.err.empty()) << r.err;
    // Names everything the root may hold afterwards. No serial file is among it, because tossed
    // mail is marked as sent and the scan needs no serials.
    EXPECT_EQ(list_dir(root.path()), (std::vector<std::string>{"MAIL", "MVMsg.Cfg", "MVMsg.Log", "RCV", "SEND", "WORK"}));
    // The log's line names the tags stored, with no control byte of theirs.
    std::string log = read_file(root / "MVMsg.Log");
    // The one control byte allowed is the line feed that ends the log line.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }), 1)
        << log;
    for (const std::string& name : list_dir(root / "WORK"))
        EXPECT_TRUE(name.ends_with(".Bad")) << name;
    EXPECT_TRUE(list_dir(root / "SEND").empty());
    for (const std::string& name : list_dir(root / "RCV"))
        EXPECT_EQ(name, "1000.pkt") << "only the empty packet is not moved";
    for (const auto& e : fs::directory_iterator(root / "MAIL")) {
        EXPECT_TRUE(e.is_regular_file()) << e.path();
        std::string name = e.path().filename().string();
        EXPECT_NE(name[0], '.') << name;
        if (name.ends_with(".Msg")) {
            auto hdr = read_area_header(e.path().string());
            // Whatever a damaged packet contained, the count in the area header must agree with
            // the records that can be read.
            EXPECT_EQ(static_cast<std::size_t>(hdr.messageCount), read_area(e.path().string()).size()) << name;
        }
    }
    // The folder above the root is shared with other programs, so only names that the tags could
    // have produced are checked, and those that were there before are let pass.
    for (const std::string& name : list_dir(parent)) {
        if (name.find("EVIL") != std::string::npos || name.find("passwd") != std::string::npos) {
            EXPECT_TRUE(std::find(parent_before.begin(), parent_before.end(), name) != parent_before.end()) << name;
        }
    }
    auto big = read_area(root.area_path("BIG"));
    ASSERT_EQ(big.size(), 1u);
    // "AREA:BIG" and its CR take 9 of the 65534 bytes, which leaves 65525 of the 71680 sent.
    EXPECT_EQ(big[0].text.size(), 65534u - 9) << "the message buffer holds the AREA line too";
}

} // namespace
