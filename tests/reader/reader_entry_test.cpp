// Writing messages with MVRead, driven in-process with keys: E, F, T, C, H and W with the header
// form, the destination box, the edit file, quoting, the tail and the stored records. The editor is a
// stand-in script on PATH ("tedit %s") that saves what it was given and writes the text a test put
// ready, or leaves the file alone; the real zip and MVToss take a written message out as a packet.
#include "tests/reader/harness.h"
#include "tests/support/run.h"
#include "tests/support/tmux.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The tail of a message written at the test root's point.
const std::string TAIL = "\r--- MVRead v1.02\xE1\r * Origin: A test point (2:280/1.5)\r";

// Saves its arguments to args.txt and the edit file to seen.txt, then writes next.txt over the edit
// file when a test put one ready (and leaves it alone when not).
constexpr char EDITOR_SCRIPT[] = "#!/bin/sh\n"
                                 "printf '%s\\n' \"$@\" > args.txt\n"
                                 "[ -f MVRead.Msg ] && cp MVRead.Msg seen.txt\n"
                                 "if [ -f next.txt ]; then cat next.txt > MVRead.Msg; rm -f next.txt; fi\n"
                                 "exit 0\n";

class EntryTest : public ReaderTest {
protected:
    // Declared before the environment guards, so it is destroyed after them: PATH stops naming the
    // folder before the folder goes.
    TempDir bin;
    // Pointers, because the values can be set only in SetUp, yet have to last until the fixture is
    // destroyed.
    std::unique_ptr<ScopedEnv> path, comspec, locale;

    void SetUp() override
    {
        ReaderTest::SetUp();
        // The C locale: edit files in code page 437, whatever the machine's locale is.
        locale = std::make_unique<ScopedEnv>("LC_ALL", "C");
        // The editor command names no folder, so the script gets the bare name tedit and is found
        // through PATH.
        write_file(bin / "tedit", EDITOR_SCRIPT);
        // The shell runs only a file with execute permission. A failed ASSERT in SetUp also keeps
        // the test body from running, so no test goes on without its editor.
        ASSERT_EQ(::chmod((bin / "tedit").c_str(), 0755), 0);
        // Put in front, so that this tedit wins over an installed one. The rest of PATH has to
        // stay: the script needs cp, cat and rm, and some tests need zip and unzip.
        path = std::make_unique<ScopedEnv>("PATH", (bin.path() + ":" + std::getenv("PATH")).c_str());
        comspec = std::make_unique<ScopedEnv>("COMSPEC", nullptr);
        set_editor("tedit %s");
    }

    // Changes the command in the saved configuration. A test may call it again before it starts
    // the reader, and the last command saved then replaces the one from SetUp.
    void set_editor(const char* command)
    {
        text_put(root.config.editorCommand, command);
        root.save_config();
    }
    // The text the editor stand-in writes at its next run (queued: it is put ready when reached).
    void editor_writes(const std::string& text)
    {
        // The path and the text are captured by value because the lambda runs long after this
        // function has returned. The script deletes next.txt once used, so each call serves one
        // editor run; a run without a new text leaves the edit file as it was.
        std::string file = root / "next.txt";
        at_this_point([file, text] { write_file(file, text); });
    }
    // Gives the edit file as the latest run of the script found it. A later run that finds an edit
    // file overwrites seen.txt, so a test with several runs has to read it at the right point or
    // keep a copy.
    std::string editor_saw() { return read_file(root / "seen.txt"); }
    std::vector<StoredMessage> area(std::string_view name) { return read_area(root.area_path(name)); }

    // The header form with every field kept: To, From, Subject (and the five fields of the box).
    void keep_form(bool netmail = false)
    {
        // One Enter for each field: To, From and Subject make 3, and Zone, Net, Node, Point and
        // Domain bring netmail to 8. The last Enter ends the form and starts the editor, so a text
        // for the editor has to be queued before this is called.
        for (int i = 0; i < (netmail ? 8 : 3); ++i)
            keys({K_ENTER});
    }
};

// A local message as the user wrote it earlier: not sent yet.
TestMessage own_message(const std::string& text)
{
    TestMessage m;
    m.from = "John Doe";
    m.to = "All";
    m.subject = "Mine";
    m.text = text;
    m.orig = {2, 280, 1, 5};
    m.dest = {};
    // Neither MSG_SENT nor MSG_DELETED is set. The C and H commands work on such a message and
    // ignore one that was tossed in.
    m.flags = 0;
    return m;
}

