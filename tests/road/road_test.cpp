// The road of one message, end to end with the built programs only. A poller's root holds
// MVPoll.Cfg and TRELX.Dat with the boss as system 1, whose directory 1/ is the point's message
// base. MVRead (in tmux) writes a message with E through an editor stand-in; MVToss packs it into
// 1/SEND; MVPoll (in tmux) queues the boss with Initialize and polls it on a pty where the test peer
// mvboss plays modem and boss: the peer receives the archive, whose packet holds the message, and
// sends back an archive of inbound mail; MVToss tosses it; MVRead shows the reply; MVPack, MVLink and
// MVReIdx then keep the area right.
#include "tests/poll/peer.h"
#include "tests/support/tmux.h"
#include "tests/toss/pktbuild.h"

#include "poll/records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The editor stand-in: writes the message text into the edit file it is given.
constexpr char EDITOR_SCRIPT[] = "#!/bin/sh\n"
                                 "printf 'Hello Sysop,\\r\\nthis message walks the whole road.\\r\\n' > \"$1\"\n";

class RoadTest : public ::testing::Test {
protected:
    TempDir dir;
    const std::string root = dir / "root";
    const std::string point = root + "/1";
    const std::string com1 = dir / "com1";
    const std::string peerlog = dir / "peer";
    const std::string mail = dir / "mail";
    const std::string tools = dir / "tools";
    const std::string fidotest = point + "/MAIL/FIDOTEST.Msg";

    void SetUp() override
    {
        if (!Tmux::available() || std::system("command -v zip >/dev/null && command -v sz >/dev/null") != 0)
            GTEST_SKIP() << "tmux, zip or lrzsz is missing";
        // The poller's root, through MVPoll's own records: port 1, the boss as system 1.
        SystemRecord boss = test_boss("555-0100", "SECRET", 5, 19200);
        sys_set_queued(boss, false); // Initialize queues it
        write_poll_root(root, test_poll_config(), boss);

        // The point's message base in the boss's directory, with one message read before.
        MsgConfig msg = test_config();
        text_put(msg.editorCommand, "tedit %s");
        save_config(point, msg);
        FixtureMessage old;
        old.from = "Jane Roe";
        old.subject = "Old news";
        old.flags = MSG_SENT;
        add_messages(fidotest, msg, "FIDOTEST", {old});

        fs::create_directories(tools);
        write_file(tools + "/tedit", EDITOR_SCRIPT);
        ASSERT_EQ(::chmod((tools + "/tedit").c_str(), 0755), 0);
    }

    // A full-screen program in tmux, in `cwd`; "EXIT=<status>" shows when it ends.
    std::unique_ptr<Tmux> start(const std::string& cwd, const std::string& program, const std::string& env = "")
    {
        return std::make_unique<Tmux>("cd " + shell_quote(cwd) + " && env -u COMSPEC LANG=C.UTF-8 PATH=" +
                                      shell_quote(tools) + ":\"$PATH\" " + env + " " + shell_quote(bin_path(program)) +
                                      "; echo EXIT=$?; sleep 120");
    }
    // Q leaves the area and MVRead.
    static void quit_reader(Tmux& t)
    {
        t.keys("q");
        t.wait_for("EXIT=0");
    }
    RunResult run(const std::string& program) { return run_program(bin_path(program), point, {}, "", {}, 60); }
};

