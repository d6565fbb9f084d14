// The real MVPoll in tmux with its port given as the network modem ($MVPOLL_COM1=tcp) and its
// phone book MVPoll.Net in the root: a poll of the test peer answering on 127.0.0.1 that ends with
// the system out of the queue, and a refused call that stays "Busy" and is called again until Esc.
#include "tests/poll/peer.h"
#include "tests/support/loopback.h"
#include "tests/support/tmux.h"

#include "poll/idfile.h"
#include "poll/records.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class NetModemTmuxTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string root = dir / "root";
    std::string sysdir = root + "/1";
    std::string mail = dir / "mail";

    void SetUp() override
    {
        fs::create_directories(mail);
        write_poll_root(root, test_poll_config(), test_boss("555-1234", "", 5, 19200));
        fs::create_symlink(bin_path("MVPoll"), root + "/MVPoll");
        write_file(sysdir + "/" + ID_FILE, "id\r\n");
    }
    SystemRecord read_system()
    {
        SystemRecord r = sys_deleted_record(0);
        UniqueFd fd(sys_open(root + "/" + SYSTEMS_FILE));
        EXPECT_TRUE(sys_read(fd.get(), 0, r));
        return r;
    }
    std::unique_ptr<Tmux> start()
    {
        auto t = std::make_unique<Tmux>("cd " + root + " && env LANG=C.UTF-8 MVPOLL_COM1=tcp ./MVPoll; echo EXIT=$?; sleep 600");
        t->wait_for("Delete System");
        t->keys("p");
        t->wait_for("Start Polling At: 00:00");
        t->keys("F2");
        t->wait_for("[ Polling ]");
        return t;
    }
    void stop(Tmux& t)
    {
        for (int i = 0; i < 40 && t.screen().find("[ Polling ]") != std::string::npos; ++i) {
            t.keys("Escape");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        t.wait_for("[ Polling ]", false);
        t.keys("x");
        t.wait_for("EXIT=0");
    }
};

TEST_F(NetModemTmuxTest, PollThroughThePhoneBook)
{
    write_file(sysdir + "/SEND/12161300.we0", "archive\xFF\r");
    write_file(mail + "/0a0b0c0d.we0", "boss mail\xFF\xFF");
    Peer peer(dir / "boss", dir / "peer", {"--tcp", "telnet", "--mail", mail});
    write_file(root + "/" + NET_PHONE_BOOK, "# The boss, on the Internet\n555-1234  " + peer.address() + "  telnet\n");
    auto t = start();
    t->wait_for("[ Polling ]", false, 90);
    EXPECT_TRUE(peer.wait_log("session end")) << peer.log();
    t->keys("x");
    t->wait_for("EXIT=0");

    EXPECT_EQ(read_file(dir / "peer/in/12161300.we0"), "archive\xFF\r");
    EXPECT_EQ(read_file(sysdir + "/RCV/0A0B0C0D.WE0"), "boss mail\xFF\xFF");
    SystemRecord r = read_system();
    EXPECT_FALSE(sys_is_queued(r));
    EXPECT_EQ(r.tryNumber, 0);
    EXPECT_EQ(text_get(r.lastResult), "");
}

// A refused call: "Busy" as the last result, and the loop calls again, the try number growing.
TEST_F(NetModemTmuxTest, RefusedCallIsBusyAndCalledAgain)
{
    write_file(root + "/" + NET_PHONE_BOOK, "555-1234 " + loopback_refusing_address() + "\n");
    auto t = start();
    t->wait_for("Last Result: Busy", true, 60);
    t->wait_for("Try Number: 2", true, 60);
    // The second call's record, written after its hang-up.
    SystemRecord r;
    for (int i = 0; i < 400; ++i) {
        r = read_system();
        if (r.tryNumber >= 2 && text_get(r.lastResult) == "Busy")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GE(r.tryNumber, 2);
    EXPECT_EQ(text_get(r.lastResult), "Busy");
    stop(*t);
    EXPECT_TRUE(sys_is_queued(read_system()));
}

} // namespace
