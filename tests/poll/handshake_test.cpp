// The handshake wait in full: 50 attempts, an ESC after each silent one, then "{Tnwqjimu} Failure";
// and a token in the 50th attempt still starts the session. This test runs on a tick timer twenty
// times faster than the PC's (fastticks.cpp), so the real counts take seconds, not minutes.
#include "tests/poll/peer.h"
#include "tests/support/loopback.h"

#include "platform/keys.h"
#include "poll/idfile.h"
#include "poll/poller.h"
#include "poll/session.h"
#include "poll/xfer.h"
#include "serial/ticks.h"
#include "zmodem/zmodem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/socket.h>

namespace fs = std::filesystem;

namespace {

class PollHandshakeTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string root = dir / "root";
    std::string peerlog = dir / "peer";
    SystemRecord sys = sys_deleted_record(1);

    void SetUp() override
    {
        fs::create_directories(root);
        sys_make_dirs(root, 1);
        write_file(root + "/1/" + ID_FILE, "id\r\n");
        poller_reset();
        poller().root = root;
        poller().cfg.maxRate = 19200;
        poller().cfg.modemTimeout = 20;
        sys.deleted = 0;
        text_put(sys.phoneNumber, "555");
        sys.baudRate = 19200;
        sys_set_queued(sys, true);
        reset_session_modules();
    }
    void TearDown() override { (void)::chdir(dir.path().c_str()); }

    // Polls against the peer, then closes the port so that the peer logs what it counted.
    std::string poll(const std::vector<std::string>& options)
    {
        Peer peer(dir / "com1", peerlog, options);
        EXPECT_EQ(port_open_device(poller().port, dir / "com1", "19200N81"), PORT_OK);
        poll_system(sys);
        port_close(poller().port);
        EXPECT_TRUE(peer.wait_end());
        return peer.log();
    }
};

TEST_F(PollHandshakeTest, NoTokenAfterFiftyAttempts)
{
    std::string log = poll({"--scenario", "notoken"});
    EXPECT_EQ(text_get(sys.lastResult), "{Tnwqjimu} Failure");
    EXPECT_NE(log.find("esc 50\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("enq"), std::string::npos) << log;
    EXPECT_TRUE(sys_is_queued(sys));
    EXPECT_EQ(sys.tryNumber, 1);
    EXPECT_EQ(fs::current_path(), fs::path(root));
}

TEST_F(PollHandshakeTest, TokenInTheFiftiethAttempt)
{
    std::string log = poll({"--token-after", "49"});
    EXPECT_NE(log.find("esc 49\nenq 2\n"), std::string::npos) << log;
    EXPECT_NE(text_get(sys.lastResult), "{Tnwqjimu} Failure");
}

// Over the network modem, a listener that takes the call and never speaks: the same 50 attempts
// with an ESC each, "{Tnwqjimu} Failure", and the call hung up.
TEST_F(PollHandshakeTest, SilentListenerOverTheNetworkModem)
{
    std::string address;
    int listener = loopback_listen(1, address);
    ASSERT_GE(listener, 0);
    text_put(sys.phoneNumber, address);
    ASSERT_EQ(port_open_device(poller().port, NET_DEVICE, "19200N81"), PORT_OK);
    poll_system(sys);
    EXPECT_EQ(text_get(sys.lastResult), "{Tnwqjimu} Failure");
    EXPECT_TRUE(sys_is_queued(sys));
    EXPECT_FALSE(port_carrier(poller().port));
    port_close(poller().port);

    // The call, waiting in the listener's queue: the telnet offer, 50 ESC, then the hang-up.
    int call = ::accept(listener, nullptr, nullptr);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(call, buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(got.substr(12), std::string(50, '\x1B'));
    ::close(call);
    ::close(listener);
}

} // namespace
