// The real MVPoll in tmux on a temporary root, against the test peer mvboss on a pty: start-up and
// its failures, the systems file through Add, Edit and Delete, Initialize with the Session Control
// dialog and its forms, and the poll loop with complete, busy, denied and aborted calls.
#include "tests/poll/peer.h"
#include "tests/support/tmux.h"

#include "poll/idfile.h"
#include "poll/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A command whose exit status stays on the screen ("EXIT=<status>") when it ends.
std::string showing_exit(const std::string& command) { return command + "; echo EXIT=$?; sleep 600"; }

// The next search starts one character after the last match, so overlapping matches count too:
// "aa" is found twice in "aaa".
int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Gives each test a fresh root directory and paths for the peer's device, log and mail. The order
// matters: change cfg and call save_config(), write the systems file, create the peer if a port is
// to be opened, and only then call start(), because the program reads its configuration and opens
// the port as it starts. With portNumber 0 no peer is needed.
class MVPollTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string root = dir / "root";
    std::string com1 = dir / "com1";
    std::string peerlog = dir / "peer";
    std::string mail = dir / "mail";
    PollConfig cfg = test_poll_config();

    void SetUp() override
    {
        fs::create_directories(root);
        fs::create_directories(mail);
        // The link lets the program be started as ./MVPoll with the temporary root as current
        // directory, which is what it takes for its root.
        fs::create_symlink(bin_path("MVPoll"), root + "/MVPoll");
    }
    void save_config() { ASSERT_TRUE(poll_config_write(root + "/" + POLL_CONFIG_FILE, cfg)); }

    // Values follow from the number, so expected texts can be worked out: system 1 has phone
    // 555-1, password PW1 and point 10. The deleted record supplies every field not set here.
    static SystemRecord live(int number, const char* name, bool queued)
    {
        SystemRecord r = sys_deleted_record(number);
        r.deleted = 0;
        text_put(r.systemName, name);
        text_put(r.phoneNumber, "555-" + std::to_string(number));
        text_put(r.password, "PW" + std::to_string(number));
        r.pointNumber = static_cast<std::int16_t>(number * 10);
        r.baudRate = 19200;
        sys_set_queued(r, queued);
        return r;
    }
    // The systems file, each system's directories, and an ID file for each queued one, as
    // Initialize leaves them.
    void write_systems(const std::vector<SystemRecord>& records)
    {
        UniqueFd fd(sys_open(root + "/" + SYSTEMS_FILE, true));
        for (std::size_t i = 0; i < records.size(); ++i) {
            ASSERT_TRUE(sys_write(fd.get(), static_cast<int>(i), records[i]));
            // The directories have to exist before the ID file can be written into one of them.
            sys_make_dirs(root, records[i].systemNumber);
            if (sys_is_queued(records[i]))
                write_file(sysdir(records[i].systemNumber) + "/" + ID_FILE, "id\r\n");
        }
    }
    // The index is the slot in the file, counted from 0, while system numbers start at 1; system 1
    // is normally read with index 0.
    SystemRecord read_system(int index)
    {
        SystemRecord r = sys_deleted_record(0);
        UniqueFd fd(sys_open(root + "/" + SYSTEMS_FILE));
        EXPECT_TRUE(sys_read(fd.get(), index, r));
        return r;
    }
    std::string sysdir(int n) const { return root + "/" + std::to_string(n); }

    std::unique_ptr<Tmux> start()
    {
        auto t = std::make_unique<Tmux>(showing_exit("cd " + root + " && env LANG=C.UTF-8 MVPOLL_COM1=" + com1 + " ./MVPoll"));
        // "Delete System" is part of the main menu. Waiting for it keeps a test from typing before
        // the program is ready for keys.
        t->wait_for("Delete System");
        return t;
    }
    // The options of the test follow the mail directory that every peer gets. Create the peer
    // before start(): without it there is no device at com1 and a program set up with a port ends
    // at once.
    std::unique_ptr<Peer> peer(const std::vector<std::string>& options = {})
    {
        std::vector<std::string> o{"--mail", mail};
        o.insert(o.end(), options.begin(), options.end());
        return std::make_unique<Peer>(com1, peerlog, o);
    }
    // "Poll" at 00:00, then the wait for the polling window to close again.
    void poll_now(Tmux& t, int timeout_s = 60)
    {
        t.keys("p");
        t.wait_for("Start Polling At: 00:00");
        t.keys("F2");
        // The window must be seen open first. Otherwise the wait for its absence on the next line
        // could succeed before the poll had even begun.
        t.wait_for("[ Polling ]");
        t.wait_for("[ Polling ]", false, timeout_s);
    }
    void exit_program(Tmux& t)
    {
        t.keys("x");
        t.wait_for("EXIT=0");
    }
};