// Runs E five times: three texts that are stored, one run where the editor leaves no file and one
// with an empty file. Starting from one message, the area must end with four. The records are then
// checked byte by byte against offsets worked out from the text lengths.
TEST_F(EntryTest, EnterStoresTheEditedTextWithTheTailAsAnUnsentMessage)
{
    add_numbered("ALPHA", 1);
    // Taken before the run, because the first new record has to start exactly where the file
    // ended.
    std::int64_t length_before = static_cast<std::int64_t>(fs::file_size(root.area_path("ALPHA")));
    keys({K_ENTER, key_char('E')});
    at_this_point([] {
        EXPECT_EQ(attr_span(5, 7, 35), 0x70) << "the To field is open";
        EXPECT_EQ(scr_cursor_shape(), CursorShape::Underline);
        EXPECT_EQ(scr_cursor_row(), 4);
        EXPECT_EQ(scr_cursor_col(), 6);
    });
    // Each pair is the edit file and the text stored from it, before the tail. In the third, the
    // byte 0x8D before a line end disappears. In the second, the last line has no line end and
    // gets none of its own: the CR that TAIL starts with closes it.
    const std::string cases[][2] = {
        {"Hello there\r\nSecond line\r\n", "Hello there\rSecond line\r"},
        {"one\ntwo\n\nthree", "one\rtwo\r\rthree"}, // LF alone ends a line too
        {"soft\x8D\r\nwrap\r\n", "soft\rwrap\r"},
    };
    // The field shows capitals while it is open; the name gets its mixed case when Enter closes
    // it, which the next check sees as Bob Smith.
    type("bob smith");
    keys({K_ENTER});
    at_this_point([] {
        EXPECT_EQ(cols(5, 1, 42), "  To: Bob Smith                           ") << "re-cased";
        EXPECT_EQ(attr_span(5, 7, 35), 0x07);
        EXPECT_EQ(cols(4, 7, 9), "JOHN DOE ") << "the From field starts from yourName";
    });
    keys({K_ENTER});
    type("Greetings");
    // Queued before the Enter on Subject, since that Enter ends the form and starts the editor at
    // once. Any later and the script would find no next.txt.
    editor_writes(cases[0][0]);
    keys({K_ENTER});
    at_this_point([] {
        EXPECT_EQ(cols(2, 1, 12), " Msg: 2     ");
        EXPECT_EQ(scr_cursor_shape(), CursorShape::Hidden);
    });
    for (int i = 1; i < 3; ++i) {
        editor_writes(cases[i][0]);
        // Lower case here and upper case above: the command key works either way.
        keys({key_char('e')});
        keep_form();
    }
    keys({key_char('E')}); // the edit file is deleted first and the editor leaves none: nothing is stored
    keep_form();
    editor_writes("");
    keys({key_char('E')}); // an empty edit file stores nothing either
    keep_form();
    at_this_point([] {
        // One message from the start plus the three stored texts. The two runs without text must
        // not count.
        EXPECT_NE(row(1).find("Messages: 4"), std::string::npos) << row(1);
        EXPECT_EQ(cols(2, 1, 12), " Msg: 4     ") << "the last message stored is current";
        EXPECT_EQ(row_trimmed(8), "soft");
        // Row 8 holds "soft", row 9 "wrap", row 10 the empty line made by the text's last CR
        // followed by the tail's first one, and so the tail line comes in row 11. Byte 0xE1 of the
        // tail is shown as ß.
        EXPECT_EQ(row_trimmed(11), "--- MVRead v1.02ß");
    });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);

    std::vector<StoredMessage> msgs = area("ALPHA");
    ASSERT_EQ(msgs.size(), 4u);
    EXPECT_EQ(read_area_header(root.area_path("ALPHA")).messageCount, 4);
    EXPECT_EQ(read_file(root / "args.txt"), "MVRead.Msg\n");
    // The script copies the edit file whenever it finds one. Earlier runs left one behind, so a
    // missing seen.txt after five runs shows that E removed the old file each time.
    EXPECT_FALSE(path_exists(root / "seen.txt")) << "E starts the editor without an edit file";
    std::int64_t end = length_before;
    for (int i = 0; i < 3; ++i) {
        const StoredMessage& m = msgs[static_cast<std::size_t>(i + 1)];
        SCOPED_TRACE(i);
        EXPECT_EQ(m.text, cases[i][1] + TAIL);
        EXPECT_EQ(m.offset, end);
        // A record takes 262 bytes, the text and one more. For the first case the text is 24 bytes
        // and the tail 55, so the record is 262 + 79 + 1 = 342 bytes long and the next one starts
        // right behind it.
        end += 262 + static_cast<std::int64_t>(cases[i][1].size() + TAIL.size()) + 1;
        EXPECT_EQ(text_get(m.header.fromName), "John Doe") << "yourName, re-cased by the form";
        EXPECT_EQ(m.header.msgFlags, 0) << "neither sent nor deleted";
        EXPECT_EQ(m.kludges, "");
        EXPECT_EQ(m.seenBy, "");
        EXPECT_EQ(m.header.replyTo, 0);
        EXPECT_EQ(m.header.origZone, 2);
        EXPECT_EQ(m.header.origNode, 1);
        EXPECT_EQ(m.header.origPoint, 5);
        EXPECT_EQ(text_get(m.header.origDomain), "fidonet");
        EXPECT_EQ(m.header.destZone, 0) << "no destination in an echo area";
        EXPECT_EQ(m.header.written, m.header.arrived);
    }
    EXPECT_EQ(text_get(msgs[1].header.toName), "Bob Smith");
    EXPECT_EQ(text_get(msgs[1].header.subject), "Greetings");
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(root.area_path("ALPHA"))), end) << "records of 262 + text + 1";
}

// Goes through the netmail form with its address box: the values it starts with, the way Up and
// Down wrap round between Zone and Domain, the bell on refused keys, and the address stored in the
// end. The point is 2:280/1.5, and the box starts from 2:280/1 with point 0.
TEST_F(EntryTest, TheNetmailDestinationBoxStartsFromTheBossAddress)
{
    add_numbered("NETMAIL", 1);
    keys({K_ENTER});
    at_this_point([] { EXPECT_EQ(cols(5, 43, 12), "2:280/1.5   ") << "the To row's address"; });
    keys({key_char('E')});
    type("sysop");
    keys({K_ENTER, K_ENTER});
    type("Echo link");
    keys({K_ENTER});
    at_this_point([] {
        // Builds one row of the box: a border, a blank, the text padded to 29 columns and a
        // border, 32 columns in all. The padding counts bytes, so the text passed in has to be
        // ASCII.
        auto inner = [](std::string text) { return "║ " + text + std::string(29 - text.size(), ' ') + "║"; };
        std::string border;
        // The line sign takes several bytes in UTF-8, so it can't be repeated with the string
        // constructor that takes one char. Thirty of them and the two corners fill the 32 columns.
        for (int i = 0; i < 30; ++i)
            border += "═";
        EXPECT_EQ(cols(4, 40, 32), "╔════[ Destination Address ]═══╗");
        EXPECT_EQ(attr_span(4, 47, 19), 0x0F);
        EXPECT_EQ(cols(5, 40, 32), inner("@ Zone: 2"));
        EXPECT_EQ(cols(6, 40, 32), inner("   Net: 280"));
        EXPECT_EQ(cols(7, 40, 32), inner("  Node: 1"));
        EXPECT_EQ(cols(8, 40, 32), inner(" Point: 0"));
        EXPECT_EQ(cols(9, 40, 32), inner("Domain: fidonet"));
        EXPECT_EQ(cols(10, 40, 32), "╚" + border + "╝");
        EXPECT_EQ(attr_span(5, 50, 5), 0x70) << "the zone is being edited";
    });
    // Filled by one queued check and read by a later one. Capturing it by reference works because
    // run() is called while this variable still exists.
    unsigned bells = 0;
    at_this_point([&bells] { bells = scr_bells(); });
    type("x"); // "#" takes digits only
    keys({K_ESC, K_UP}); // Esc rings the bell too; Up from Zone goes to Domain
    at_this_point([&bells] {
        // One bell for the letter in a number field and one for Esc, which does not close the box.
        EXPECT_EQ(scr_bells(), bells + 2);
        EXPECT_EQ(attr_span(9, 50, 20), 0x70) << "the domain is being edited";
    });
    keys({K_DOWN, K_DOWN, K_DOWN}); // Down from Domain goes to Zone, then Net, Node
    // Node starts as 1. Backspace empties the field, so that the two digits typed next give 77.
    keys({key_char(KEY_BACKSPACE)});
    type("77");
    // The editor starts when Enter on Domain ends the box, so the text is queued ahead of the
    // three Enters from Node.
    editor_writes("Please link me\r\n");
    keys({K_ENTER, K_ENTER, K_ENTER}); // Point, Domain: Enter on Domain ends the box
    at_this_point([] {
        EXPECT_EQ(cols(2, 1, 12), " Msg: 2     ");
        EXPECT_EQ(cols(5, 43, 12), "2:280/77.0  ") << "the new message's To row";
    });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
    std::vector<StoredMessage> msgs = area("NETMAIL");
    ASSERT_EQ(msgs.size(), 2u);
    const MessageHeader& h = msgs[1].header;
    EXPECT_EQ(text_get(h.toName), "Sysop");
    EXPECT_EQ(h.destZone, 2);
    EXPECT_EQ(h.destNet, 280);
    EXPECT_EQ(h.destNode, 77);
    EXPECT_EQ(h.destPoint, 0);
    EXPECT_EQ(text_get(h.destDomain), "fidonet");
}

