// The dial and the Marvolin session over the network modem, in-process against the test peer
// answering on 127.0.0.1 (raw and telnet), beside the same poll over a pty: the files that cross,
// the numbers the modem dials (phone book, host:port, unknown), a refused call and a boss that
// hangs up in the middle of a batch.
#include "tests/poll/peer.h"
#include "tests/support/loopback.h"

#include "platform/screen.h"
#include "poll/idfile.h"
#include "poll/modem.h"
#include "poll/poller.h"
#include "poll/pollwin.h"
#include "poll/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

enum class Line { Pty, Raw, Telnet };
const char* line_name(Line l) { return l == Line::Pty ? "pty" : l == Line::Raw ? "raw" : "telnet"; }

// A megabyte of random bytes, half of them 0xFF (telnet's IAC) and CR.
std::string awkward_bytes(unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(1 << 20, '\0');
    for (char& c : s) {
        unsigned r = rng();
        c = static_cast<char>((r & 3) == 0 ? 0xFF : (r & 3) == 1 ? 0x0D : (r >> 8) & 0xFF);
    }
    return s;
}

std::vector<std::string> g_notices;
void keep_notice(const std::string& text)
{
    g_notices.push_back(text);
    poll_notice(text);
}

class NetPollTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string root = dir / "root";
    std::string sysdir = root + "/1";
    std::string mail = dir / "mail";
    std::string book = root + "/" + NET_PHONE_BOOK;
    std::unique_ptr<Peer> peer;
    SystemRecord sys = test_boss("555-1234", "", 5, 38400);

    void SetUp() override
    {
        fs::create_directories(root);
        fs::create_directories(mail);
        sys_make_dirs(root, 1);
        poller_reset();
        Poller& p = poller();
        p.root = root;
        p.cfg = test_poll_config();
        queue();
        reset_session_modules();
        g_notices.clear();
        net_set_notice_hook(keep_notice);
    }
    void TearDown() override
    {
        port_close(poller().port);
        net_set_notice_hook(nullptr);
        (void)::chdir(dir.path().c_str());
    }

    // The system queued again with a fresh ID file.
    void queue()
    {
        sys_set_queued(sys, true);
        write_file(sysdir + "/" + ID_FILE, "MVPoll v1.03\r\nJOHN DOE\r\n");
    }
    std::string peerlog(Line l) const { return dir / (std::string("peer-") + line_name(l)); }
    // A fresh peer on `line` and the port that reaches it; on the network the phone book names the
    // peer as 555-1234 unless `book_line` is false.
    void start(Line line, const std::vector<std::string>& options = {}, bool book_line = true)
    {
        port_close(poller().port);
        peer.reset();
        std::vector<std::string> o{"--mail", mail};
        if (line != Line::Pty)
            o.insert(o.end(), {"--tcp", line_name(line)});
        o.insert(o.end(), options.begin(), options.end());
        peer = std::make_unique<Peer>(dir / (line == Line::Pty ? "com1" : "boss"), peerlog(line), o);
        if (line == Line::Pty) {
            ASSERT_EQ(port_open_device(poller().port, dir / "com1", "19200N81"), PORT_OK);
            return;
        }
        ASSERT_EQ(port_open_device(poller().port, NET_DEVICE, "19200N81"), PORT_OK);
        port_set_phone_book(poller().port, book);
        if (book_line)
            write_file(book, "555-1234 " + peer->address() + " " + line_name(line) + "\n");
    }
    // A network modem with no peer.
    void start_modem()
    {
        port_close(poller().port);
        ASSERT_EQ(port_open_device(poller().port, NET_DEVICE, "19200N81"), PORT_OK);
        port_set_phone_book(poller().port, book);
    }
    std::string result() const { return text_get(sys.lastResult); }
};

// The same files cross byte for byte on every line, both ways, and the system leaves the queue.
TEST_F(NetPollTest, CompletePollCarriesTheSameFilesOnEveryLine)
{
    const std::string up = awkward_bytes(1), down = awkward_bytes(2);
    write_file(mail + "/0a0b0c0d.we0", down);
    for (Line line : {Line::Pty, Line::Raw, Line::Telnet}) {
        SCOPED_TRACE(line_name(line));
        queue();
        sys.tryNumber = 2;
        fs::remove_all(sysdir + "/RCV");
        fs::create_directories(sysdir + "/RCV");
        write_file(sysdir + "/SEND/12161300.we0", up);
        write_file(sysdir + "/SEND/0f0e0509.pkt", "\xFF\r\xFF\xFF\r\n");
        start(line);
        poll_system(sys);

        EXPECT_FALSE(sys_is_queued(sys)) << peer->log();
        EXPECT_EQ(sys.tryNumber, 0);
        EXPECT_EQ(result(), "");
        EXPECT_EQ(read_file(peerlog(line) + "/id/marvolin.id"), "MVPoll v1.03\r\nJOHN DOE\r\n");
        EXPECT_TRUE(read_file(peerlog(line) + "/in/12161300.we0") == up) << "the outbound archive differs";
        EXPECT_EQ(read_file(peerlog(line) + "/in/0f0e0509.pkt"), "\xFF\r\xFF\xFF\r\n");
        EXPECT_TRUE(read_file(sysdir + "/RCV/0A0B0C0D.WE0") == down) << "the boss's mail differs";
        EXPECT_TRUE(list_dir(sysdir + "/SEND").empty());
        EXPECT_FALSE(path_exists(sysdir + "/" + ID_FILE));
        if (line == Line::Telnet) {
            EXPECT_NE(peer->log().find("telnet binary yes"), std::string::npos) << peer->log();
        }
        EXPECT_TRUE(g_notices.empty());
    }
}