TEST_F(RoadTest, OneMessageOutAndTheReplyInThenTheAreaKeptRight)
{
    // MVRead: E in FIDOTEST, To "Sysop", the From kept, the subject; the editor writes the text.
    {
        auto t = start(point, "MVRead");
        t->wait_for("Message Area Selection");
        t->keys("Enter");
        t->wait_for("Old news");
        t->keys("E");
        t->literal("Sysop");
        t->keys("Enter Enter");
        t->literal("The road");
        t->keys("Enter");
        std::string s = t->wait_for("this message walks the whole road.");
        EXPECT_NE(s.find("The road"), std::string::npos) << s;
        quit_reader(*t);
    }

    // MVToss: scanned, marked sent, packed into 1/SEND.
    RunResult toss = run("MVToss");
    ASSERT_EQ(toss.exitCode, 0) << toss.out << toss.err;
    std::vector<std::string> outbound = list_dir(point + "/SEND");
    ASSERT_EQ(outbound.size(), 1u);
    const std::string archive = outbound[0];

    // The boss's inbound mail: a reply in FIDOTEST and a netmail, in one packet in one archive.
    PktMessage reply{.to = "JOHN DOE", .from = "SYSOP", .subject = "Re: The road",
                     .text = "AREA:FIDOTEST\rYour message arrived, and this reply came back.\r"};
    PktMessage netmail{.to = "JOHN DOE", .from = "SYSOP", .subject = "Welcome", .text = "Netmail for you.\r"};
    fs::create_directories(mail);
    write_file(dir / "0c0d0e0f.pkt", pkt_bytes({2, 280, 1, 0}, {reply, netmail}));
    ASSERT_EQ(run_program("/bin/sh", dir.path(), {"-c", "zip -j -q mail/0c0d0e0f.we0 0c0d0e0f.pkt"}).exitCode, 0);

    // MVPoll in the root: Initialize queues the boss (the ID file), Poll calls it at once.
    Peer peer(com1, peerlog, {"--mail", mail});
    {
        auto t = start(root, "MVPoll", "MVPOLL_COM1=" + shell_quote(com1));
        t->wait_for("Delete System");
        t->keys("i");
        t->wait_for("[ System Selection ]");
        t->keys("Enter");
        t->wait_for("[ Session Control ]");
        t->keys("x");
        t->wait_for("[ Session Control ]", false);
        t->keys("p");
        t->wait_for("Start Polling At: 00:00");
        t->keys("F2");
        t->wait_for("[ Polling ]");
        t->wait_for("[ Polling ]", false, 90);
        EXPECT_TRUE(peer.wait_log("session end")) << peer.log();
        t->keys("x");
        std::string s = t->wait_for("EXIT=0");
        EXPECT_NE(s.find("\nUsing port 1\nEXIT=0"), std::string::npos) << "the console line kept whole:\n" << s;
    }
    EXPECT_NE(read_file(peerlog + "/id/marvolin.id").find("JOHN DOE\r\n5\r\nSECRET\r\n"), std::string::npos);
    EXPECT_TRUE(list_dir(point + "/SEND").empty()) << "sent and deleted";

    // What the boss received: the archive, whose packet holds the message as it was written.
    ASSERT_TRUE(path_exists(peerlog + "/in/" + archive)) << peer.log();
    RunResult packet = run_program("/bin/sh", dir.path(), {"-c", "unzip -p " + shell_quote(peerlog + "/in/" + archive)});
    EXPECT_NE(packet.out.find("AREA:FIDOTEST\r"), std::string::npos);
    EXPECT_NE(packet.out.find(std::string("Sysop\0John Doe\0The road\0", 24)), std::string::npos);
    EXPECT_NE(packet.out.find("Hello Sysop,\rthis message walks the whole road.\r"), std::string::npos);
    EXPECT_NE(packet.out.find("\1MSGID: 2:280/1.5"), std::string::npos);
    EXPECT_EQ(list_dir(point + "/RCV"), (std::vector<std::string>{"0C0D0E0F.WE0", "MARVOLIN.OK"}));

    // MVToss in the point: the archive unpacked and tossed.
    toss = run("MVToss");
    ASSERT_EQ(toss.exitCode, 0) << toss.out << toss.err;
    EXPECT_EQ(list_dir(point + "/RCV"), (std::vector<std::string>{"MARVOLIN.OK"}));
    std::vector<StoredMessage> msgs = read_area(fidotest);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(text_get(msgs[2].header.subject), "The road") << "Re: taken off";
    EXPECT_EQ(msgs[2].header.msgFlags, MSG_SENT);
    ASSERT_EQ(read_area(point + "/MAIL/NETMAIL.Msg").size(), 1u);

    // MVRead opens FIDOTEST on the message last read (the one written); Right shows the reply. The
    // old message is deleted with D for the pack.
    {
        auto t = start(point, "MVRead");
        t->wait_for("Message Area Selection");
        t->keys("Home Enter");
        t->wait_for("this message walks the whole road.");
        t->keys("Right");
        std::string s = t->wait_for("Your message arrived, and this reply came back.");
        EXPECT_NE(s.find("SYSOP"), std::string::npos) << s;
        t->keys("C-Home");
        t->wait_for("Old news");
        t->keys("d");
        t->wait_for("Deleted: Yes");
        quit_reader(*t);
    }

    // MVPack removes the deleted message and renumbers, MVLink links the two of "The road",
    // MVReIdx rebuilds the very index MVPack wrote.
    RunResult pack = run("MVPack");
    EXPECT_EQ(pack.exitCode, 0) << pack.out;
    RunResult link = run("MVLink");
    EXPECT_EQ(link.exitCode, 0) << link.out;
    const std::string index = read_file(point + "/MAIL/FIDOTEST.To");
    RunResult reidx = run("MVReIdx");
    EXPECT_EQ(reidx.exitCode, 0) << reidx.out;
    EXPECT_EQ(read_file(point + "/MAIL/FIDOTEST.To"), index);
    msgs = read_area(fidotest);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(read_area_header(fidotest).messageCount, 2);
    EXPECT_EQ(text_get(msgs[0].header.fromName), "John Doe");
    EXPECT_EQ(text_get(msgs[1].header.fromName), "SYSOP");
    EXPECT_EQ(msgs[0].header.nextReply, 2);
    EXPECT_EQ(msgs[1].header.replyTo, 1);
    EXPECT_EQ(msgs[0].header.msgFlags, MSG_SENT);
}

} // namespace
