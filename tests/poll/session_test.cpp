// The dial and the Marvolin session in-process against the test peer on a pty: the modem's answers,
// the handshake, the four batches with the real rz and sz, the reply check, the send list and what
// the session leaves in the per-system directory and the system record.
#include "tests/poll/peer.h"

#include "platform/keys.h"
#include "poll/idfile.h"
#include "poll/modem.h"
#include "poll/poller.h"
#include "poll/session.h"
#include "poll/xfer.h"
#include "serial/ticks.h"
#include "zmodem/zmodem.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class PollSessionTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string root = dir / "root";
    std::string sysdir = root + "/1";
    std::string mail = dir / "mail";
    std::string peerlog = dir / "peer";
    std::unique_ptr<Peer> peer;
    SystemRecord sys = sys_deleted_record(1);

    void SetUp() override
    {
        fs::create_directories(root);
        fs::create_directories(mail);
        sys_make_dirs(root, 1);
        poller_reset();
        Poller& p = poller();
        p.root = root;
        p.cfg.maxRate = 19200;
        p.cfg.modemTimeout = 3;
        p.cfg.callTryDelay = 1;
        text_put(p.cfg.userName, "JOHN DOE");
        sys.deleted = 0;
        text_put(sys.systemName, "The Boss");
        text_put(sys.phoneNumber, "555-1234");
        text_put(sys.password, "SECRET");
        sys.pointNumber = 5;
        sys.baudRate = 38400;
        sys_set_queued(sys, true);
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

// The carrier drops inside the boss's mail: the system stays queued, and the next call replaces what
// came in cut short with the whole file.
TEST_F(PollSessionTest, CarrierLostDuringTheMailIsMadeGoodByTheNextCall)
{
    std::string big(20000, 'm');
    write_file(mail + "/big.mo0", big);
    start({"--scenario", "cutmail", "--cut-after", "8000"});
    poll_system(sys);
    EXPECT_TRUE(peer->wait_log("hangup")) << peer->log();
    EXPECT_TRUE(sys_is_queued(sys));
    EXPECT_TRUE(path_exists(sysdir + "/" + ID_FILE));
    EXPECT_NE(read_file(sysdir + "/RCV/BIG.MO0"), big);

    start({});
    poll_system(sys);
    EXPECT_FALSE(sys_is_queued(sys));
    EXPECT_EQ(read_file(sysdir + "/RCV/BIG.MO0"), big);
}

// The dial's failures: the answer, the result kept in the record, and the try count.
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

TEST_F(PollSessionTest, MissingSystemDirectoryStopsThePollLoop)
{
    fs::remove_all(sysdir);
    input_push_key(key_char(KEY_ENTER));
    poll_system(sys);
    EXPECT_EQ(poller().lastKey, TK_ESC);
    EXPECT_TRUE(sys_is_queued(sys));
}

} // namespace