// Sends two replies in one session, F to the writer in an echo area and T to the recipient in
// netmail, then checks the quoted edit files, the links in both directions and the address of each
// reply.
TEST_F(EntryTest, RepliesQuoteWithInitialsAndLinkBothMessages)
{
    TestMessage jane;
    jane.from = "Jane Doe";
    jane.to = "John Doe";
    jane.subject = "Lunch";
    // One line of each kind the quoting has to tell apart: plain text, an empty line, a line
    // quoted without initials, one quoted with the writer's own initials, a tear line and an
    // origin line.
    jane.text = "Hello John\r\r> old quote\rJD> earlier\r--- Tear\r * Origin: Far (2:280/7)\r";
    // An older link that the reply has to replace: nextReply of the message must go from 9 to 2.
    jane.nextReply = 9;
    TestMessage sysop = jane;
    sysop.from = "Sysop";
    sysop.to = "Point Five";
    sysop.text = "Welcome\r";
    add("ALPHA", {jane});
    add("NETMAIL", {sysop});
    // Lets the expected quotes below be written with plain LF, while the edit file itself has CR
    // LF line ends.
    auto crlf = [](const std::string& s) {
        std::string out;
        for (char c : s)
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    // Gives the 29 columns of the status row: 6 for the label, then three numbers of 5 columns
    // each with separators of 3 and 5 between them. The first link is the message replied to, the
    // second the reply.
    auto status_row = [](int n, int reply_to, int next_reply) {
        char buf[64];
        std::snprintf(buf, sizeof buf, " Msg: %-5d   %5d <-> %-5d", n, reply_to, next_reply);
        return std::string(buf);
    };
    // Copies taken during the session, because the second reply's editor run overwrites seen.txt
    // with its own quote.
    std::string quoted_jane, quoted_sysop;

    keys({K_ENTER, key_char('F')}); // ALPHA: reply to Jane Doe
    at_this_point([] { EXPECT_EQ(cols(5, 1, 16), "  To: JANE DOE  ") << "the form upper-cases as it goes"; });
    editor_writes("Sure, at noon.\r\n");
    keep_form();
    at_this_point([&] {
        quoted_jane = editor_saw();
        EXPECT_EQ(cols(2, 1, 29), status_row(2, 1, 0));
    });
    keys({K_LEFT});
    at_this_point([&] { EXPECT_EQ(cols(2, 1, 29), status_row(1, 0, 2)) << "a new reply replaces 9"; });
    // A goes back to the area list, Down and Enter open NETMAIL, and T starts the reply. This form
    // has the address box, hence the eight fields kept below.
    keys({key_char('A'), K_DOWN, K_ENTER, key_char('T')}); // NETMAIL: reply to the recipient
    editor_writes("Thanks!\r\n");
    keep_form(true);
    at_this_point([this, &quoted_sysop] { quoted_sysop = editor_saw(); });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);

    // The initials of Jane Doe give the prefix "JD> ". Lines that are quotes already stay as they
    // are, whichever prefix they carry, and the empty line stays empty; the tear and origin lines
    // are quoted like plain text.
    EXPECT_EQ(quoted_jane, crlf(" -=> On " + disp_time_text(jane.written) +
                                " -=> Jane Doe wrote to John Doe\n -=> about \"Lunch\"\n\n"
                                "JD> Hello John\n\n> old quote\nJD> earlier\nJD> --- Tear\nJD>  * Origin: Far "
                                "(2:280/7)\n\n"));
    // A name of one word gives one initial, so Sysop becomes "S> ". The date comes from jane
    // because sysop was copied from her message and has the same time.
    EXPECT_EQ(quoted_sysop, crlf(" -=> On " + disp_time_text(jane.written) +
                                 " -=> Sysop wrote to Point Five\n -=> about \"Lunch\"\n\nS> Welcome\n\n"));

    std::vector<StoredMessage> alpha = area("ALPHA"), net = area("NETMAIL");
    ASSERT_EQ(alpha.size(), 2u);
    ASSERT_EQ(net.size(), 2u);
    EXPECT_EQ(alpha[0].header.nextReply, 2);
    EXPECT_EQ(alpha[1].header.replyTo, 1);
    EXPECT_EQ(alpha[1].text, "Sure, at noon.\r" + TAIL);
    EXPECT_EQ(text_get(alpha[1].header.toName), "Jane Doe");
    EXPECT_EQ(text_get(alpha[1].header.subject), "Lunch");
    EXPECT_EQ(alpha[1].header.destZone, 0) << "an echo reply has no destination";
    EXPECT_EQ(net[0].header.nextReply, 2);
    EXPECT_EQ(net[1].header.replyTo, 1);
    EXPECT_EQ(text_get(net[1].header.toName), "Point Five") << "T answers the recipient";
    // With T the name and the address come from different places: the name is the recipient's,
    // while the address 2:280/7 is still the origin of the message replied to.
    EXPECT_EQ(net[1].header.destNet, 280) << "a netmail reply goes to the replied message's origin";
    EXPECT_EQ(net[1].header.destNode, 7);
    EXPECT_EQ(net[1].header.destPoint, 0);
}

