// MVRead driven in-process with keys over fixture areas: the area selection screen, opening and
// leaving areas, the message screen with its colours and highlights, the text window, the boxes,
// delete/recall and the bookmark. Rows and attributes are compared with what the reader must show.
#include "tests/reader/harness.h"

#include <cstdio>

namespace {

// Fills up with spaces to the width. The max keeps a longer string whole, where a plain resize
// would cut it.
std::string padded(std::string s, std::size_t width)
{
    s.resize(std::max(s.size(), width), ' ');
    return s;
}

// "%24.24s" of the local-time text, as the reader shows a stored time (TZ is UTC in the tests).
std::string time_text(std::int32_t t) { return disp_time_text(t).substr(0, 24); }

TEST_F(ReaderTest, AreasAreListedByNameWithTheBarOnTheFirstAndEscOpensIt)
{
    // Created out of order on purpose, so that the sorted list cannot come from the order of
    // creation.
    add_numbered("ZETA", 2);
    add_numbered("NETMAIL", 1);
    add_numbered("ALPHA", 3);
    // With message 1 of 3 read, the Not Read column must show 2. The other areas have nothing
    // read, so both their columns agree.
    set_last_read("ALPHA", 1);
    // No key has been queued yet, so this sees the first screen as it is drawn at the start.
    at_this_point([] {
        EXPECT_EQ(row(1), "            Area   │ Messages │ Not Read │          Updated                     ");
        EXPECT_EQ(attr_span(1, 1, 80), 0x70);
        EXPECT_EQ(cols(2, 1, 43), "             ALPHA │       3  │       2  │ ");
        EXPECT_EQ(cols(3, 1, 43), "           NETMAIL │       1  │       1  │ ");
        EXPECT_EQ(cols(4, 1, 43), "              ZETA │       2  │       2  │ ");
        EXPECT_EQ(row_trimmed(5), "");
        EXPECT_EQ(attr_span(2, 1, 80), 0x70) << "the bar is on ALPHA";
        EXPECT_EQ(attr_span(3, 1, 80), 0x07);
        EXPECT_EQ(row(25), "  MVRead v1.02 - Message Area Selection - <Enter> selects, <Esc> keeps current  ");
    });
    // Esc keeps the current area, which at the start is the first in the list, and opens it
    // without a choice having been made.
    keys({K_ESC});
    at_this_point([] {
        EXPECT_NE(row(1).find("Area: ALPHA     Messages: 3"), std::string::npos) << row(1);
        EXPECT_EQ(cols(2, 1, 12), " Msg: 1     ") << "opened at lastRead";
        EXPECT_EQ(cols(6, 1, 16), "Subj: Message 1 ");
    });
    keys({key_char('q')});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(row_trimmed(1), "") << "the screen is cleared at the end";
}

TEST_F(ReaderTest, SelectionBarScrollsPagesAndEndsTheList)
{
    for (int i = 1; i <= 30; ++i) {
        char name[8];
        // The leading zero makes the order by name the same as the order by number; otherwise A10
        // would come before A2.
        std::snprintf(name, sizeof name, "A%02d", i);
        add_numbered(name, 1);
    }
    // Rows 2 to 24 show 23 areas. The 23rd Down reaches A24, one more than fits, so the list has
    // to scroll by one.
    std::vector<PcKey> downs(23, K_DOWN);
    for (PcKey k : downs)
        input_push_key(k);
    at_this_point([] {
        EXPECT_EQ(cols(2, 1, 18), "               A02") << "the list scrolled up by one";
        EXPECT_EQ(cols(24, 1, 18), "               A24");
        EXPECT_EQ(attr_span(24, 1, 80), 0x70);
    });
    keys({K_HOME});
    at_this_point([] {
        EXPECT_EQ(cols(2, 1, 18), "               A01");
        EXPECT_EQ(attr_span(2, 1, 80), 0x70);
    });
    keys({K_PGDN}); // 0 + 44 is not below 30: as End
    at_this_point([] {
        // A30 is on the last of 23 rows, so the first shows 30 - 22 = 8.
        EXPECT_EQ(cols(2, 1, 18), "               A08");
        EXPECT_EQ(cols(24, 1, 18), "               A30");
        EXPECT_EQ(attr_span(24, 1, 80), 0x70);
    });
    // Up moves the bar from A30 to A29 without scrolling. Opening A29 makes it the current area
    // for the next step.
    keys({K_UP, K_ENTER});
    at_this_point([] { EXPECT_NE(row(1).find("Area: A29"), std::string::npos) << row(1); });
    keys({key_char('A')});
    at_this_point([] {
        EXPECT_EQ(cols(2, 1, 18), "               A29") << "A starts the list at the current area";
        EXPECT_EQ(attr_span(2, 1, 80), 0x70);
    });
    // Esc leaves the list for the current area, and Q then quits from the message screen.
    keys({K_ESC, key_char('Q')});
    EXPECT_EQ(run(), 0);
}

TEST_F(ReaderTest, AnEmptyAreaShowsTheNoticeAndIgnoresTheMessageKeys)
{
    add("EMPTY", {});
    keys({K_ENTER});
    // Kept in a variable because the same screen is expected twice, before and after the keys that
    // must do nothing.
    auto notice_shown = [] {
        EXPECT_EQ(row_trimmed(9), "No messages in this area...");
        EXPECT_EQ(attr_span(9, 1, 27), 0x8F);
        EXPECT_EQ(cols(2, 1, 12), " Msg:       ");
    };
    at_this_point(notice_shown);
    // Moving, deleting, listing, the control box and the bookmark jump all need a current message,
    // and here there is none.
    keys({K_RIGHT, K_LEFT, K_END, K_PGDN, K_CTRL_RIGHT, K_CTRL_END, K_CTRL_HOME, key_char('D'), key_char('L'),
          key_char('N'), key_char(',')});
    at_this_point(notice_shown);
    // P is different: it still answers with its box, as a scan that found nothing.
    keys({key_char('P')});
    at_this_point([] { EXPECT_TRUE(screen_has("No personal messages found after this message.")); });
    keys({K_ESC, key_char('Q')});
    EXPECT_EQ(run(), 0);
    // Leaving an area without messages must not store a message number.
    EXPECT_EQ(read_area_header(root.area_path("EMPTY")).lastRead, 0);
}

TEST_F(ReaderTest, TheMessageScreenShowsEveryHeaderRow)
{
    TestMessage m;
    m.from = "Jane Smith";
    m.to = "Bob Brown";
    m.subject = "Meeting";
    // Zone, net, node and point, shown as 2:280/7.3 on the From row.
    m.orig[0] = 2, m.orig[1] = 280, m.orig[2] = 7, m.orig[3] = 3;
    // The two links stand on either side of the arrow on row 2: 12 on the left is the message
    // replied to, 345 on the right the next reply.
    m.replyTo = 12;
    m.nextReply = 345;
    m.flags = MSG_SENT | MSG_DELETED;
    // The same message goes into both areas, so a difference on the To row can come only from the
    // kind of area.
    add("NETMAIL", {m});
    add("ALPHA", {m});
    keys({K_ENTER}); // ALPHA
    at_this_point([m] {
        EXPECT_EQ(row(1).substr(0, 14), "  MVRead v1.02");
        EXPECT_EQ(row_trimmed(1), "  MVRead v1.02                                 Area: ALPHA     Messages: 1");
        EXPECT_EQ(attr_span(1, 1, 80), 0x70);
        EXPECT_EQ(row_trimmed(2), " Msg: 1          12 <-> 345      Deleted: Yes    Sent: Yes");
        EXPECT_EQ(attr_span(2, 7, 5), 0x0F);
        EXPECT_EQ(attr(2, 2), 0x07);
        EXPECT_EQ(row_trimmed(3), "Date: " + time_text(m.written));
        // The name fills 35 columns from column 7, then a space follows, so the address starts at
        // column 43.
        EXPECT_EQ(row_trimmed(4), "From: " + padded("Jane Smith", 35) + " 2:280/7.3");
        EXPECT_EQ(row_trimmed(5), "  To: Bob Brown") << "an echo area shows no destination";
        EXPECT_EQ(row_trimmed(6), "Subj: Meeting");
        // The line character takes several bytes in UTF-8, so the rule is put together from 80
        // strings and not from a repeated char.
        std::string rule;
        for (int i = 0; i < 80; ++i)
            rule += "─";
        EXPECT_EQ(row(7), rule);
        EXPECT_EQ(row_trimmed(8), "Text");
    });
    // The list opens with ALPHA, the current area, at the top, so one Down reaches NETMAIL.
    keys({key_char('A'), K_DOWN, K_ENTER}); // NETMAIL
    at_this_point([] { EXPECT_EQ(row_trimmed(5), "  To: " + padded("Bob Brown", 35) + " 2:280/1.5"); });
    keys({key_char('X')});
    EXPECT_EQ(run(), 0);
}

TEST_F(ReaderTest, TextIsWrappedAtTheLastSpaceAndTabsAreExpanded)
{
    std::string paragraph;
    // Each word is seven characters with its space, so eleven words fill 77, the last of them a
    // space at index 76. The twelfth would run past the 79 columns of a line, so the break comes
    // at that space.
    for (int i = 1; paragraph.size() < 150; ++i) {
        char word[16];
        std::snprintf(word, sizeof word, "w%05d ", i);
        paragraph += word;
    }
    // Cuts the last word to "w00". The text then ends in a letter, not in a space that row_trimmed
    // would remove, and the 73 characters after the break fit on the second row.
    paragraph.resize(150);
    TestMessage m;
    m.text = paragraph + "\rabc\tdefg\r\tx\rend";
    add("ALPHA", {m});
    keys({K_ENTER});
    at_this_point([paragraph] {
        EXPECT_EQ(row_trimmed(8), paragraph.substr(0, 76)) << "cut at the space before w00012";
        EXPECT_EQ(row_trimmed(9), paragraph.substr(77)) << "the space at the wrap point is dropped";
        EXPECT_EQ(row_trimmed(10), "abc      defg") << "a tab after three letters is 6 spaces";
        EXPECT_EQ(row_trimmed(11), "         x") << "a tab at the start is 9 spaces";
        EXPECT_EQ(row_trimmed(12), "end");
        EXPECT_EQ(row_trimmed(13), "");
    });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
}

TEST_F(ReaderTest, TheUsersNameIsHighlightedByPrefixAndRingsTheBellForFromAndTo)
{
    root.config.configFlags = CFG_BEEP_MESSAGES;
    // The full name of ten characters is the prefix to match. The first message matches with it
    // exactly and with a longer name, the second differs in one letter and is too short.
    text_put(root.config.yourName, "John Smith");
    root.save_config();
    TestMessage mine;
    mine.from = "JOHN SMITH";
    mine.to = "john smithers";
    TestMessage other;
    other.from = "John Smyth";
    other.to = "JOHN";
    add("ALPHA", {mine, other});
    unsigned bells = 0;
    keys({K_ENTER});
    at_this_point([&] {
        EXPECT_EQ(attr_span(4, 7, 35), 0x70);
        EXPECT_EQ(attr_span(5, 7, 35), 0x70) << "JOHN SMITHERS begins with the name";
        EXPECT_EQ(attr(4, 43), 0x70) << "the address is part of the highlighted text";
        EXPECT_EQ(scr_bells(), 2u) << "from and to the user: the bell twice";
        // The bell count runs on through the session, so the second message is compared with this
        // value and not with zero.
        bells = scr_bells();
    });
    keys({K_RIGHT});
    at_this_point([&] {
        EXPECT_EQ(attr_span(4, 7, 35), 0x0F);
        EXPECT_EQ(attr_span(5, 7, 35), 0x0F) << "JOHN is shorter than the name";
        EXPECT_EQ(scr_bells(), bells);
    });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
}

TEST_F(ReaderTest, LinesAreColouredBySearchStringQuotesTearAndOrigin)
{
    TestMessage m;
    m.subject = "Modems for sale";
    // Rows 8 to 15 in order: a quote with the word, a plain line, a line with the word, a quote, a
    // tear line, an origin line, and two quotes that differ by one space. The lengths checked
    // below are those of these lines.
    m.text = " JD> my MODEM is slow\rno match here\rthe modem line\r JD> quoted\r--- tear\r * Origin: x (2:280/7)\r"
             "     > five spaces then a quote\r      > too far in";
    add("ALPHA", {m});
    keys({K_ENTER});
    at_this_point([] {
        // Looks at the colours before a search string exists, so the later check can show that the
        // string takes precedence over the quote colour.
        EXPECT_EQ(attr_span(8, 1, 21), 0x0F) << "a quote without a search string";
        EXPECT_EQ(attr_span(9, 1, 13), 0x07);
    });
    // The area holds one message, so this succeeds only because a new search begins with the
    // current message, unlike Space, which goes on after it.
    keys({key_char('S')});
    type("modem");
    keys({K_ENTER});
    at_this_point([] {
        // "Modems" begins with the string: a part of a word is enough, and the whole field is
        // coloured.
        EXPECT_EQ(attr_span(6, 7, 15), 0x70) << "the subject holds the search string";
        EXPECT_EQ(attr_span(8, 1, 21), 0x70) << "a quoted line with the search string";
        EXPECT_EQ(attr_span(9, 1, 13), 0x07);
        EXPECT_EQ(attr_span(10, 1, 14), 0x70);
        EXPECT_EQ(attr_span(11, 1, 11), 0x0F);
        EXPECT_EQ(attr_span(12, 1, 8), 0x0F);
        // The '>' is the fourth character in " JD>" and the sixth on row 14. Row 13 is the origin
        // line, which is recognised although a space comes before its star.
        EXPECT_EQ(attr_span(13, 1, 22), 0x0F);
        EXPECT_EQ(attr_span(14, 1, 31), 0x07) << "'>' as the sixth character is not a quote";
        EXPECT_EQ(attr_span(15, 1, 16), 0x07);
    });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
}

TEST_F(ReaderTest, TextWindowKeysScrollWithinTheMessage)
{
    // The lines are numbered from 0, so the number on row 8 is also the count of lines scrolled
    // off above the window.
    auto lines = [](int n) {
        std::string t;
        for (int i = 0; i < n; ++i)
            t += (i ? "\rLine " : "Line ") + std::to_string(i);
        return t;
    };
    TestMessage longer, shorter;
    longer.text = lines(40);
    // Exactly the 18 lines that rows 8 to 25 hold, the longest text that must not scroll.
    shorter.text = lines(18);
    add("ALPHA", {longer, shorter});
    keys({K_ENTER, K_END});
    at_this_point([] {
        // The last page starts at 40 - 18 = 22.
        EXPECT_EQ(row_trimmed(8), "Line 22") << "End on 40 lines";
        EXPECT_EQ(row_trimmed(25), "Line 39");
    });
    // Down at the end must do nothing. Had it moved on to 23, the Up would give 22 and not 21.
    keys({K_DOWN, K_UP});
    at_this_point([] {
        EXPECT_EQ(row_trimmed(8), "Line 21");
        EXPECT_EQ(row_trimmed(25), "Line 38");
    });
    // A page is the full 18 lines, with no line repeated.
    keys({K_HOME, K_PGDN});
    at_this_point([] { EXPECT_EQ(row_trimmed(8), "Line 18"); });
    // Another 18 would give 36, so the position is held at 22.
    keys({K_PGDN});
    at_this_point([] { EXPECT_EQ(row_trimmed(8), "Line 22") << "PgDn stops at the last page"; });
    // From 22 to 4, then to 0, where the third press must stay and not go negative.
    keys({K_PGUP, K_PGUP, K_PGUP});
    at_this_point([] { EXPECT_EQ(row_trimmed(8), "Line 0"); });
    keys({K_RIGHT, K_DOWN, K_END});
    at_this_point([] {
        EXPECT_EQ(row_trimmed(8), "Line 0") << "18 lines do not scroll";
        EXPECT_EQ(row_trimmed(25), "Line 17");
    });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
}

TEST_F(ReaderTest, NavigationFollowsNumbersThreadsAndTheBookmark)
{
    std::vector<TestMessage> msgs(5);
    for (int i = 0; i < 5; ++i)
        msgs[static_cast<std::size_t>(i)].subject = "Message " + std::to_string(i + 1);
    // The thread is linked in both directions, 2 forward to 4 and 4 back to 2, and skips 3, so
    // following it cannot be taken for a step to the next message.
    msgs[1].nextReply = 4;
    msgs[3].replyTo = 2;
    add("ALPHA", msgs);
    set_last_read("ALPHA", 2);
    auto on = [](int n) {
        return [n] { EXPECT_EQ(row_trimmed(6), "Subj: Message " + std::to_string(n)); };
    };
    keys({K_ENTER});
    at_this_point(on(2));
    keys({K_CTRL_RIGHT});
    at_this_point(on(4));
    keys({K_CTRL_RIGHT}); // no nextReply
    at_this_point(on(4));
    keys({K_CTRL_LEFT});
    at_this_point(on(2));
    // Right and Enter on the last message must leave the reader on 5.
    keys({K_CTRL_END, K_RIGHT, K_ENTER});
    at_this_point(on(5));
    // The same at the other end: Left on message 1 stays there.
    keys({K_CTRL_HOME, K_LEFT});
    at_this_point(on(1));
    // Two steps lead from 1 to 3, where the bookmark is set. Going to the end first makes sure
    // that the comma really moves back.
    keys({K_RIGHT, K_RIGHT, key_char('.'), K_CTRL_END, key_char(',')});
    at_this_point(on(3));
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
}

TEST_F(ReaderTest, QuittingSavesTheMessageTheUserWasOn)
{
    add_numbered("ALPHA", 5);
    // Read before the run, to compare the update time with afterwards.
    AreaHeader before = read_area_header(root.area_path("ALPHA"));
    keys({K_ENTER, K_RIGHT, K_RIGHT, K_ESC});
    at_this_point([] { EXPECT_TRUE(screen_has("Quit (y/N)?")); });
    // After the refusal the reader goes on from 3, so Right and Left must come back to 3. The
    // second Esc is answered with yes, and that ends the run.
    keys({key_char('n'), K_ENTER, K_RIGHT, K_LEFT, K_ESC, key_char('y'), K_ENTER});
    EXPECT_EQ(run(), 0);
    AreaHeader after = read_area_header(root.area_path("ALPHA"));
    EXPECT_EQ(after.lastRead, 3);
    // The header is written again on leaving, and the count and the tag must come through
    // unchanged.
    EXPECT_EQ(after.messageCount, 5);
    // Equal is allowed, since the run can be over before the clock has moved on.
    EXPECT_GE(after.updated, before.updated);
    EXPECT_EQ(std::string(after.areaTag), "ALPHA");
}

TEST_F(ReaderTest, DeleteTwiceRestoresTheFlagsAndRewritesOnlyTheHeader)
{
    TestMessage m;
    m.flags = MSG_SENT;
    // Two equal messages: the first shows that toggling the second does not touch its neighbour.
    add("ALPHA", {m, m});
    std::string area_before = read_file(root.area_path("ALPHA"));
    std::string index_before = read_file(root / "MAIL/ALPHA.To");
    keys({K_ENTER, K_RIGHT, key_char('d')});
    // Reads the file while the reader is still running, so the flag must be on disk right after
    // the key and not just at quitting.
    at_this_point([&] {
        EXPECT_EQ(cols(2, 34, 13), "Deleted: Yes ");
        EXPECT_EQ(attr_span(2, 43, 3), 0x0F);
        std::vector<StoredMessage> msgs = read_area(root.area_path("ALPHA"));
        ASSERT_EQ(msgs.size(), 2u);
        EXPECT_EQ(msgs[0].header.msgFlags, MSG_SENT);
        EXPECT_EQ(msgs[1].header.msgFlags, MSG_SENT | MSG_DELETED);
    });
    keys({key_char('D')});
    at_this_point([&] {
        EXPECT_EQ(cols(2, 34, 13), "Deleted: No  ");
        // Compared before Q is pressed, because quitting writes the last read message into this
        // same file and the bytes would differ.
        std::string now = read_file(root.area_path("ALPHA"));
        EXPECT_EQ(now, area_before) << "the same bytes as before both toggles";
    });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
    // The index is compared after the end, so this covers both toggles and the quitting.
    EXPECT_EQ(read_file(root / "MAIL/ALPHA.To"), index_before);
}

TEST_F(ReaderTest, HelpBoxCoversTheLowerScreenUntilEsc)
{
    add_numbered("ALPHA", 1);
    std::string before;
    keys({K_ENTER});
    // Taken with the message on the screen and no box open; closing the box has to bring back
    // exactly this.
    at_this_point([&] { before = screen_dump(); });
    keys({K_F1});
    at_this_point([] {
        EXPECT_EQ(row(7), "╔" + [] {
            std::string s;
            // Columns 2 to 79 lie between the corners, and the T-piece at 39 is where the divider
            // of the two columns meets the frame.
            for (int c = 2; c <= 79; ++c)
                s += c == 39 ? "╤" : "═";
            return s;
        }() + "╗");
        EXPECT_TRUE(row(8).starts_with("║ <F1> ....... Help                   │ <E> ... Enter New Message   "));
        EXPECT_TRUE(row(8).ends_with("   ║"));
        EXPECT_TRUE(row(16).starts_with("║ <Ctrl-Right> Next Thread            │ <B> ... Display SEEN-BY: & PATH Data"));
        // substr counts bytes and each line character has three in UTF-8, so 3 * 39 covers 39
        // columns: the left edge, 37 dashes and the divider.
        EXPECT_EQ(row_trimmed(23).substr(0, 3 * 39), [] {
            std::string s = "╟";
            for (int i = 0; i < 37; ++i)
                s += "─";
            return s + "┤";
        }());
        EXPECT_NE(row(23).find("┤ <.> ... Set BookMark"), std::string::npos);
        EXPECT_NE(row(24).find("║ Press <Esc>...                      │ <,> ... Goto BookMark"), std::string::npos);
        EXPECT_NE(row(25).find("╧"), std::string::npos);
        EXPECT_EQ(attr_span(15, 1, 80), 0x70);
    });
    // If Q got through the box, the reader would quit and the next check would find no help on the
    // screen.
    keys({K_ENTER, key_char('Q')}); // only Esc closes it
    at_this_point([] { EXPECT_TRUE(screen_has("<F1> ....... Help")); });
    keys({K_ESC});
    at_this_point([&] { EXPECT_EQ(screen_dump(), before); });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
}

TEST_F(ReaderTest, ControlAndSeenByBoxesShowNineLinesAndScroll)
{
    TestMessage m;
    // Twelve lines, three more than the box can show. The last has no return after it, so no empty
    // thirteenth line follows. The hex escape ends at the K, which is not a hex digit.
    for (int i = 1; i <= 12; ++i)
        m.kludges += "\x01KLUDGE" + std::to_string(i) + (i < 12 ? "\r" : "");
    m.seenBy = "SEEN-BY: 280/1 7\r\x01PATH: 280/1";
    add("ALPHA", {m});
    std::string before;
    keys({K_ENTER});
    at_this_point([&] { before = screen_dump(); });
    keys({key_char('N')});
    at_this_point([] {
        EXPECT_EQ(row(10).substr(0, 3), "╔");
        // The seven letters and 71 spaces fill the 78 columns between the two borders.
        EXPECT_EQ(row_trimmed(11), "║KLUDGE1" + std::string(71, ' ') + "║") << "without its 0x01";
        EXPECT_EQ(cols(19, 2, 7), "KLUDGE9");
        EXPECT_EQ(row(20).substr(0, 3), "╚");
        EXPECT_EQ(attr_span(15, 1, 80), 0x70);
    });
    // Up at the top does nothing. Of the five Downs just 12 - 9 = 3 can scroll, so the first line
    // shown is number 4.
    keys({K_UP, K_DOWN, K_DOWN, K_DOWN, K_DOWN, K_DOWN});
    at_this_point([] {
        EXPECT_EQ(cols(11, 2, 7), "KLUDGE4");
        EXPECT_EQ(cols(19, 2, 8), "KLUDGE12") << "Down stops with the last line on the last inner row";
        EXPECT_EQ(row(20).substr(0, 3), "╚") << "the border stays";
    });
    // One step back from 4 gives 3 at once, so the surplus Downs were not counted.
    keys({K_UP});
    at_this_point([] { EXPECT_EQ(cols(11, 2, 8), "KLUDGE3 "); });
    keys({K_ESC});
    at_this_point([&] { EXPECT_EQ(screen_dump(), before); });
    // The same kind of box with fewer lines than it has rows: the two lines come first, and the
    // row after them is blank.
    keys({key_char('B')});
    at_this_point([] {
        EXPECT_EQ(cols(11, 2, 16), "SEEN-BY: 280/1 7");
        EXPECT_EQ(cols(12, 2, 12), "PATH: 280/1 ");
        EXPECT_EQ(cols(13, 2, 5), "     ");
    });
    keys({K_ESC, key_char('Q')});
    EXPECT_EQ(run(), 0);
}

// The splitter and the tab expansion on their own, against the cases they must keep apart.
TEST(ReaderLines, PartsSplitAtReturnsAndLongRunsBreakWithoutLosingText)
{
    struct Case {
        std::string part; // with its NUL
        std::vector<std::string> lines;
    };
    // Has no space to break at, so the splitter must cut at 79 columns and carry the remaining 21
    // over without loss.
    const std::string x100(100, 'x');
    // A return at the end leaves an empty last line, while a part with nothing but its NUL gives
    // no lines. In the last case the length 5 is passed because the string would otherwise end at
    // the inner NUL, and "cd" behind that NUL must not appear.
    const Case cases[] = {
        {std::string("Hello\rWorld") + '\0', {"Hello", "World"}},
        {std::string("Hello\r") + '\0', {"Hello", ""}},
        {std::string(1, '\0'), {}},
        {x100 + '\0', {std::string(79, 'x'), std::string(21, 'x')}},
        {std::string("ab\0cd", 5) + '\0', {"ab"}},
    };
    for (const Case& c : cases) {
        std::vector<char> buf(c.part.begin(), c.part.end());
        // This extra NUL lies outside the length passed to disp_split.
        buf.push_back('\0');
        std::vector<TextLine> lines;
        disp_split(buf, 0, static_cast<std::uint32_t>(c.part.size()), lines);
        std::vector<std::string> got;
        // A line is kept as a start and a length within buf, not as text, so buf has to live as
        // long as the lines are used.
        for (const TextLine& l : lines)
            got.emplace_back(buf.data() + l.start, l.len);
        EXPECT_EQ(got, c.lines) << c.part.size();
    }
    // A part without a NUL inside its length (a damaged length) ends at its length.
    std::vector<char> buf = {'a', 'b', 'c', 'd'};
    std::vector<TextLine> lines;
    // Starts at index 1 with length 2, so the d behind it must stay out although nothing marks the
    // end.
    disp_split(buf, 1, 2, lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(std::string(buf.data() + lines[0].start, lines[0].len), "bc");
}

TEST(ReaderLines, TabsExpandToTheNextStopAndNeverPastEightyColumns)
{
    // A tab goes to the next multiple of 8 above the current column and one further: from 3 to 9,
    // from 0 to 9, from 8 to 17.
    EXPECT_EQ(disp_expand_tabs("abc\tdefg"), "abc      defg");
    EXPECT_EQ(disp_expand_tabs("\tx"), "         x");
    EXPECT_EQ(disp_expand_tabs("abcdefgh\ty"), "abcdefgh         y") << "a tab moves on by 2 to 9 columns";
    // From 75 the tab would lead to 81, so neither it nor the b is copied.
    EXPECT_EQ(disp_expand_tabs(std::string(75, 'a') + "\tb"), std::string(75, 'a')) << "a tab past 80 ends the copy";
    // From 70 the tab leads to 73, which leaves room for seven of the twenty letters.
    EXPECT_EQ(disp_expand_tabs(std::string(70, 'a') + "\t" + std::string(20, 'b')).size(), 80u);
}

TEST_F(ReaderTest, AreaNamesShowInUpperCaseAndALowerCaseNetmailIsNetmail)
{
    // The names are in mixed case on disk, while the list and the header line must show capitals.
    add_numbered("netmail", 1);
    add_numbered("Beta", 1);
    at_this_point([] {
        EXPECT_EQ(cols(2, 1, 20), "              BETA │");
        EXPECT_EQ(cols(3, 1, 20), "           NETMAIL │");
    });
    keys({K_DOWN, K_ENTER});
    at_this_point([] {
        EXPECT_NE(row(1).find("Area: NETMAIL"), std::string::npos) << row(1);
        // The area must be known as netmail whatever the case of its name, or this row would end
        // after ALL.
        EXPECT_EQ(row_trimmed(5), "  To: ALL                                 2:280/1.5") << "the destination is shown";
    });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read_area_header(root / "MAIL/netmail.Msg").lastRead, 1) << "the file keeps its name";
}

} // namespace