// The root is the current directory, wherever the program lies (here: build/bin).
TEST_F(MVPollTest, MissingConfigurationDeclinedWritesNothing)
{
    // The whole output is compared, so a declined start must end with status 1 before any screen
    // drawing is sent.
    RunResult r = run_program(bin_path("MVPoll"), root, {}, "n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "\nCan't find MVPoll.Cfg\n\nMVPoll.Cfg must be in the current directory, and this must be\n"
                     "the MVMsg root directory.\n\nCreate configuration file? n\n");
    EXPECT_FALSE(path_exists(root + "/" + POLL_CONFIG_FILE));
}

TEST_F(MVPollTest, MissingConfigurationCreatedThroughTheFormThenThePortFails)
{
    // start() cannot be used here, because it waits for the main menu and this run ends before
    // showing one.
    Tmux t(showing_exit("cd " + root + " && env LANG=C.UTF-8 MVPOLL_COM1=" + com1 + " ./MVPoll"));
    t.wait_for("Create configuration file?");
    t.keys("y");
    // The form is drawn field by field after its frame: each field shown is waited for.
    t.wait_for("[ Configuration Data ]");
    t.wait_for("   Max Baud Rate: 300 ");
    std::string s = t.wait_for("       Your Name: YOUR NAME ");
    // Two tabs lead to the baud rate. Typing inserts in front of what is there, so the three
    // digits of 300 are deleted before 2400 goes in.
    t.keys("Tab Tab DC DC DC");
    t.literal("2400");
    t.keys("F2");
    s = t.wait_for("EXIT=3");
    // No peer was created, so nothing lies at the device path and the open fails. The
    // configuration must be on disk all the same, as the checks below show: it is written before
    // the port is tried.
    EXPECT_NE(s.find("Error opening port COM1 @ 2400N81 [2]."), std::string::npos) << s;
    PollConfig saved;
    ASSERT_TRUE(poll_config_read(root + "/" + POLL_CONFIG_FILE, saved));
    EXPECT_EQ(fs::file_size(root + "/" + POLL_CONFIG_FILE), POLL_CONFIG_LEN);
    EXPECT_EQ(saved.maxRate, 2400);
    EXPECT_EQ(saved.portNumber, 1);
    EXPECT_EQ(text_get(saved.modemInit), "ATZ");
    EXPECT_EQ(text_get(saved.userName), "YOUR NAME");
    EXPECT_EQ(fs::status(root + "/" + POLL_CONFIG_FILE).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Without a systems file "Poll" says so; the configuration form left with F2 is saved at exit.
TEST_F(MVPollTest, ConfigureSavesAtExit)
{
    cfg.portNumber = 0;
    // A pattern other than zero in the reserved bytes makes the check at the end meaningful: zeros
    // found there must have been written by the program.
    std::memset(cfg.reserved, 0x55, sizeof cfg.reserved);
    save_config();
    auto t = start();
    t->keys("p");
    t->wait_for("Systems file not found. Create one with the Add command.");
    t->keys("Enter");
    t->wait_for("Systems file not found.", false);
    t->keys("c");
    t->wait_for("[ Configuration Data ]");
    t->literal("5"); // a port that could not be opened at the next start
    t->keys("Tab");
    t->wait_for("Port Number must be 1 to 4 (0 for no port).");
    t->keys("Enter");
    t->wait_for("Port Number must be", false);
    // The refused field keeps the cursor after the message is closed, so the wrong digit can be
    // taken back at once.
    t->keys("BSpace");
    t->literal("0");
    // Eight tabs lead from the port number to the user name. The X then lands in front of the old
    // text, giving "XJOHN DOE".
    t->keys("Tab Tab Tab Tab Tab Tab Tab Tab");
    t->literal("X");
    t->keys("F2");
    t->wait_for("[ Configuration Data ]", false);
    t->keys("x");
    std::string s = t->wait_for("EXIT=0");
    EXPECT_NE(s.find("Configuration data saved."), std::string::npos) << s;
    PollConfig saved;
    ASSERT_TRUE(poll_config_read(root + "/" + POLL_CONFIG_FILE, saved));
    EXPECT_EQ(text_get(saved.userName), "XJOHN DOE");
    EXPECT_EQ(text_get(saved.modemInit), "ATZ");
    EXPECT_EQ(saved.portNumber, 0);
    EXPECT_EQ(std::count(saved.reserved, saved.reserved + sizeof saved.reserved, 0), 143) << "written as zero";
}

// A terminal that is gone, without a signal reaching the program (it runs in a session of its own,
// so the hang-up goes elsewhere and only its reads find the end), ends it from wherever it waits
// (here the poll-time wait) as Exit does: the configuration taken with F2 is saved.
TEST_F(MVPollTest, ATerminalThatIsGoneEndsItAsExitDoes)
{
    cfg.portNumber = 0;
    save_config();
    write_systems({live(1, "The Boss", true)});
    // The inner shell writes its own process number and then becomes MVPoll through exec, so the
    // number in the file is that of MVPoll. With -w setsid waits for it, which keeps the pane
    // open.
    Tmux t("cd " + root + " && setsid -w sh -c 'echo $$ >" + dir.path() + "/pid; exec env LANG=C.UTF-8 MVPOLL_COM1=" +
           com1 + " ./MVPoll'");
    t.wait_for("Delete System");
    int pid = std::atoi(read_file(dir / "pid").c_str());
    t.keys("c");
    t.wait_for("[ Configuration Data ]");
    t.keys("Tab Tab Tab Tab Tab Tab Tab Tab");
    // The changed name is the evidence looked for later: it can only reach the file if the program
    // still saves while ending without its terminal.
    t.literal("X");
    t.keys("F2");
    t.wait_for("[ Configuration Data ]", false);
    t.keys("p");
    t.wait_for("Start Polling At: 00:00");
    // A late start time keeps the program in the wait window, so that it is waiting there when the
    // terminal goes.
    t.literal("2359");
    t.keys("F2");
    t.wait_for("[ Poll Time Wait ]");
    t.close();
    EXPECT_TRUE(process_ends(pid, 5)) << "MVPoll still ran";
    PollConfig saved;
    ASSERT_TRUE(poll_config_read(root + "/" + POLL_CONFIG_FILE, saved));
    EXPECT_EQ(text_get(saved.userName), "XJOHN DOE");
    EXPECT_TRUE(sys_is_queued(read_system(0))) << "the system stays queued";
}

// A poll time ahead: the wait window shows it and the clock; F2 starts at once, and with no system
// queued the polling window opens and closes again.
TEST_F(MVPollTest, PollTimeWaitStartsOnF2)
{
    cfg.portNumber = 0;
    save_config();
    write_systems({live(1, "The Boss", false)});
    auto t = start();
    t->keys("p");
    t->wait_for("Start Polling At: 00:00");
    t->literal("2359");
    t->keys("F2");
    std::string s = t->wait_for("[ Poll Time Wait ]");
    EXPECT_NE(s.find("Waiting for: 23:59:00"), std::string::npos) << s;
    // "Current Time: " is 14 characters long, so a clock written as HH:MM:SS after it has its
    // colons at offsets 16 and 19.
    auto clock_shown = [&] {
        s = t->screen();
        std::size_t at = s.find("Current Time: ");
        return at != std::string::npos && s.substr(at + 16, 1) == ":" && s.substr(at + 19, 1) == ":";
    };
    // The window's frame can be on the screen before its clock, so the check is repeated for up to
    // 60 times 50 ms, 3 seconds.
    for (int i = 0; i < 60 && !clock_shown(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(clock_shown()) << s;
    t->keys("F2");
    t->wait_for("[ Poll Time Wait ]", false);
    t->wait_for("[ Polling ]", false);
    t->keys("p");
    // The time typed before is offered again within the same run instead of 00:00.
    t->wait_for("Start Polling At: 23:59");
    t->keys("Escape");
    t->wait_for("Start Polling At", false);
    exit_program(*t);
}

// Add, Delete and Add again reuses the freed slot and number; Edit walks the live systems.
TEST_F(MVPollTest, SystemsAreAddedEditedAndDeletedWithSlotReuse)
{
    cfg.portNumber = 0;
    save_config();
    auto t = start();
    // Adds one system through the form. The delete key before each number removes the character
    // the field starts with, since typed digits would otherwise stand in front of it.
    auto add = [&](const char* name, const char* phone) {
        t->keys("a");
        t->wait_for("[ System Data ]");
        t->literal(name);
        t->keys("Tab");
        t->literal(phone);
        t->keys("Tab");
        t->literal("secret");
        t->keys("Tab DC");
        t->literal("9600");
        t->keys("Tab DC");
        t->literal("7");
        // The point number is the last field filled in, so once it shows, the password has been
        // drawn too. The six letters must appear as six asterisks, never as text.
        std::string s = t->wait_for("Point #: 7");
        EXPECT_NE(s.find("Password: ******"), std::string::npos) << s;
        EXPECT_EQ(s.find("SECRET"), std::string::npos) << s;
        t->keys("F2");
        t->wait_for("[ System Data ]", false);
    };
    add("Alpha", "111");
    add("Beta", "222");
    t->keys("d");
    t->wait_for("Delete which system number?");
    t->literal("1");
    t->keys("F2");
    t->wait_for("System record marked as deleted. Directories must be manually removed.");
    t->keys("Enter");
    t->wait_for("[ System Delete ]", false);
    // Deleting only marks the record, which stays in its slot. It is read here while the program
    // still runs, so the mark must be in the file already and not wait for exit.
    EXPECT_TRUE(sys_is_deleted(read_system(0)));
    t->keys("a");
    EXPECT_NE(t->wait_for("[ System Data ]").find("System: 1 "), std::string::npos);
    t->literal("Gamma");
    t->keys("F2");
    t->wait_for("[ System Data ]", false);

    // F2 keeps the change and goes on to the next live system, while Escape drops the change. So
    // the X stays in front of Gamma, and the Y typed before Beta is lost.
    t->keys("e");
    t->wait_for("Name: Gamma");
    t->literal("X");
    t->keys("F2");
    t->wait_for("Name: Beta");
    t->literal("Y");
    t->keys("Escape");
    t->wait_for("[ System Data ]", false);
    exit_program(*t);

    SystemRecord r0 = read_system(0), r1 = read_system(1);
    // Three systems were added but the file holds two records, because Gamma took the slot that
    // Alpha had left.
    EXPECT_EQ(fs::file_size(root + "/" + SYSTEMS_FILE), 2 * SYSTEM_RECORD_LEN);
    EXPECT_EQ(r0.systemNumber, 1);
    EXPECT_FALSE(sys_is_deleted(r0));
    EXPECT_EQ(text_get(r0.systemName), "XGamma");
    EXPECT_EQ(r1.systemNumber, 2);
    EXPECT_EQ(text_get(r1.systemName), "Beta");
    EXPECT_EQ(text_get(r1.phoneNumber), "222");
    // The password was typed in small letters and is stored in capitals.
    EXPECT_EQ(text_get(r1.password), "SECRET");
    EXPECT_EQ(r1.baudRate, 9600);
    EXPECT_EQ(r1.pointNumber, 7);
    for (const char* sub : {"", "/SEND", "/RCV", "/WORK", "/MAIL"}) {
        EXPECT_TRUE(fs::is_directory(sysdir(1) + sub)) << sub;
        EXPECT_TRUE(fs::is_directory(sysdir(2) + sub)) << sub;
    }
    EXPECT_EQ(fs::status(root + "/" + SYSTEMS_FILE).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(MVPollTest, TheTwoHundredAndFirstSystemIsRefused)
{
    cfg.portNumber = 0;
    save_config();
    // Every slot is filled with a live system, so there is neither a deleted one to reuse nor room
    // for another at the end.
    std::vector<SystemRecord> all;
    for (int n = 1; n <= MAX_SYSTEMS; ++n)
        all.push_back(live(n, "System", false));
    write_systems(all);
    auto t = start();
    t->keys("a");
    std::string s = t->wait_for("Unable to add system, limit is 200.");
    EXPECT_NE(s.find("[ Systems Limit ]"), std::string::npos) << s;
    t->keys("Enter");
    t->wait_for("[ Systems Limit ]", false);
    exit_program(*t);
    // The refusal comes before the form, and the file must not have grown by a record.
    EXPECT_EQ(fs::file_size(root + "/" + SYSTEMS_FILE), MAX_SYSTEMS * SYSTEM_RECORD_LEN);
}

// Every Session Control option: the ID file line for line, the upload list of full paths; then
// "Mail Poll Only" with everything checked keeps the note alone; then the system leaves the queue.
TEST_F(MVPollTest, InitializeWritesTheIdFileAndTheUploadList)
{
    cfg.portNumber = 0;
    save_config();
    write_systems({live(1, "The Boss", false)});
    write_file(dir / "up.zip", "upload");
    write_file(dir / "two.txt", "upload");
    auto t = start();
    t->keys("i");
    t->wait_for("[ System Selection ]");
    t->keys("Enter");
    t->wait_for("[ Session Control ]");
    // The eight letters check the options and x leaves the dialog. The forms belonging to the
    // checked options then come one after another.
    t->keys("f n m p a r u t x");
    t->wait_for("[ SysOp Note ]");
    t->literal("Please send the nodelist");
    // The second note line is left empty on purpose: empty lines give no NOTE line, so the ID file
    // below has two and not three.
    t->keys("Tab Tab");
    t->literal("Thanks");
    t->keys("F2");
    t->wait_for("[ Mail Area Request ]");
    t->literal("a");
    t->keys("Tab");
    t->literal("fidonews");
    // F2 takes the entry and opens another form of the same kind. Escape takes the entry too, but
    // goes on to the next kind, which is why OLDAREA still ends up in the ID file.
    t->keys("F2");
    t->wait_for("[ Mail Area Request ]");
    t->literal("R");
    t->keys("Tab");
    t->literal("OLDAREA");
    t->keys("Escape");
    t->wait_for("[ File Request ]");
    t->literal("FILES.ZIP");
    t->keys("F2");
    t->wait_for("[ File Request ]");
    t->literal("allfiles");
    t->keys("Escape");
    t->wait_for("[ File UpLoad ]");
    // Relative names count from the root, the current directory, so ".." is the temporary
    // directory that holds up.zip and two.txt. The message shows the name as a full path.
    t->literal("../missing.zip");
    t->keys("Tab");
    t->wait_for(dir / "missing.zip not found.");
    t->keys("Enter");
    t->wait_for("not found.", false);
    // Forty deletions are more than the 14 characters of the refused name, so the field is surely
    // empty before the next name is typed.
    for (int i = 0; i < 40; ++i)
        t->keys("DC");
    t->literal("..");
    t->keys("Tab");
    t->wait_for(" is a directory.");
    t->keys("Enter");
    t->wait_for(" is a directory.", false);
    for (int i = 0; i < 40; ++i)
        t->keys("DC");
    t->literal("../up.zip");
    t->keys("Tab");
    t->literal("The first upload");
    t->keys("Tab Tab");
    t->literal("third line");
    t->keys("F2");
    t->wait_for("[ File UpLoad ]");
    t->literal("../two.txt");
    t->keys("Tab");
    t->literal("Second");
    t->keys("Escape");
    t->wait_for("[ File UpLoad ]", false);

    // The header is ten lines, the last six of them empty. Area and file names are put in
    // capitals, while uploads keep their case and lose their directory. The version line ends in
    // the single byte 0xE1, so the text is in code page bytes, not UTF-8.
    EXPECT_EQ(read_file(sysdir(1) + "/" + ID_FILE),
              "MVPoll v1.03\xE1\r\nJOHN DOE\r\n10\r\nPW1\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
              "FLRQ:\r\nFNRQ:\r\nMLRQ:\r\nPLRQ:\r\n"
              "NOTE: Please send the nodelist\r\nNOTE: Thanks\r\n"
              "MARQ:+FIDONEWS\r\nMARQ:-OLDAREA\r\nFREQ:FILES.ZIP\r\nFREQ:ALLFILES\r\n"
              "FULD:up.zip\r\n~The first upload\r\n~third line\r\nFULD:two.txt\r\n~Second\r\n");
    // Here the uploads need their full paths, because this list tells the poll where to find the
    // files; the ID file above carries only their last parts.
    EXPECT_EQ(read_file(sysdir(1) + "/" + UPLOAD_LIST),
              dir / "up.zip" + "\r\n" + dir / "two.txt" + "\r\n");
    EXPECT_TRUE(sys_is_queued(read_system(0)));
    EXPECT_EQ(fs::status(sysdir(1) + "/" + ID_FILE).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    t->keys("i");
    t->wait_for("[ System Selection ]");
    t->keys("Enter");
    t->wait_for("System already queued for polling. Remove from queue?");
    // The first "n" keeps the system in the queue. The second, at the next question, has a new ID
    // file made in place of the existing one.
    t->keys("n");
    t->wait_for("(Y) or make new one (N)?");
    t->keys("n");
    t->wait_for("[ Session Control ]");
    // The same options as before plus o, which must win over them: only the note form may follow.
    t->keys("f n m p a r u t o x");
    t->wait_for("[ SysOp Note ]");
    t->literal("Mail only");
    t->keys("F2");
    t->wait_for("[ SysOp Note ]", false);
    std::string s = t->screen();
    EXPECT_EQ(s.find("[ Mail Area Request ]"), std::string::npos) << s;
    EXPECT_EQ(read_file(sysdir(1) + "/" + ID_FILE),
              "MVPoll v1.03\xE1\r\nJOHN DOE\r\n10\r\nPW1\r\n\r\n\r\n\r\n\r\n\r\n\r\nNOTE: Mail only\r\n");
    // The list from the first round has to go as well, or its files would still be there for a
    // poll that is meant for mail only.
    EXPECT_FALSE(path_exists(sysdir(1) + "/" + UPLOAD_LIST));

    t->keys("i");
    t->wait_for("[ System Selection ]");
    t->keys("Enter");
    t->wait_for("Remove from queue?");
    t->keys("y");
    t->wait_for("Remove from queue?", false);
    exit_program(*t);
    EXPECT_FALSE(sys_is_queued(read_system(0)));
    // Leaving the queue takes the ID file with it, so a queued system and its ID file go together
    // here.
    EXPECT_FALSE(path_exists(sysdir(1) + "/" + ID_FILE));
}

TEST_F(MVPollTest, PollAtOnceRunsACompleteSession)
{
    save_config();
    SystemRecord boss = live(1, "The Boss", true);
    // Starting from 4 tries shows that a complete session sets the count back to 0, not merely
    // that it was never raised.
    boss.tryNumber = 4;
    write_systems({boss});
    write_file(sysdir(1) + "/" + ID_FILE, "id\r\n");
    write_file(dir / "up.zip", "upload");
    write_file(sysdir(1) + "/" + UPLOAD_LIST, dir / "up.zip" + "\r\n");
    write_file(sysdir(1) + "/SEND/12161300.we0", "archive");
    write_file(mail + "/0a0b0c0d.we0", "boss mail");
    auto p = peer();
    auto t = start();
    poll_now(*t);
    EXPECT_TRUE(p->wait_log("session end")) << p->log();
    exit_program(*t);

    // The three outbound files come from different places: the ID file, the upload list and SEND.
    // Each is looked for at the peer under its received name.
    EXPECT_EQ(read_file(peerlog + "/id/marvolin.id"), "id\r\n");
    EXPECT_EQ(read_file(peerlog + "/in/up.zip"), "upload");
    EXPECT_EQ(read_file(peerlog + "/in/12161300.we0"), "archive");
    // Received files get names in capitals, so 0a0b0c0d.we0 from the peer is stored as
    // 0A0B0C0D.WE0.
    EXPECT_EQ(list_dir(sysdir(1) + "/RCV"), (std::vector<std::string>{"0A0B0C0D.WE0", "MARVOLIN.OK"}));
    EXPECT_TRUE(list_dir(sysdir(1) + "/SEND").empty());
    EXPECT_FALSE(path_exists(sysdir(1) + "/" + ID_FILE));
    // What has been delivered is removed on this side: the SEND files, the ID file and the upload
    // list. Otherwise the next poll would send it again.
    EXPECT_FALSE(path_exists(sysdir(1) + "/" + UPLOAD_LIST));
    SystemRecord r = read_system(0);
    EXPECT_FALSE(sys_is_queued(r));
    EXPECT_EQ(r.tryNumber, 0);
    EXPECT_EQ(text_get(r.lastResult), "");
}

TEST_F(MVPollTest, NothingToSendSendsTheMarkerFile)
{
    save_config();
    write_systems({live(1, "The Boss", true)});
    write_file(sysdir(1) + "/" + ID_FILE, "id\r\n");
    write_file(mail + "/boss.mo0", "boss mail");
    auto p = peer();
    auto t = start();
    poll_now(*t);
    exit_program(*t);
    std::string marker = read_file(peerlog + "/in/noupld.000");
    // Only the beginning is compared, because the date that follows changes with each run.
    EXPECT_TRUE(marker.starts_with("Point: 10\r\n Name: JOHN DOE\r\n Date: ")) << marker;
    EXPECT_EQ(list_dir(sysdir(1) + "/RCV"), (std::vector<std::string>{"BOSS.MO0", "MARVOLIN.OK"}));
    EXPECT_FALSE(sys_is_queued(read_system(0)));
}

// The boss hangs up in the middle of the outbound batch: what was sent completely is gone from
// SEND, the rest stays unchanged for the next poll, and the system stays queued and is called
// again (on a pty the line stays gone) until Esc.
TEST_F(MVPollTest, ASendCutShortKeepsTheUnsentMail)
{
    save_config();
    write_systems({live(1, "The Boss", true)});
    write_file(sysdir(1) + "/" + ID_FILE, "id\r\n");
    const std::vector<std::string> names{"a.mo0", "b.mo0", "c.mo0", "d.mo0"};
    // Each file is filled with the first letter of its own name, so contents that were mixed up or
    // cut short would show.
    for (const std::string& n : names)
        write_file(sysdir(1) + "/SEND/" + n, std::string(6000, n[0]));
    // With files of 6000 bytes, a cut set at 9000 falls beyond the size of the first and far below
    // the 24000 of all four, so some are gone and some are left.
    auto p = peer({"--scenario", "cut", "--cut-after", "9000"});
    auto t = start();
    // poll_now() does not fit here: the system stays queued and is called again, so the window
    // would not close without Escape.
    t->keys("p");
    t->wait_for("Start Polling At: 00:00");
    t->keys("F2");
    ASSERT_TRUE(p->wait_log("hangup", 60)) << p->log();
    t->wait_for("Error setting port parameters.", true, 60); // the next call: the line is gone
    // The loop may be anywhere in a call when a key comes, so Escape is repeated every half
    // second, for about 20 seconds at most, until the window is gone.
    for (int i = 0; i < 40 && t->screen().find("[ Polling ]") != std::string::npos; ++i) {
        t->keys("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    t->wait_for("[ Polling ]", false);
    exit_program(*t);
    auto left = list_dir(sysdir(1) + "/SEND");
    EXPECT_FALSE(left.empty());
    EXPECT_LT(left.size(), names.size());
    // No mail may be lost in between: a file is either still in SEND unchanged or has reached the
    // peer in full.
    for (const std::string& n : names) {
        if (path_exists(sysdir(1) + "/SEND/" + n))
            EXPECT_EQ(read_file(sysdir(1) + "/SEND/" + n), std::string(6000, n[0])) << n;
        else
            EXPECT_EQ(read_file(peerlog + "/in/" + n), std::string(6000, n[0])) << n;
    }
    EXPECT_TRUE(sys_is_queued(read_system(0)));
    EXPECT_TRUE(path_exists(sysdir(1) + "/" + ID_FILE));
}

TEST_F(MVPollTest, BusyIsKeptAndCalledAgainUntilEsc)
{
    save_config();
    write_systems({live(1, "The Boss", true)});
    auto p = peer({"--scenario", "busy"});
    auto t = start();
    t->keys("p");
    t->wait_for("Start Polling At: 00:00");
    t->keys("F2");
    // The second call's record: written after its hang-up, before the third call counts its try.
    for (int i = 0; i < 1200 && count_of(p->log(), "dial ATDT555-1") < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(count_of(p->log(), "dial ATDT555-1"), 2) << p->log();
    SystemRecord r;
    // The peer logs the dial before the result of that call is in the systems file, so the record
    // is read again for up to 100 times 50 ms, 5 seconds.
    for (int i = 0; i < 100; ++i) {
        r = read_system(0);
        if (r.tryNumber == 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(r.tryNumber, 2);
    EXPECT_EQ(text_get(r.lastResult), "Busy");
    EXPECT_TRUE(sys_is_queued(r));
    t->wait_for("Last Result: Busy");
    for (int i = 0; i < 40 && t->screen().find("[ Polling ]") != std::string::npos; ++i) {
        t->keys("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    t->wait_for("[ Polling ]", false);
    exit_program(*t);
    EXPECT_TRUE(sys_is_queued(read_system(0)));
}

TEST_F(MVPollTest, DeniedSessionLeavesTheQueue)
{
    save_config();
    write_systems({live(1, "The Boss", true)});
    write_file(sysdir(1) + "/" + ID_FILE, "id\r\n");
    write_file(sysdir(1) + "/SEND/out.we0", "mail");
    auto p = peer({"--scenario", "bad"});
    auto t = start();
    poll_now(*t);
    exit_program(*t);
    SystemRecord r = read_system(0);
    EXPECT_EQ(text_get(r.lastResult), "Marvolin session denied");
    EXPECT_FALSE(sys_is_queued(r));
    // Unlike after a complete session, the ID file and the mail stay, since the peer took nothing;
    // only the queue mark is cleared.
    EXPECT_TRUE(path_exists(sysdir(1) + "/" + ID_FILE));
    EXPECT_TRUE(path_exists(sysdir(1) + "/SEND/out.we0"));
    EXPECT_EQ(p->log().find("received"), std::string::npos) << p->log();
}

// The first system's dial fails before the modem is touched (no rate); Esc typed meanwhile is read
// between the systems and the second is never called.
TEST_F(MVPollTest, EscBetweenSystemsStopsTheLoop)
{
    save_config();
    SystemRecord first = live(1, "No Rate", true);
    first.baudRate = 0;
    write_systems({first, live(2, "The Boss", true)});
    auto p = peer();
    auto t = start();
    t->keys("p");
    t->wait_for("Start Polling At: 00:00");
    t->keys("F2");
    t->wait_for("Error setting port parameters.");
    t->keys("Escape");
    t->wait_for("[ Polling ]", false);
    exit_program(*t);
    EXPECT_EQ(p->log().find("dial"), std::string::npos) << p->log();
    EXPECT_TRUE(sys_is_queued(read_system(1)));
    // A try count of 0 shows that the second system was not even begun.
    EXPECT_EQ(read_system(1).tryNumber, 0);
}

// A poll stopped while the outbound batch moves a large file, by a key (`sig` 0: Esc) or a signal.
// Either way the call ends as Esc ends it: its record is written, nothing of SEND is lost, no other
// call follows; a signal then ends the program with the terminal's modes given back.
class MVPollStopTest : public MVPollTest {
protected:
    // Starts a poll with one large file, waits until its first bytes have reached the peer, and
    // then stops the program by key or signal. The checks after the two branches are shared,
    // because both ways must leave the same record and files.
    void stop_during_transfer(int sig)
    {
        save_config();
        write_systems({live(1, "The Boss", true)});
        write_file(sysdir(1) + "/" + ID_FILE, "id\r\n");
        // This is 40 MiB, 41943040 bytes, so that the transfer is still running when the stop
        // arrives.
        const std::string big(40 << 20, 'b');
        write_file(sysdir(1) + "/SEND/big.mo0", big);
        auto p = peer();
        std::string pidfile = dir / "mvpoll.pid";
        // The shell writes its process number and exec keeps that number, so the signal sent later
        // reaches MVPoll itself and not a shell around it.
        Tmux t(showing_exit("cd " + root + " && env LANG=C.UTF-8 MVPOLL_COM1=" + com1 + " sh -c 'echo $$ > " + pidfile +
                            "; exec ./MVPoll'"));
        t.wait_for("Delete System");
        t.keys("p");
        t.wait_for("Start Polling At: 00:00");
        t.keys("F2");
        std::string part = peerlog + "/in/big.mo0";
        // Waits up to 1500 times 20 ms, 30 seconds, for data at the peer. A stop sent before that
        // would test the dialling or the handshake instead of the transfer.
        for (int i = 0; i < 1500 && !(path_exists(part) && fs::file_size(part) > 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(path_exists(part)) << p->log();
        // tmux reports the alternate screen in use and the cursor hidden, the state that must be
        // undone by the time the program has ended.
        EXPECT_EQ(t.pane("#{alternate_on} #{cursor_flag}"), "1 0");
        if (sig == 0) {
            t.keys("Escape");
            t.wait_for("[ Polling ]", false, 30);
            exit_program(t);
        } else {
            ::kill(std::stoi(read_file(pidfile)), sig);
            // A program ended by a signal shows in the shell as 128 plus its number, so SIGTERM,
            // 15, gives EXIT=143. This needs the program to die of the signal or return that same
            // status.
            t.wait_for("EXIT=" + std::to_string(128 + sig), true, 30);
            // Mouse reporting and the alternate screen are off and the cursor is visible again, so
            // the shell that follows gets a usable terminal.
            EXPECT_EQ(t.pane("#{mouse_any_flag} #{alternate_on} #{cursor_flag}"), "0 0 1");
        }
        SystemRecord r = read_system(0);
        EXPECT_EQ(fs::file_size(root + "/" + SYSTEMS_FILE), SYSTEM_RECORD_LEN);
        EXPECT_TRUE(sys_is_queued(r));
        EXPECT_EQ(text_get(r.lastResult), "Local Abort");
        EXPECT_EQ(r.tryNumber, 1);
        EXPECT_EQ(read_file(sysdir(1) + "/SEND/big.mo0"), big);
        EXPECT_TRUE(path_exists(sysdir(1) + "/" + ID_FILE));
        // The system is still queued, so only the stop keeps the loop from dialling it a second
        // time.
        EXPECT_EQ(count_of(p->log(), "dial ATDT555-1"), 1) << p->log();
    }
};

TEST_F(MVPollStopTest, EscDuringATransferEndsThePollAfterThisSystem) { stop_during_transfer(0); }
TEST_F(MVPollStopTest, SigtermDuringATransferGivesTheTerminalBack) { stop_during_transfer(SIGTERM); }
TEST_F(MVPollStopTest, SighupDuringATransferGivesTheTerminalBack) { stop_during_transfer(SIGHUP); }
// The signal is sent to the process directly and not typed as Ctrl-C, so it is the signal that
// ends the call and not a key being read.
TEST_F(MVPollStopTest, SigintDuringATransferGivesTheTerminalBack) { stop_during_transfer(SIGINT); }

} // namespace