// No text is put ready here, so the script leaves the edit file alone. F, T and C each write an
// edit file that comes back the same, and each must then be dropped without storing a message,
// marking the old one or changing a reply link.
TEST_F(EntryTest, AnEditFileLeftUnchangedStoresNothing)
{
    TestMessage m;
    // A link that must survive: had F or T stored a reply, this would now hold the new message's
    // number.
    m.nextReply = 7;
    add("ALPHA", {m, own_message("Draft\r")});
    const std::string before = read_file(root.area_path("ALPHA"));
    keys({K_ENTER});
    for (char k : {'F', 'T'}) {
        keys({key_char(static_cast<std::uint8_t>(k))});
        keep_form();
    }
    keys({K_RIGHT, key_char('C')});
    keep_form();
    at_this_point([] {
        EXPECT_EQ(cols(2, 1, 12), " Msg: 2     ") << "the screen is back on the current message";
        EXPECT_EQ(row_trimmed(8), "Draft");
    });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
    // The comparison starts at byte 128, behind the area header, so it covers the message records
    // and not the header.
    EXPECT_EQ(read_file(root.area_path("ALPHA")).substr(128), before.substr(128)) << "no record changed";
    EXPECT_EQ(area("ALPHA")[0].header.nextReply, 7);
    EXPECT_EQ(read_file(root / "MVRead.Msg"), "Draft\r\n\r\n") << "the edit file is kept";
}

// A change does not edit the record in place: the new text is appended as a message of its own,
// linked back to the old one, and the old one is marked. Two changes in a row show that the
// appended message can be changed in its turn.
TEST_F(EntryTest, ChangeReplacesAnUnsentMessageAndLeavesSentOnesAlone)
{
    add("ALPHA", {TestMessage{},
                  own_message("Line one\r----- separator\rafter\r--- MVRead v1.02\xE1\r * Origin: x (2:280/1.5)\r")});
    const std::string before = read_file(root.area_path("ALPHA"));
    keys({K_ENTER, key_char('C'), key_char('H')}); // message 1 was tossed in: both do nothing
    at_this_point([this, before] {
        EXPECT_EQ(read_file(root.area_path("ALPHA")), before);
        EXPECT_FALSE(path_exists(root / "args.txt")) << "no editor ran";
        EXPECT_NE(attr(5, 7), 0x70) << "no form";
    });
    keys({K_RIGHT, key_char('C')});
    editor_writes("Line one, better\r\n");
    keep_form();
    // The first line that starts with three dashes ends the text taken over, here "-----
    // separator", so "after" and the real tail go with it.
    at_this_point([this] { EXPECT_EQ(editor_saw(), "Line one\r\n") << "from the separator on, all is left out"; });
    keys({key_char('C')}); // the new message is unsent too: it can be changed again
    at_this_point([] { EXPECT_EQ(cols(2, 1, 12), " Msg: 3     "); });
    editor_writes("Line one, best\r\n");
    keep_form();
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
    // The stored text ends in CR and the tail begins with one, so an empty line stands before the
    // tear line. It is kept when the tail is cut off, which is why there are two line ends here
    // and only one in the first change.
    EXPECT_EQ(editor_saw(), "Line one, better\r\n\r\n") << "the old tail is left out";
    std::vector<StoredMessage> msgs = area("ALPHA");
    // The tossed message, the user's original and the two changed texts. Message 2 was replaced by
    // 3 and 3 by 4, so both replaced ones carry the marks and each new one names its predecessor
    // in replyTo.
    ASSERT_EQ(msgs.size(), 4u);
    EXPECT_EQ(msgs[1].header.msgFlags, MSG_SENT | MSG_DELETED);
    EXPECT_EQ(msgs[2].header.msgFlags, MSG_SENT | MSG_DELETED);
    EXPECT_EQ(msgs[2].header.replyTo, 2);
    EXPECT_EQ(msgs[2].text, "Line one, better\r" + TAIL);
    EXPECT_EQ(msgs[3].header.replyTo, 3);
    EXPECT_EQ(msgs[3].header.msgFlags, 0);
    EXPECT_EQ(text_get(msgs[3].header.subject), "Mine");
}

TEST_F(EntryTest, HeaderChangeRewritesTheHeaderAndTheIndexRecord)
{
    TestMessage m = own_message("Text\r");
    m.from = "JOHN DOE";
    add("ALPHA", {m});
    const std::string before = read_file(root.area_path("ALPHA"));
    keys({K_ENTER, key_char('H')});
    // "All" has three letters, so the last two Backspaces meet an empty field and must do no harm.
    for (int i = 0; i < 5; ++i)
        keys({key_char(KEY_BACKSPACE)});
    type("mary macdonald");
    keys({K_UP}); // from To, Up goes to Subject
    type("!");
    keys({K_UP, K_ENTER, K_ENTER}); // Subject, Up: From; From, Enter: Subject; Subject, Enter: the end
    at_this_point([] {
        EXPECT_EQ(cols(5, 1, 21), "  To: Mary MacDonald ");
        EXPECT_EQ(cols(4, 1, 15), "From: John Doe ");
        EXPECT_EQ(cols(6, 1, 12), "Subj: Mine! ");
    });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
    std::vector<StoredMessage> msgs = area("ALPHA");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(text_get(msgs[0].header.toName), "Mary MacDonald");
    EXPECT_EQ(text_get(msgs[0].header.fromName), "John Doe");
    EXPECT_EQ(text_get(msgs[0].header.subject), "Mine!");
    std::string index = read_file(root / "MAIL/ALPHA.To");
    // The area holds one message, so the index is exactly one record long.
    ASSERT_EQ(index.size(), sizeof(IndexRecord));
    // The length is given so that the zero byte after the name is compared too; without it the
    // string would stop there.
    EXPECT_EQ(index.substr(0, 15), std::string("Mary MacDonald\0", 15));
    // The name takes bytes 0 to 13. The next byte that is not zero is at 36, where toName ends, so
    // nothing of a longer or older name is left behind it.
    EXPECT_EQ(index.find_first_not_of('\0', 14), 36u) << "the rest of toName is zero";
    std::string after = read_file(root.area_path("ALPHA"));
    ASSERT_EQ(after.size(), before.size());
    // The records start at byte 128 and the message header takes 256 bytes. From byte 384 on come
    // the message's own parts, which H must not touch.
    EXPECT_EQ(after.substr(128 + 256), before.substr(128 + 256)) << "only the header was rewritten";
}

