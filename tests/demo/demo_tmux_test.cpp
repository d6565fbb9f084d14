// The demo as a newcomer meets it: demo/run-demo.sh with the built programs, in a real 80x25
// terminal, its point in a temporary directory. It drives MVPoll against the test peer in a tmux of
// its own (attached read-only inside this one), tosses, and opens MVRead, whose screen must show the
// polled mail; after MVRead the point is kept and the script says where it lies.
#include "tests/support/run.h"
#include "tests/support/testroot.h"
#include "tests/support/tmux.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(Demo, PollsTheBossAndOpensTheReaderOnThePolledMail)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    const std::string point = dir / "point";
    const std::vector<std::string> source_before = list_dir(MVMSG_SOURCE_DIR);
    Tmux t("env DEMO_PACE=0 bash " + shell_quote(MVMSG_SOURCE_DIR "/demo/run-demo.sh") + " " +
           shell_quote(MVMSG_BIN_DIR) + " " + shell_quote(point) + "; echo DEMO-EXIT=$?; sleep 600");

    // The area list: the poll brought one new message to NETMAIL and one to FIDOTEST.
    t.wait_for("NETMAIL", true, 90);
    t.wait_for("FIDOTEST");
    t.keys("Home");
    for (int i = 0; i < 2; ++i)
        t.keys("Down");
    t.keys("Enter");
    t.keys("Right");
    // The header is drawn before the text: the text line is waited for.
    t.wait_for("Your first poll");
    std::string s = t.wait_for("this message came to you by the poll you just watched");
    EXPECT_NE(s.find("Sysop"), std::string::npos) << s;

    t.keys("q");
    s = t.wait_for("DEMO-EXIT=", true, 10);
    EXPECT_NE(s.find("DEMO-EXIT=0"), std::string::npos) << s;
    EXPECT_NE(s.find("The demo point stays in " + point), std::string::npos) << s;

    // The point stays: the poller's root, the tossed areas, the peer's record of the session.
    EXPECT_TRUE(fs::exists(point + "/MVPoll.Cfg"));
    EXPECT_TRUE(fs::exists(point + "/TRELX.Dat"));
    std::vector<StoredMessage> netmail = read_area(point + "/1/MAIL/NETMAIL.Msg");
    ASSERT_FALSE(netmail.empty());
    EXPECT_EQ(text_get(netmail.back().header.subject), "Your first poll");
    EXPECT_NE(read_file(point + "/peer/log/peer.log").find("session end"), std::string::npos);
    EXPECT_EQ(list_dir(MVMSG_SOURCE_DIR), source_before) << "nothing written into the source tree";
}

// DEMO_MODEM=tcp (`make demo-net`), run without a terminal: the boss answers telnet calls on
// 127.0.0.1, the phone book in the root names it, and MVPoll's network modem carries the poll.
TEST(Demo, PollsTheBossOverTheNetworkModem)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    const std::string point = dir / "point";
    RunResult r = run_program("/bin/bash", dir.path(),
                              {MVMSG_SOURCE_DIR "/demo/run-demo.sh", MVMSG_BIN_DIR, point}, "",
                              {"DEMO_MODEM=tcp", "DEMO_PACE=0"}, 180);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("The boss answers telnet calls on 127.0.0.1:"), std::string::npos) << r.out;
    EXPECT_TRUE(read_file(point + "/MVPoll.Net").starts_with("# The boss")) << read_file(point + "/MVPoll.Net");
    std::string log = read_file(point + "/peer/log/peer.log");
    EXPECT_NE(log.find("call\n"), std::string::npos) << log;
    EXPECT_NE(log.find("telnet binary yes"), std::string::npos) << log;
    EXPECT_NE(log.find("session end"), std::string::npos) << log;
    std::vector<StoredMessage> netmail = read_area(point + "/1/MAIL/NETMAIL.Msg");
    ASSERT_FALSE(netmail.empty());
    EXPECT_EQ(text_get(netmail.back().header.subject), "Your first poll");
}

} // namespace
