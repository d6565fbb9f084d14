// The dial and the Marvolin session in-process against the test peer on a pty: the modem's answers,
// the handshake, the four batches with the real rz and sz, the reply check, the send list and what
// the session leaves in the per-system directory and the system record.
#include "tests/poll/peer.h"

#include "platform/keys.h"
#include "poll/idfile.h"
#include "poll/modem.h"
#include "poll/poller.h"
#include "poll/pollwin.h"
#include "poll/session.h"
#include "poll/xfer.h"
#include "serial/ticks.h"
#include "zmodem/zmodem.h"

#include "tests/toss/pktbuild.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// Where each received file's data started (the status callback's "data transfer starts"), and an
// Esc pressed once a received file has reached g_escAt bytes (0: never).
std::vector<std::pair<std::string, std::int32_t>> g_starts;
std::int32_t g_escAt = 0;

void watch_status(int event, int code, int kind)
{
    transfer_status(event, code, kind);
    const ZmFileStatus& f = zm_file_status();
    if (event == ZM_EV_DATA_START)
        g_starts.emplace_back(completed_base_name(f.name), f.position);
    if (event == ZM_EV_PROGRESS && g_escAt > 0 && f.position >= g_escAt && f.name.find("/RCV/") != std::string::npos) {
        input_push_key(key_char(KEY_ESC));
        g_escAt = 0;
        // The transfer looks at the keys once a tick: the rest of the file must not be in first.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

// A packet of `n` echomail messages whose subjects number them, about 600 bytes each.
std::string numbered_packet(int n, const std::string& prefix)
{
    std::vector<PktMessage> msgs;
    for (int i = 0; i < n; ++i) {
        PktMessage m;
        m.subject = prefix + std::to_string(i);
        m.text = "AREA:ECHO\r" + std::string(560, static_cast<char>('a' + i % 26)) + "\r";
        msgs.push_back(m);
    }
    return pkt_bytes({2, 280, 1, 0}, msgs);
}

// Subjects of the messages MVToss stored in ECHO under `dir`, each as often as it was stored.
std::multiset<std::string> tossed_subjects(const std::string& dir)
{
    RunResult r = run_program(bin_path("MVToss"), dir);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::multiset<std::string> subjects;
    for (const auto& m : read_area(dir + "/MAIL/ECHO.Msg"))
        subjects.insert(text_get(m.header.subject));
    return subjects;
}

// The names in a directory that end in ".part": files still being received.
std::vector<std::string> partials(const std::string& dir)
{
    std::vector<std::string> found;
    for (const std::string& name : list_dir(dir))
        if (name.ends_with(".part"))
            found.push_back(name);
    return found;
}

class PollSessionTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string root = dir / "root";
    std::string sysdir = root + "/1";
    std::string mail = dir / "mail";
    std::string peerlog = dir / "peer";
    std::unique_ptr<Peer> peer;
    SystemRecord sys = test_boss("555-1234", "SECRET", 5, 38400);

    void SetUp() override
    {
        fs::create_directories(root);
        fs::create_directories(mail);
        sys_make_dirs(root, 1);
        poller_reset();
        Poller& p = poller();
        p.root = root;
        p.cfg = test_poll_config();
        write_file(sysdir + "/" + ID_FILE, "MVPoll v1.03\r\nJOHN DOE\r\n");
        reset_session_modules();
    }
    void TearDown() override
    {
        port_close(poller().port);
        (void)::chdir(dir.path().c_str());
    }

    // A fresh peer and port; a peer and port of an earlier call in the test go first.
    void start(const std::vector<std::string>& options)
    {
        port_close(poller().port);
        peer.reset();
        std::vector<std::string> o{"--mail", mail};
        o.insert(o.end(), options.begin(), options.end());
        peer = std::make_unique<Peer>(dir / "com1", peerlog, o);
        ASSERT_EQ(port_open_device(poller().port, dir / "com1", "19200N81"), PORT_OK);
    }
    std::string result() const { return text_get(sys.lastResult); }
};

TEST_F(PollSessionTest, CompleteSessionSendsTheIdFileUploadsAndMailAndReceivesTheBossMail)
{
    write_file(dir / "upload.zip", std::string(3000, 'u'));
    write_file(sysdir + "/" + UPLOAD_LIST, dir / "upload.zip" + "\r\n");
    write_file(sysdir + "/SEND/12151200.mo0", std::string(5000, 'a'));
    write_file(sysdir + "/SEND/0f0e0509.pkt", "packet");
    write_file(mail + "/0a0b0c0d.we0", std::string(7000, 'm'));
    write_file(mail + "/readme.txt", "hello");
    sys.tryNumber = 3;
    start({});
    poll_system(sys);

    EXPECT_TRUE(peer->log().find("dial ATDT555-1234") != std::string::npos) << peer->log();
    EXPECT_TRUE(peer->log().find("enq 2") != std::string::npos);
    EXPECT_EQ(read_file(peerlog + "/id/marvolin.id"), "MVPoll v1.03\r\nJOHN DOE\r\n") << peer->log();
    EXPECT_EQ(read_file(peerlog + "/in/upload.zip"), std::string(3000, 'u'));
    EXPECT_EQ(read_file(peerlog + "/in/12151200.mo0"), std::string(5000, 'a'));
    EXPECT_EQ(read_file(peerlog + "/in/0f0e0509.pkt"), "packet");
    EXPECT_EQ(list_dir(sysdir + "/RCV"), (std::vector<std::string>{"0A0B0C0D.WE0", "MARVOLIN.OK", "README.TXT"}));
    EXPECT_EQ(read_file(sysdir + "/RCV/0A0B0C0D.WE0"), std::string(7000, 'm'));
    EXPECT_TRUE(list_dir(sysdir + "/SEND").empty());
    EXPECT_FALSE(path_exists(sysdir + "/" + ID_FILE));
    EXPECT_FALSE(path_exists(sysdir + "/" + UPLOAD_LIST));
    EXPECT_TRUE(path_exists(dir / "upload.zip"));
    EXPECT_FALSE(sys_is_queued(sys));
    EXPECT_EQ(sys.tryNumber, 0);
    EXPECT_EQ(result(), "");
    EXPECT_EQ(fs::current_path(), fs::path(root));
    EXPECT_EQ(poller().lastKey, 0);
}

TEST_F(PollSessionTest, NothingToSendSendsTheMarkerFile)
{
    write_file(mail + "/mail.mo0", "m");
    start({});
    poll_system(sys);
    ASSERT_TRUE(path_exists(peerlog + "/in/noupld.000")) << peer->log();
    std::string marker = read_file(peerlog + "/in/noupld.000");
    EXPECT_TRUE(marker.starts_with("Point: 5\r\n Name: JOHN DOE\r\n Date: ")) << marker;
    EXPECT_EQ(marker.size(), std::string("Point: 5\r\n Name: JOHN DOE\r\n Date: Wed Dec 16 12:00:00 2026\r\n").size());
    EXPECT_TRUE(path_exists(sysdir + "/NoUpLd.000"));
    EXPECT_FALSE(sys_is_queued(sys));
}

TEST_F(PollSessionTest, DeniedSessionLeavesTheQueueAndKeepsTheIdFile)
{
    write_file(sysdir + "/SEND/out.mo0", "mail");
    start({"--scenario", "bad"});
    poll_system(sys);
    EXPECT_EQ(result(), "Marvolin session denied");
    EXPECT_FALSE(sys_is_queued(sys));
    EXPECT_EQ(sys.tryNumber, 1);
    EXPECT_TRUE(path_exists(sysdir + "/" + ID_FILE));
    EXPECT_TRUE(path_exists(sysdir + "/SEND/out.mo0"));
    EXPECT_TRUE(peer->wait_log("session end"));
    EXPECT_FALSE(path_exists(peerlog + "/in/out.mo0"));
    EXPECT_EQ(list_dir(sysdir + "/RCV"), (std::vector<std::string>{"MARVOLIN.BAD"}));
}

TEST_F(PollSessionTest, NoFileInTheLastBatchKeepsTheSystemQueued)
{
    write_file(sysdir + "/SEND/out.mo0", "mail");
    start({"--scenario", "nomail"});
    poll_system(sys);
    EXPECT_TRUE(sys_is_queued(sys));
    EXPECT_EQ(sys.tryNumber, 1);
    EXPECT_EQ(result(), "Connected");
    EXPECT_TRUE(list_dir(sysdir + "/SEND").empty());
    EXPECT_EQ(read_file(peerlog + "/in/out.mo0"), "mail");
    EXPECT_TRUE(path_exists(sysdir + "/" + ID_FILE));
}

TEST_F(PollSessionTest, LostCarrierDuringTheSendKeepsWhatWasNotSent)
{
    for (const char* name : {"a.mo0", "b.mo0", "c.mo0", "d.mo0"})
        write_file(sysdir + "/SEND/" + name, std::string(6000, name[0]));
    start({"--scenario", "cut", "--cut-after", "9000"});
    poll_system(sys);
    EXPECT_TRUE(sys_is_queued(sys));
    EXPECT_EQ(result(), "Connected");
    auto left = list_dir(sysdir + "/SEND");
    EXPECT_FALSE(left.empty());
    EXPECT_LT(left.size(), 4u);
    for (const char* name : {"a.mo0", "b.mo0", "c.mo0", "d.mo0"}) {
        bool kept = path_exists(sysdir + "/SEND/" + name);
        if (!kept)
            EXPECT_EQ(read_file(peerlog + "/in/" + name), std::string(6000, name[0])) << name;
        else
            EXPECT_EQ(read_file(sysdir + "/SEND/" + name), std::string(6000, name[0])) << name;
    }
    EXPECT_TRUE(path_exists(sysdir + "/" + ID_FILE));
}

// The carrier drops before the token or during the reply: "Carrier Lost", nothing more is sent and
// the outbound mail stays for the next call.
TEST_F(PollSessionTest, CarrierLostBeforeTheUploadsSendsNothingMore)
{
    struct Case {
        const char* scenario;
        const char* cutAfter;
    };
    for (const Case& c : {Case{"drop", "0"}, Case{"cutreply", "60"}}) {
        SCOPED_TRACE(c.scenario);
        write_file(sysdir + "/SEND/out.mo0", "mail");
        start({"--scenario", c.scenario, "--cut-after", c.cutAfter});
        poll_system(sys);
        EXPECT_EQ(result(), "Carrier Lost");
        EXPECT_TRUE(sys_is_queued(sys));
        EXPECT_TRUE(peer->wait_log("hangup")) << peer->log();
        EXPECT_EQ(read_file(sysdir + "/SEND/out.mo0"), "mail");
        EXPECT_FALSE(path_exists(peerlog + "/in/out.mo0"));
        EXPECT_TRUE(list_dir(sysdir + "/RCV").empty()) << "no reply arrived whole";
        EXPECT_TRUE(path_exists(sysdir + "/" + ID_FILE));
        EXPECT_EQ(fs::current_path(), fs::path(root)) << "the root directory is current again";
    }
}

// The carrier drops inside the boss's mail: the system stays queued, what came in cut short is not
// in RCV under its name, and the next call brings the whole file.
TEST_F(PollSessionTest, CarrierLostDuringTheMailIsMadeGoodByTheNextCall)
{
    std::string big(20000, 'm');
    write_file(mail + "/big.mo0", big);
    start({"--scenario", "cutmail", "--cut-after", "8000"});
    poll_system(sys);
    EXPECT_TRUE(peer->wait_log("hangup")) << peer->log();
    EXPECT_TRUE(sys_is_queued(sys));
    EXPECT_TRUE(path_exists(sysdir + "/" + ID_FILE));
    EXPECT_FALSE(path_exists(sysdir + "/RCV/BIG.MO0"));

    start({});
    poll_system(sys);
    EXPECT_FALSE(sys_is_queued(sys));
    EXPECT_EQ(read_file(sysdir + "/RCV/BIG.MO0"), big);
}

// The dial's failures: the answer, the result kept in the record, and the try count.
// A boss that ends a 4 MB file with ZRINIT after 2 KB: the file stays in SEND while the files after
// it go and are deleted, and the next call delivers it.
TEST_F(PollSessionTest, AFileTheBossEndsEarlyStaysInSendForTheNextCall)
{
    std::string big(4 << 20, 'b');
    write_file(sysdir + "/SEND/0big.mo0", big);
    write_file(sysdir + "/SEND/a.pkt", "packet a");
    write_file(sysdir + "/SEND/b.mo0", "archive b");
    write_file(mail + "/mail.mo0", "m");
    start({"--scenario", "rinit", "--cut-after", "2048"});
    poll_system(sys);
    ASSERT_TRUE(peer->wait_log("session end")) << peer->log();
    EXPECT_TRUE(path_exists(peerlog + "/in/0big.mo0.cut")) << "the boss ended it early";
    EXPECT_FALSE(path_exists(peerlog + "/in/0big.mo0"));
    EXPECT_EQ(read_file(peerlog + "/in/a.pkt"), "packet a");
    EXPECT_EQ(read_file(peerlog + "/in/b.mo0"), "archive b");
    EXPECT_EQ(list_dir(sysdir + "/SEND"), (std::vector<std::string>{"0big.mo0"}));
    EXPECT_TRUE(read_file(sysdir + "/SEND/0big.mo0") == big);

    write_file(sysdir + "/" + ID_FILE, "MVPoll v1.03\r\nJOHN DOE\r\n"); // queued again
    start({});
    poll_system(sys);
    ASSERT_TRUE(peer->wait_log("session end")) << peer->log();
    EXPECT_TRUE(read_file(peerlog + "/in/0big.mo0") == big);
    EXPECT_TRUE(list_dir(sysdir + "/SEND").empty());
}

// Uploads in folders whose names hold a blank and a comma are sent whole; of 105 files in SEND
// every one delivered is deleted, not only the 100 the completed-file list holds.
TEST_F(PollSessionTest, EveryUploadAndEverySendFileGoesAndEveryDeliveredOneIsDeleted)
{
    fs::create_directories(dir / "up load");
    fs::create_directories(dir / "x,y");
    write_file(dir / "up load/a.zip", "upload a");
    write_file(dir / "x,y/b.zip", "upload b");
    write_file(sysdir + "/" + UPLOAD_LIST, dir / "up load/a.zip" + "\r\n" + dir / "x,y/b.zip" + "\r\n");
    for (int i = 0; i < 105; ++i)
        write_file(sysdir + "/SEND/" + std::to_string(1000 + i) + ".pkt", std::to_string(i));
    write_file(mail + "/mail.mo0", "m");
    start({});
    poll_system(sys);
    ASSERT_TRUE(peer->wait_log("session end")) << peer->log();
    EXPECT_EQ(read_file(peerlog + "/in/a.zip"), "upload a");
    EXPECT_EQ(read_file(peerlog + "/in/b.zip"), "upload b");
    EXPECT_EQ(read_file(peerlog + "/in/1104.pkt"), "104");
    EXPECT_EQ(list_dir(peerlog + "/in").size(), 107u);
    EXPECT_TRUE(list_dir(sysdir + "/SEND").empty()) << list_dir(sysdir + "/SEND").size() << " left";
    EXPECT_FALSE(sys_is_queued(sys));
}

// The boss sends an archive of one name in two polls with no toss between: the second takes the
// next free name MVToss still unpacks (said for the console), and both are tossed.
TEST_F(PollSessionTest, AnArchiveOfTheSameNameTwiceKeepsBothAndBothAreTossed)
{
    save_config(sysdir, test_config());
    const std::size_t notes_before = xfer_notes().size(); // the notes are the whole run's
    TempDir stage;
    for (const char* subject : {"first", "second"}) {
        write_file(stage / "0a0b0c0d.pkt", numbered_packet(1, subject));
        RunResult z = run_program("/bin/sh", stage.path(), {"-c", "rm -f a.zip && zip -q -j a.zip 0a0b0c0d.pkt"});
        ASSERT_EQ(z.exitCode, 0) << z.err;
        fs::copy_file(stage / "a.zip", mail + "/0a0b0c0d.we0", fs::copy_options::overwrite_existing);
        write_file(sysdir + "/" + ID_FILE, "MVPoll v1.03\r\nJOHN DOE\r\n"); // queued again
        start({});
        poll_system(sys);
        ASSERT_TRUE(peer->wait_log("session end")) << peer->log();
    }
    EXPECT_EQ(list_dir(sysdir + "/RCV"), (std::vector<std::string>{"0A0B0C0D.WE0", "0A0B0C0D.WE1", "MARVOLIN.OK"}));
    EXPECT_EQ(std::vector<std::string>(xfer_notes().begin() + static_cast<std::ptrdiff_t>(notes_before), xfer_notes().end()),
              (std::vector<std::string>{"Received 0A0B0C0D.WE0 saved as 0A0B0C0D.WE1: 0A0B0C0D.WE0 was not tossed yet"}));
    EXPECT_EQ(tossed_subjects(sysdir), (std::multiset<std::string>{"first0", "second0"}));
}

// A batch cut at a third of a packet (a dropped line, Esc, a file-size limit) leaves no file of
// that name in RCV, only its partial file; the next call resumes from it and the packet arrives
// whole, and MVToss stores each of its messages once.
TEST_F(PollSessionTest, ACutPacketIsResumedNextCallAndTossedOnce)
{
    save_config(sysdir, test_config());
    std::string packet = numbered_packet(100, "m");
    ASSERT_GT(packet.size(), 59000u);
    write_file(mail + "/00000002.pkt", packet);
    enum How { LINE_DROP, ESC, SIZE_LIMIT };
    for (How how : {LINE_DROP, ESC, SIZE_LIMIT}) {
        SCOPED_TRACE(how);
        fs::remove_all(sysdir + "/RCV");
        fs::remove_all(sysdir + "/MAIL");
        fs::create_directories(sysdir + "/RCV");
        fs::create_directories(sysdir + "/MAIL");
        write_file(sysdir + "/" + ID_FILE, "MVPoll v1.03\r\nJOHN DOE\r\n"); // queued again
        zm_set_status_callback(watch_status);
        if (how == LINE_DROP)
            start({"--scenario", "cutmail", "--cut-after", "20000"});
        else
            start({});
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        if (how == SIZE_LIMIT) {
            rlimit limited = saved;
            limited.rlim_cur = 20000;
            ::setrlimit(RLIMIT_FSIZE, &limited);
        }
        g_escAt = how == ESC ? 20000 : 0;
        poll_system(sys);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::vector<std::string> rcv = list_dir(sysdir + "/RCV");
        EXPECT_EQ(std::count(rcv.begin(), rcv.end(), "00000002.PKT"), 0);
        ASSERT_EQ(partials(sysdir + "/RCV").size(), 1u) << testing::PrintToString(rcv);
        std::string cut = read_file(sysdir + "/RCV/" + partials(sysdir + "/RCV")[0]);
        // On a loaded machine the line may drop before the first subpacket reached the disk: the
        // partial file is then empty, and the next call resumes from its start.
        EXPECT_LT(cut.size(), packet.size() / 2);
        EXPECT_TRUE(cut == packet.substr(0, cut.size()));

        g_starts.clear();
        start({});
        poll_system(sys);
        EXPECT_TRUE(read_file(sysdir + "/RCV/00000002.PKT") == packet);
        EXPECT_TRUE(partials(sysdir + "/RCV").empty());
        auto start_of = std::find_if(g_starts.begin(), g_starts.end(), [](const auto& s) { return s.first == "00000002.PKT"; });
        ASSERT_NE(start_of, g_starts.end());
        EXPECT_EQ(start_of->second, static_cast<std::int32_t>(cut.size())) << "resumed from the partial file";
        std::multiset<std::string> expected;
        for (int i = 0; i < 100; ++i)
            expected.insert("m" + std::to_string(i));
        EXPECT_EQ(tossed_subjects(sysdir), expected);
    }
}

// A name with ESC and BEL bytes from the boss is stored with them replaced.
TEST_F(PollSessionTest, ControlBytesInAReceivedNameAreReplaced)
{
    write_file(mail + "/CTL\x1b[2J\x1b]0;HACKED\x07.PKT", "p");
    start({});
    poll_system(sys);
    EXPECT_EQ(list_dir(sysdir + "/RCV"), (std::vector<std::string>{"CTL_[2J_]0;HACKED_.PKT", "MARVOLIN.OK"}));
}

// A session that takes the system off the queue saves the record before the ID file and the upload
// list go, and a stop that comes meanwhile waits until both are done.
std::string g_stopSaw, g_stopIdPath;
void note_stop(int) { g_stopSaw = path_exists(g_stopIdPath) ? "ID file there" : "ID file gone"; }
TEST_F(PollSessionTest, TheRecordIsSavedBeforeTheIdFileGoesAndAStopWaitsForBoth)
{
    write_file(mail + "/mail.mo0", "m");
    write_file(sysdir + "/" + UPLOAD_LIST, "");
    g_stopIdPath = sysdir + "/" + ID_FILE;
    g_stopSaw.clear();
    struct sigaction act {}, old {};
    act.sa_handler = note_stop;
    ::sigaction(SIGTERM, &act, &old);
    std::string saved;
    start({});
    poll_system(sys, [&](const SystemRecord& r) {
        saved = std::string(sys_is_queued(r) ? "queued" : "done") + (path_exists(g_stopIdPath) ? ", ID file there" : "");
        ::raise(SIGTERM);
    });
    ::sigaction(SIGTERM, &old, nullptr);
    EXPECT_EQ(saved, "done, ID file there");
    EXPECT_EQ(g_stopSaw, "ID file gone");
    EXPECT_FALSE(path_exists(sysdir + "/" + UPLOAD_LIST));
}

// With port number 0 there is no port: the dial touches none (no line setting fails) and the
// modem's commands answer "OK" at once, so the call ends as one the modem does not connect.
TEST_F(PollSessionTest, PortZeroUsesNoPort)
{
    poller().cfg.portNumber = 0;
    poll_system(sys);
    EXPECT_EQ(result(), "Okay");
    EXPECT_EQ(sys.tryNumber, 1);
    EXPECT_TRUE(sys_is_queued(sys));
    EXPECT_FALSE(port_is_open(poller().port));
}

// A text on the status row leaves nothing of a longer one before it ("Carrier Lostolin.ID").
TEST(PollWindow, AStatusTextLeavesNothingOfALongerOne)
{
    poller_reset();
    win_reset();
    scr_reset();
    pollwin_open();
    pollwin_show("Sending Marvolin.ID");
    pollwin_show("Carrier Lost");
    std::string row = scr_row_text(4 + PW_ROW_STATUS);
    EXPECT_NE(row.find("Carrier Lost "), std::string::npos) << row;
    EXPECT_EQ(row.find("olin.ID"), std::string::npos) << row;
    pollwin_close();
}

TEST_F(PollSessionTest, DialFailures)
{
    struct Case {
        const char* scenario;
        const char* result;
        int tries;
    };
    const Case cases[] = {
        {.scenario = "busy", .result = "Busy", .tries = 1},
        {.scenario = "nocarrier", .result = "No Carrier", .tries = 1},
        {.scenario = "error", .result = "Modem Init: Error", .tries = 0},
        {.scenario = "silent", .result = "Modem ATE0: Timed Out", .tries = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        start({"--scenario", c.scenario});
        sys.tryNumber = 0;
        poll_system(sys);
        EXPECT_EQ(result(), c.result);
        EXPECT_EQ(sys.tryNumber, c.tries);
        EXPECT_TRUE(sys_is_queued(sys));
        EXPECT_TRUE(path_exists(sysdir + "/" + ID_FILE));
    }
}

TEST_F(PollSessionTest, TokenAfterSeveralSilentSecondsStillStartsTheSession)
{
    write_file(mail + "/mail.mo0", "m");
    start({"--token-after", "3"});
    poll_system(sys);
    EXPECT_TRUE(peer->log().find("esc 3") != std::string::npos) << peer->log();
    EXPECT_FALSE(sys_is_queued(sys));
}

// A missing per-system directory, or a missing RCV in it, is said in a message box and stops the
// poll loop before any call.
TEST_F(PollSessionTest, MissingSystemDirectoryStopsThePollLoop)
{
    for (const std::string& gone : {sysdir + "/" + ID_FILE, sysdir + "/RCV", sysdir}) {
        SCOPED_TRACE(gone);
        fs::remove_all(gone);
        poller().lastKey = 0;
        input_push_key(key_char(KEY_ENTER));
        poll_system(sys);
        EXPECT_EQ(poller().lastKey, TK_ESC);
        EXPECT_TRUE(sys_is_queued(sys));
        EXPECT_EQ(sys.tryNumber, 0) << "no call made";
    }
}

} // namespace