TEST_F(EntryTest, NamesAreReCasedWithMcMacAndApostrophes)
{
    // Mc gets a capital after it in a later word, but not in the first one: "MCDONALD JOHN" gives
    // "Mcdonald". With nothing behind it, as in "joe mc", it stays as it is. Double blanks and an
    // empty name come through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"JOHN MCDONALD", "John McDonald"}, {"mary macdonald", "Mary MacDonald"}, {"PAT O'BRIEN", "Pat O'Brien"},
        {"MCDONALD JOHN", "Mcdonald John"}, {"joe mc", "Joe Mc"},                  {"", ""},
        {"a  b", "A  B"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(entry_recase_name(in), out) << in;
}

TEST_F(EntryTest, TheEditorCommandOnlyTakesTheFileNameForPercentS)
{
    EXPECT_EQ(entry_editor_command("tedit %s", "MVRead.Msg"), "tedit MVRead.Msg");
    // Other percent signs are passed on as they stand, a single one at the end included. "%%"
    // becomes one sign, and the s behind it is then plain text, not a place for the file name.
    EXPECT_EQ(entry_editor_command("%n %s %x %%s %", "MVRead.Msg"), "%n MVRead.Msg %x %s %");
    // The command goes through a shell, where a blank would split the name and a semicolon would
    // start another command, so such a name is put in quotes.
    EXPECT_EQ(entry_editor_command("ed %s", "a b;c"), "ed 'a b;c'");

    set_editor("tedit %n %s %x");
    add_numbered("ALPHA", 1);
    keys({K_ENTER, key_char('E')});
    keep_form();
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
    // The script writes one argument to a line, so this shows what reached the editor through the
    // real reader and not just through the function tested above.
    EXPECT_EQ(read_file(root / "args.txt"), "%n\nMVRead.Msg\n%x\n");
}

TEST_F(EntryTest, ATextTooLongForItsLengthFieldIsRefusedWithAWord)
{
    add_numbered("ALPHA", 1);
    const std::string before = read_file(root.area_path("ALPHA"));
    // One byte over the limit. The limit is 65534 bytes for text and tail together and the tail
    // takes 55, so 65479 bytes of text fit and these 65480 do not.
    editor_writes(std::string(PART_MAX_LEN - TAIL.size() + 1, 'x'));
    keys({K_ENTER, key_char('E')});
    keep_form();
    at_this_point([] { EXPECT_TRUE(screen_has("it stays in MVRead.Msg")) << screen_dump(); });
    keys({K_ESC});
    at_this_point([] { EXPECT_EQ(cols(2, 1, 12), " Msg: 1     "); });
    editor_writes(std::string(PART_MAX_LEN - TAIL.size(), 'y')); // just fits
    keys({key_char('E')});
    at_this_point([] { EXPECT_TRUE(screen_has("Overwrite it?")) << "the refused text is not lost unasked"; });
    // The question is answered before the form opens; the Enters for the form's fields come after
    // it.
    keys({key_char('Y'), K_ENTER});
    keep_form();
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
    std::vector<StoredMessage> msgs = area("ALPHA");
    ASSERT_EQ(msgs.size(), 2u);
    // 65479 bytes of text and 55 of tail make 65534, and the length field counts one more. That
    // gives 65535, the most 16 bits can hold.
    EXPECT_EQ(msgs[1].header.textLength, 0xFFFF);
    EXPECT_TRUE(msgs[1].text.ends_with(TAIL));
}

// Writes one message to a file several times. The file's size in copies tells which answer was
// followed: one copy, two after an append, still two after quitting, one again after overwriting.
TEST_F(EntryTest, WriteAppendsOverwritesAndQuitsAsAnswered)
{
    TestMessage m;
    m.from = "Jane Doe";
    m.to = "John Doe";
    m.subject = "Lunch";
    m.text = "Hello\rBye\r";
    // A control line that must not show up in the written file: the expected copy below has none.
    m.kludges = "\x01MSGID: 1\r";
    add("ALPHA", {m});
    const std::string copy = "\r\n" + std::string(79, '\xCD') + "\r\nArea: ALPHA\r\nDate: " +
                             disp_time_text(m.written).substr(0, 24) +
                             "\r\n  To: John Doe\r\nFrom: Jane Doe\r\nSubj: Lunch\r\n" + std::string(79, '\xC4') +
                             "\r\nHello\r\nBye\r\n\r\n" + std::string(79, '\xCD') + "\r\n";
    const std::string out = root / "out.txt";
    // Queues W, the name and Enter. When the file exists already the reader then asks what to do,
    // so the answer has to be queued right after the call.
    auto write_to = [&](const char* name) {
        keys({key_char('W')});
        type(name);
        keys({K_ENTER});
    };
    keys({K_ENTER});
    write_to("out.txt");
    at_this_point([&] { EXPECT_EQ(read_file(out), copy); });
    write_to("out.txt");
    at_this_point([] { EXPECT_TRUE(screen_has("File exists. A)ppend O)verwrite Q)uit?")); });
    type("x"); // asked again
    keys({K_ENTER});
    at_this_point([] { EXPECT_TRUE(screen_has("File exists. A)ppend O)verwrite Q)uit?")); });
    type("a");
    keys({K_ENTER});
    at_this_point([&] { EXPECT_EQ(read_file(out), copy + copy); });
    write_to("OUT.TXT"); // found whatever its case
    type("q");
    keys({K_ENTER});
    at_this_point([&] { EXPECT_EQ(read_file(out), copy + copy); });
    write_to("out.txt");
    type("O");
    keys({K_ENTER});
    at_this_point([&] { EXPECT_EQ(read_file(out), copy); });
    write_to("no-such-dir/out.txt");
    at_this_point([] { EXPECT_TRUE(screen_has("File open/create error.")); });
    keys({K_ESC});
    write_to(""); // nothing
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read_file(out), copy);
}