// Refused: "Busy", the try counted, the system kept; the next call tries again.
TEST_F(NetPollTest, RefusedCallIsBusy)
{
    write_file(book, "555-1234 " + loopback_refusing_address() + "\n");
    start_modem();
    for (int call = 1; call <= 2; ++call) {
        poll_system(sys);
        EXPECT_EQ(result(), "Busy");
        EXPECT_EQ(sys.tryNumber, call);
        EXPECT_TRUE(sys_is_queued(sys));
        EXPECT_FALSE(port_carrier(poller().port));
    }
}

// The boss hangs up inside a batch: in the reply batch (on a telnet call) the poll ends with
// "Carrier Lost" and sends nothing more; in the outbound batch (on a raw call) what was not sent
// whole stays in SEND.
TEST_F(NetPollTest, FarEndHangingUpInABatch)
{
    write_file(sysdir + "/SEND/out.mo0", "mail");
    start(Line::Telnet, {"--scenario", "cutreply", "--cut-after", "60"});
    poll_system(sys);
    EXPECT_TRUE(peer->wait_log("hangup")) << peer->log();
    EXPECT_EQ(result(), "Carrier Lost");
    EXPECT_TRUE(sys_is_queued(sys));
    EXPECT_EQ(read_file(sysdir + "/SEND/out.mo0"), "mail");
    EXPECT_FALSE(path_exists(peerlog(Line::Telnet) + "/in/out.mo0"));
    EXPECT_TRUE(path_exists(sysdir + "/" + ID_FILE));
    EXPECT_EQ(fs::current_path(), fs::path(root));

    const std::vector<std::string> names{"a.mo0", "b.mo0", "c.mo0", "d.mo0"};
    for (const std::string& n : names)
        write_file(sysdir + "/SEND/" + n, std::string(6000, n[0]) + "\xFF");
    fs::remove(sysdir + "/SEND/out.mo0");
    start(Line::Raw, {"--scenario", "cut", "--cut-after", "9000"});
    poll_system(sys);
    EXPECT_TRUE(peer->wait_log("hangup")) << peer->log();
    EXPECT_TRUE(sys_is_queued(sys));
    auto left = list_dir(sysdir + "/SEND");
    EXPECT_FALSE(left.empty());
    EXPECT_LT(left.size(), names.size());
    for (const std::string& n : names) {
        const std::string whole = std::string(6000, n[0]) + "\xFF";
        if (path_exists(sysdir + "/SEND/" + n))
            EXPECT_EQ(read_file(sysdir + "/SEND/" + n), whole) << n;
        else
            EXPECT_EQ(read_file(peerlog(Line::Raw) + "/in/" + n), whole) << n;
    }
}

// The numbers a system can have: host:port dialled as it stands (telnet); one the phone book does
// not know (NO DIALTONE and a notice naming why, on the status row); a phone book with malformed
// lines, each reported with its number, whose good line still places the call.
TEST_F(NetPollTest, NumbersThePollDials)
{
    write_file(mail + "/mail.mo0", "m");

    start(Line::Telnet, {}, false);
    text_put(sys.phoneNumber, peer->address());
    ASSERT_EQ(text_get(sys.phoneNumber), peer->address()) << "an address that fits the number field";
    poll_system(sys);
    EXPECT_FALSE(sys_is_queued(sys)) << result();
    EXPECT_NE(peer->log().find("telnet binary yes"), std::string::npos) << peer->log();

    queue();
    text_put(sys.phoneNumber, "555-9999");
    write_file(book, "555-1234 127.0.0.1:23\n");
    pollwin_open();
    pollwin_start_system(sys);
    poll_system(sys);
    EXPECT_EQ(result(), "No Dialtone");
    EXPECT_TRUE(sys_is_queued(sys));
    EXPECT_EQ(g_notices, std::vector<std::string>{"555-9999: not in MVPoll.Net, not host:port"});
    std::string screen;
    for (int row = 0; row < SCREEN_ROWS; ++row)
        screen += scr_row_text(row) + "\n";
    EXPECT_NE(screen.find("Last Result: 555-9999: not in MVPoll.Net, not host:port"), std::string::npos) << screen;
    pollwin_close();

    g_notices.clear();
    text_put(sys.phoneNumber, "555-1234");
    start(Line::Raw, {}, false);
    write_file(book, "# bosses\n555-1234 " + peer->address() + " rwa\n\n555-1234\n555-1234 " + peer->address() +
                         " raw\n");
    poll_system(sys);
    EXPECT_FALSE(sys_is_queued(sys)) << result();
    const std::vector<std::string> reported{
        "MVPoll.Net line 2: raw or telnet expected, not rwa",
        "MVPoll.Net line 4: a number, host:port and raw or telnet expected",
    };
    EXPECT_EQ(g_notices, reported);
}

} // namespace