TEST_F(EntryTest, AMessageWrittenWithEnterIsExportedByTheNextScan)
{
    // The shell's command -v fails when there is no such program, which skips the test instead of
    // failing it on machines without zip.
    if (std::system("command -v zip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "zip is not installed";
    add_numbered("ALPHA", 1);
    keys({K_ENTER, key_char('E')});
    type("All");
    keys({K_ENTER, K_ENTER});
    type("Written in MVRead");
    editor_writes("Exported by the scan\r\n");
    keys({K_ENTER});
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);

    RunResult r = run_program(bin_path("MVToss"), root.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<StoredMessage> msgs = area("ALPHA");
    ASSERT_EQ(msgs.size(), 2u);
    // MVToss turned the flags from 0 to MSG_SENT, so the next scan has no reason to take the
    // message again.
    EXPECT_EQ(msgs[1].header.msgFlags, MSG_SENT);
    std::vector<std::string> sent = list_dir(root / "SEND");
    ASSERT_EQ(sent.size(), 1u) << "one archive";
    // unzip -p writes the packed file to standard output, so the packet can be searched without
    // unpacking it to disk.
    RunResult listed = run_program("/bin/sh", root.path(), {"-c", "unzip -p SEND/" + sent[0]});
    EXPECT_NE(listed.out.find("Written in MVRead"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("Exported by the scan\r" + TAIL), std::string::npos);
    EXPECT_NE(listed.out.find("AREA:ALPHA"), std::string::npos);
}

// The text of the one message in the archive the scan left in SEND.
std::string exported_packet(const TempRoot& root)
{
    RunResult r = run_program(bin_path("MVToss"), root.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> sent = list_dir(root / "SEND");
    EXPECT_EQ(sent.size(), 1u) << "one archive";
    // The ASSERT macros need a function that returns void, so a wrong count is reported by EXPECT
    // above and this check keeps sent[0] from being read in an empty list.
    if (sent.size() != 1)
        return {};
    return run_program("/bin/sh", root.path(), {"-c", "unzip -p SEND/" + sent[0]}).out;
}

// Steps through the string one sequence at a time. The first byte gives the length n, and the n -
// 1 bytes after it must have the form 10xxxxxx. The bytes C3 BC pass with n = 2, while a lone
// 0x81, ü in code page 437, matches no first byte and gives n = 0.
bool valid_utf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for ASCII in the
        // test below 0x80.
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        // The length is checked before the following bytes are read, so a sequence cut off at the
        // end is refused without reading past it.
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// The same letter saved with LF, CR LF and CR line ends must give three equal stored texts, empty
// line included, and the same text three times in the packet.
TEST_F(EntryTest, LineEndsLfCrLfAndCrGiveTheSameStoredText)
{
    if (std::system("command -v zip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "zip is not installed";
    add_numbered("ALPHA", 1);
    const std::string files[] = {"Hi all,\n\nI am the new point.\nBye\n", "Hi all,\r\n\r\nI am the new point.\r\nBye\r\n",
                                 "Hi all,\r\rI am the new point.\rBye\r"};
    const std::string stored = "Hi all,\r\rI am the new point.\rBye\r";
    keys({K_ENTER});
    for (const std::string& f : files) {
        editor_writes(f);
        keys({key_char('E')});
        keep_form();
    }
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
    std::vector<StoredMessage> msgs = area("ALPHA");
    ASSERT_EQ(msgs.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(msgs[i].text, stored + TAIL) << i;
    std::string packet = exported_packet(root);
    std::size_t at = 0, found = 0;
    while ((at = packet.find(stored + TAIL, at)) != std::string::npos) {
        ++found;
        // Moves one byte past the start of the match, so the next search finds the next message
        // and not this one again.
        ++at;
    }
    EXPECT_EQ(found, 3u) << "each message's lines end in CR in the packet";
}

TEST_F(EntryTest, AnEditFileThatCannotBeWrittenStoresNothingAndSaysWhy)
{
    // A folder in the edit file's place: neither written nor removed, whoever runs the reader.
    add("ALPHA", {TestMessage{}, own_message("Draft\r")});
    fs::create_directory(root / "MVRead.Msg");
    // With a file inside, the folder can't be removed by a call that takes away empty folders
    // either.
    write_file(root / "MVRead.Msg/old.txt", "An old text\r\n");
    const std::string before = read_file(root.area_path("ALPHA"));
    keys({K_ENTER});
    // F and T fail when they write the quote, while E fails one step earlier, when it removes the
    // old file. Hence the two wordings.
    const struct {
        char key;
        const char* says;
    } commands[] = {{'F', "Unable to write the edit file MVRead.Msg: Is a directory."},
                    {'T', "Unable to write the edit file MVRead.Msg: Is a directory."},
                    {'E', "Unable to remove the old edit file MVRead.Msg: Is a directory."}};
    for (const auto& c : commands) {
        // A text is ready in case the editor should run after all: it would then be stored and the
        // comparison at the end would fail.
        editor_writes("New text\r\n");
        keys({key_char(static_cast<std::uint8_t>(c.key))});
        keep_form();
        // The command is captured by value, since this check runs only after the loop is over.
        at_this_point([c] { EXPECT_TRUE(screen_has(c.says)) << c.key << "\n" << screen_dump(); });
        keys({K_ESC});
    }
    keys({K_RIGHT});
    editor_writes("New text\r\n");
    keys({key_char('C')});
    keep_form();
    at_this_point([] { EXPECT_TRUE(screen_has("Unable to write the edit file MVRead.Msg")) << screen_dump(); });
    keys({K_ESC, key_char('Q')});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read_file(root.area_path("ALPHA")).substr(128), before.substr(128)) << "nothing stored or marked";
    EXPECT_FALSE(path_exists(root / "args.txt")) << "the editor never ran";
}

// A root-owned edit file the user cannot write, with the real MVRead run as an ordinary user in a
// terminal: F, T and C say so and store nothing, though the old file differs from what they meant to
// write. Needs root (to change user) and setpriv; skipped without them.
TEST_F(EntryTest, AnEditFileOfAnotherUserIsNeitherWrittenNorStored)
{
    if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0 || !Tmux::available())
        GTEST_SKIP() << "needs root, setpriv and tmux to run the reader as another user";
    add("ALPHA", {TestMessage{}, own_message("Draft\r")});
    // A command that succeeds and does nothing. The old text differs from the quote the reader
    // meant to write, so a reader that looked only for a changed file would take it for a new
    // message.
    set_editor("true %s");
    write_file(root / "MVRead.Msg", "Someone else's text\r\n");
    ASSERT_EQ(::chmod((root / "MVRead.Msg").c_str(), 0644), 0);
    // The order matters: the first chmod opens the whole root to the other user, the edit file
    // included, and the second takes write access to that file away again.
    ASSERT_EQ(std::system(("chmod -R a+rwX " + shell_quote(root.path()) + " && chmod 0644 " +
                           shell_quote(root / "MVRead.Msg"))
                              .c_str()),
              0);
    const std::string before = read_file(root.area_path("ALPHA"));
    // The reader runs as user 65534 without extra groups, so the file's mode applies to it; root
    // could write the file in spite of it. With exec the reader takes the shell's place.
    Tmux t("cd " + shell_quote(root.path()) + " && exec setpriv --reuid=65534 --regid=65534 --clear-groups env LANG=C.UTF-8 " +
           bin_path("MVRead"));
    t.wait_for("Message Area Selection");
    t.keys("Enter");
    t.wait_for("Area: ALPHA");
    // C needs a message of the user's own that is not sent yet, so the last round first moves
    // right to message 2.
    for (const char* key : {"f", "t", "Right c"}) {
        t.keys(key);
        t.keys("Enter Enter Enter"); // the header form as it is
        t.wait_for("Unable to write the edit file MVRead.Msg: Permission denied.");
        t.keys("Escape");
        // Waits until the message has left the screen; otherwise the next round could take this
        // one for its own.
        t.wait_for("Unable to write", false);
    }
    t.keys("q");
    EXPECT_TRUE(t.ended());
    EXPECT_EQ(read_file(root.area_path("ALPHA")).substr(128), before.substr(128)) << "nothing stored or marked";
    EXPECT_EQ(read_file(root / "MVRead.Msg"), "Someone else's text\r\n");
}

// After a text was refused, the edit file holds the only copy of it. F and E both have to ask
// before they replace it; "n" ends the command with the file untouched, and the next command asks
// anew.
TEST_F(EntryTest, ARefusedTextIsNotOverwrittenUnasked)
{
    add_numbered("ALPHA", 1);
    // As long as the limit allows even without a tail, so the text with its tail is 55 bytes over.
    const std::string too_long(PART_MAX_LEN, 'x');
    editor_writes(too_long);
    keys({K_ENTER, key_char('E')});
    keep_form();
    at_this_point([] {
        EXPECT_TRUE(screen_has("Too long to save (over 65534 bytes with its tail); it stays in MVRead.Msg."))
            << screen_dump();
    });
    keys({K_ESC, key_char('F')});
    at_this_point([] { EXPECT_TRUE(screen_has("MVRead.Msg holds the text too long to save. Overwrite it?")) << screen_dump(); });
    keys({key_char('n'), K_ENTER}); // no: the command ends before anything is written
    at_this_point([this, too_long] { EXPECT_EQ(read_file(root / "MVRead.Msg"), too_long); });
    keys({key_char('E')});
    at_this_point([] { EXPECT_TRUE(screen_has("Overwrite it?")) << "asked again"; });
    keys({key_char('y'), K_ENTER});
    editor_writes("Short now\r\n");
    keep_form();
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
    std::vector<StoredMessage> msgs = area("ALPHA");
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[1].text, "Short now\r" + TAIL);
}

TEST_F(EntryTest, AUtf8TextIsStoredInUtf8WithItsChrsLineAndExportedSo)
{
    if (std::system("command -v zip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "zip is not installed";
    // Takes over from the C locale set in SetUp for the length of this test, so edit files are now
    // read as UTF-8.
    ScopedEnv utf8("LC_ALL", "C.UTF-8");
    add_numbered("ALPHA", 1);
    keys({K_ENTER, key_char('E')});
    type("All");
    keys({K_ENTER, K_ENTER});
    // Typed keys are in code page 437 even in a UTF-8 locale: 0x81 is ü and 0xE1 is ß. The literal
    // is split because the e would be read as another hex digit of the escape before it.
    type("Gr\x81\xE1" "e");
    editor_writes("Gr\xC3\xBC\xC3\x9F" "e, \xD0\xB6 \xD1\x8D\xD1\x82\xD0\xBE\n");
    keys({K_ENTER});
    at_this_point([] {
        EXPECT_EQ(row_trimmed(8), "Grüße, ж это");
        EXPECT_EQ(row_trimmed(6), "Subj: Grüße");
        EXPECT_EQ(row_trimmed(10), "--- MVRead v1.02ß");
    });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
    std::vector<StoredMessage> msgs = area("ALPHA");
    ASSERT_EQ(msgs.size(), 2u);
    // The letter э is D1 8D in UTF-8. Its second byte is the one that is dropped before a line end
    // in single-byte text, so here it must be taken as part of a letter.
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e, \xD0\xB6 \xD1\x8D\xD1\x82\xD0\xBE\r";
    const std::string tail = "\r--- MVRead v1.02\xC3\x9F\r * Origin: A test point (2:280/1.5)\r";
    EXPECT_EQ(msgs[1].kludges, "\x01" "CHRS: UTF-8 4");
    EXPECT_EQ(msgs[1].text, text + tail) << "the soft return byte of \"э\" stays; the tail is UTF-8 too";
    EXPECT_TRUE(valid_utf8(msgs[1].text));
    EXPECT_EQ(text_get(msgs[1].header.subject), "Gr\xC3\xBC\xC3\x9F" "e") << "the header in the text's set";
    std::string packet = exported_packet(root);
    // The stored CHRS line has no line end of its own; in the packet it follows the PID line and
    // ends in CR.
    EXPECT_NE(packet.find("\x01PID: MVMsg System\r\x01" "CHRS: UTF-8 4\r" + text + tail), std::string::npos) << packet;
}

// Runs the reader twice, once for each kind of editor, and compares what was stored and exported.
// Since code page 437 holds each of these letters, the UTF-8 file is converted, and neither
// message gets a CHRS line.
TEST_F(EntryTest, TextCodePage437HoldsIsStoredAsEverAndWithoutAChrsLine)
{
    if (std::system("command -v zip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "zip is not installed";
    // The same words from a UTF-8 editor and from a code page 437 one (the C locale).
    const struct {
        const char* locale;
        std::string file;
    } editors[] = {{"C.UTF-8", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x94\x80 \xC2\xBD\n"}, {"C", "Gr\x81\xE1" "e \xC4 \xAB\r\n"}};
    std::string records[2], packets[2];
    for (int i = 0; i < 2; ++i) {
        // A root of its own for each round, so both messages are written from the same starting
        // state.
        TempRoot point;
        ScopedEnv locale("LC_ALL", editors[i].locale);
        std::string cwd = fs::current_path();
        add_messages(point, "ALPHA", "ALPHA", {TestMessage{}});
        text_put(point.config.editorCommand, "tedit %s");
        point.save_config();
        // The reader works in the current folder. The old folder is set again right after the run,
        // before this round's root is destroyed.
        fs::current_path(point.path());
        write_file(point / "next.txt", editors[i].file);
        // Enter opens the area, E starts the message, three Enters keep the form's fields and Q
        // leaves. These go straight to the input queue, since this test starts the reader itself
        // instead of using run().
        input_push_key(K_ENTER);
        input_push_key(key_char('E'));
        for (PcKey k : {K_ENTER, K_ENTER, K_ENTER, key_char('Q')})
            input_push_key(k);
        MsgConfig cfg;
        ASSERT_EQ(msgcfg_load(cfg), 0);
        EXPECT_EQ(reader_run(cfg), 0);
        fs::current_path(cwd);
        std::vector<StoredMessage> msgs = read_area(point.area_path("ALPHA"));
        ASSERT_EQ(msgs.size(), 2u);
        EXPECT_EQ(msgs[1].kludges, "");
        EXPECT_EQ(msgs[1].text, "Gr\x81\xE1" "e \xC4 \xAB\r" + TAIL);
        std::string file = read_file(point.area_path("ALPHA"));
        // Skips the 256 bytes of the message header, which holds the time of writing and may
        // differ between the rounds.
        records[i] = file.substr(static_cast<std::size_t>(msgs[1].offset) + 256);
        std::string packet = exported_packet(point);
        // What stands before the PID line is left out of the comparison. If there is no such line,
        // the whole packet is kept, so a mismatch shows it in full.
        std::size_t from = packet.find("\x01PID");
        packets[i] = from == std::string::npos ? packet : packet.substr(from);
    }
    EXPECT_EQ(records[0], records[1]) << "the record's parts: byte for byte";
    EXPECT_EQ(packets[0], packets[1]) << "the packet's text: byte for byte";
}

// The mail is in CP866 and the editor works in UTF-8, so the text is converted twice: to UTF-8 for
// the quote, and back to CP866 for the reply, which keeps the character set of the message it
// answers.
TEST_F(EntryTest, AReplyToCp866MailQuotesReadablyAndStaysCp866)
{
    ScopedEnv utf8("LC_ALL", "C.UTF-8");
    TestMessage ivan;
    ivan.from = "Ivan Petrov";
    ivan.to = "John Doe";
    ivan.subject = "\x8F\xE0\xA8\xA2\xA5\xE2"; // "Привет"
    ivan.kludges = "\x01" "CHRS: CP866 2";
    ivan.text = "\x8D\xA5\xE2, \xE1\xAF\xA0\xE1\xA8\xA1\xAE\r"; // "Нет, спасибо"
    add("ALPHA", {ivan});
    keys({K_ENTER});
    at_this_point([] { EXPECT_EQ(row_trimmed(8), "Нет, спасибо"); });
    editor_writes("IP> Нет, спасибо\n\nХорошо.\n");
    keys({key_char('F')});
    keep_form();
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
    const std::string quote = editor_saw();
    EXPECT_TRUE(valid_utf8(quote)) << quote;
    EXPECT_NE(quote.find("IP> Нет, спасибо\r\n"), std::string::npos) << quote;
    std::vector<StoredMessage> msgs = area("ALPHA");
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[1].kludges, "\x01" "CHRS: CP866 2");
    EXPECT_EQ(text_get(msgs[1].header.subject), ivan.subject) << "a subject left as it was keeps its letters";
    EXPECT_EQ(text_get(msgs[1].header.toName), "Ivan Petrov");
    EXPECT_TRUE(msgs[1].text.starts_with("IP> \x8D\xA5\xE2, \xE1\xAF\xA0\xE1\xA8\xA1\xAE\r\r\x95\xAE\xE0\xAE\xE8\xAE.\r"))
        << msgs[1].text;
    // CP866 has no ß, so the mark after the version becomes a question mark, while the Cyrillic
    // letters go back to their single bytes.
    EXPECT_TRUE(msgs[1].text.ends_with("\r--- MVRead v1.02?\r * Origin: A test point (2:280/1.5)\r"))
        << "the tail in CP866, which has no sign for the mark";
}

TEST_F(EntryTest, LettersBeyondAsciiTypedIntoTheFormAreKept)
{
    add_numbered("ALPHA", 1);
    editor_writes("Hi\r\n");
    keys({K_ENTER, key_char('E')});
    // 0x81 is ü in code page 437. Only the first letter of each word is raised, and the ü inside
    // the word neither starts a new word nor gets lost.
    type("j\x81rgen m\x81ller");
    keys({K_ENTER});
    at_this_point([] { EXPECT_EQ(cols(5, 1, 21), "  To: Jürgen Müller  "); });
    keys({K_ENTER});
    // 0x9A is Ü. The literal is split because the b after it is a hex digit too.
    type("\x9A" "ber");
    keys({K_ENTER, key_char('Q')});
    EXPECT_EQ(run(), 0);
    std::vector<StoredMessage> msgs = area("ALPHA");
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(text_get(msgs[1].header.toName), "J\x81rgen M\x81ller");
    EXPECT_EQ(text_get(msgs[1].header.subject), "\x9A" "ber");
}

} // namespace
