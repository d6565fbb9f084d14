// Mail in other character sets than code page 437, as MVRead shows and finds it: each message
// decoded by its CHRS line, frames and colours as for any message, double-width characters and
// combining marks within their columns, a search typed on the keyboard found in every set; and in a
// real terminal, mail tossed from a packet by MVToss, and UTF-8 keys typed into the header form.
#include "tests/reader/harness.h"
#include "tests/support/run.h"
#include "tests/support/tmux.h"
#include "tests/toss/pktbuild.h"

namespace {

// A received message whose control part is the given CHRS line (none when empty).
TestMessage in_set(const std::string& chrs, const std::string& subject, const std::string& text)
{
    TestMessage m;
    if (!chrs.empty())
        m.kludges = "\x01MSGID: 2:280/7 1\r\x01" "CHRS: " + chrs;
    m.subject = subject;
    m.text = text;
    return m;
}

// The same words in each set mail comes in, with what the screen must show.
struct SetCase {
    const char* chrs;
    const char* subject; // in the set, as stored
    const char* text;
    const char* shown;   // the first text row, UTF-8
    const char* subjectShown;
};
const SetCase SET_CASES[] = {
    {"UTF-8 4", "Gr\xC3\xBC\xC3\x9F" "e", "\xD1\x8D\xD1\x82\xD0\xBE \xE2\x82\xAC \xE2\x94\x80\r", "это € ─", "Grüße"},
    {"CP866 2", "\x8D\xA5\xE2", "\x8D\xA5\xE2 \xA4\xA0 \xC4\r", "Нет да ─", "Нет"},
    {"LATIN-1 2", "M\xFCller", "Gr\xFC\xDF" "e \xA9\r", "Grüße ©", "Müller"},
    {"CP850 2", "\x92r\xD8", "\x92r\x9B \xB8\r", "Ærø ©", "ÆrÏ"},
    {"", "\x9A" "ber", "Gr\x81\xE1" "e \xC4\xCD \x01\r", "Grüße ─═ ☺", "Über"},
};

TEST_F(ReaderTest, EachMessageIsShownInTheSetItsChrsLineNames)
{
    std::vector<TestMessage> msgs;
    for (const SetCase& c : SET_CASES)
        msgs.push_back(in_set(c.chrs, c.subject, c.text));
    add("MIXED", msgs);
    keys({K_ENTER});
    for (const SetCase& c : SET_CASES) {
        at_this_point([c] {
            EXPECT_EQ(row_trimmed(8), c.shown) << c.chrs;
            EXPECT_EQ(row_trimmed(6), std::string("Subj: ") + c.subjectShown) << c.chrs;
            std::string rule;
            for (int i = 0; i < 80; ++i)
                rule += "─";
            EXPECT_EQ(row(7), rule) << "the rule under the header";
            EXPECT_EQ(attr_span(8, 1, 80), 0x07) << c.chrs;
            EXPECT_EQ(attr_span(6, 7, 35), 0x0F) << c.chrs;
            EXPECT_EQ(attr_span(1, 1, 80), 0x70);
        });
        keys({K_RIGHT});
    }
    // The message list: each subject in its own set, the columns where plain rows have them.
    keys({K_CTRL_HOME, key_char('L')});
    at_this_point([] {
        for (int i = 0; i < static_cast<int>(std::size(SET_CASES)); ++i) {
            EXPECT_NE(row(2 + i).find(SET_CASES[i].subjectShown), std::string::npos) << row(2 + i);
            EXPECT_EQ(cols(2 + i, 8, 1), "│");
            EXPECT_EQ(cols(2 + i, 31, 1), "│");
            EXPECT_EQ(cols(2 + i, 54, 1), "│") << row(2 + i);
        }
    });
    keys({K_ESC, key_char('Q')});
    EXPECT_EQ(run(), 0);
}

TEST_F(ReaderTest, WideCharactersAndCombiningMarksKeepEveryColumn)
{
    // "日" takes two columns on a terminal and shows as one stand-in; the accent after "e" belongs to
    // it and takes none: the bars stay in columns 6 and 10 as in the plain line below them.
    add("WIDE", {in_set("UTF-8 4", "Wide", "a\xE6\x97\xA5" "bc|xyz|\re\xCC\x81" "fgh|xyz|\rabcd|xyz|\r" +
                                               std::string(100, 'w') + "\xD0\xB6\r")});
    keys({K_ENTER});
    at_this_point([] {
        EXPECT_EQ(row_trimmed(8), "a\uFFFD" "bc|xyz|");
        EXPECT_EQ(row_trimmed(9), "efgh|xyz|");
        EXPECT_EQ(row_trimmed(10), "abcd|xyz|");
        // 100 letters and a Cyrillic one: cut by characters, not bytes, and the letter whole.
        EXPECT_EQ(row_trimmed(11) + row_trimmed(12), std::string(100, 'w') + "ж");
        EXPECT_EQ(row_trimmed(11).find_first_not_of('w'), std::string::npos);
    });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
}

TEST_F(ReaderTest, ASearchTypedWithAnUmlautFindsItInEverySet)
{
    add("FIND", {in_set("", "One", "Nothing here\r"), in_set("LATIN-1 2", "Two", "Herr M\xFCller schreibt\r"),
                 in_set("CP866 2", "Three", "\x8D\xA5\xE2\r"), in_set("UTF-8 4", "Four", "Frau M\xC3\xBCller\r"),
                 in_set("", "Five", "Hans M\x81ller\r")});
    keys({K_ENTER, key_char('S')});
    type("M\x81ller"); // what a UTF-8 terminal's "Müller" gives: code page 437
    keys({K_ENTER});
    at_this_point([] {
        EXPECT_EQ(row_trimmed(6), "Subj: Two");
        EXPECT_EQ(row_trimmed(8), "Herr Müller schreibt");
        EXPECT_EQ(attr_span(8, 1, 20), 0x70) << "the line is highlighted";
    });
    keys({key_char(' ')});
    at_this_point([] {
        EXPECT_EQ(row_trimmed(6), "Subj: Four");
        EXPECT_EQ(attr_span(8, 1, 11), 0x70);
    });
    keys({key_char(' ')});
    at_this_point([] { EXPECT_EQ(row_trimmed(6), "Subj: Five"); });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
}

TEST_F(ReaderTest, MailTossedInEachSetShowsWholeInARealTerminal)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    // "Нет" begins with the byte 0x8D in CP866, "это" holds it in UTF-8: both must arrive whole.
    std::vector<PktMessage> msgs;
    for (const SetCase& c : SET_CASES) {
        PktMessage m;
        m.to = "JOHN DOE";
        m.subject = c.subject;
        m.text = (c.chrs[0] ? std::string("\x01" "CHRS: ") + c.chrs + "\r" : std::string()) + c.text;
        msgs.push_back(m);
    }
    write_file(root / "RCV/00000001.Pkt", pkt_bytes({2, 280, 7, 0}, msgs));
    RunResult toss = run_program(bin_path("MVToss"), root.path());
    ASSERT_EQ(toss.exitCode, 0) << toss.out << toss.err;
    std::vector<StoredMessage> stored = read_area(root.area_path("NETMAIL"));
    ASSERT_EQ(stored.size(), std::size(SET_CASES));
    EXPECT_EQ(stored[0].text, SET_CASES[0].text) << "UTF-8 keeps its 0x8D bytes";
    EXPECT_EQ(stored[1].text, SET_CASES[1].text) << "CP866 keeps its letter 0x8D";

    Tmux t("cd " + root.path() + " && exec env LANG=C.UTF-8 " + bin_path("MVRead"));
    t.wait_for("Message Area Selection");
    t.keys("Enter");
    std::string s = t.wait_for("Area: NETMAIL");
    for (std::size_t i = 0; i < std::size(SET_CASES); ++i) {
        if (i > 0) {
            t.keys("Right");
            s = t.wait_for(" Msg: " + std::to_string(i + 1));
        }
        EXPECT_EQ(screen_row(s, 8).substr(0, std::string(SET_CASES[i].shown).size()), SET_CASES[i].shown) << s;
        EXPECT_EQ(screen_row(s, 6), std::string("Subj: ") + SET_CASES[i].subjectShown) << s;
        EXPECT_NE(screen_row(s, 7).find("────────────────────"), std::string::npos) << s;
    }
    t.keys("q");
    EXPECT_TRUE(t.ended());
}

TEST_F(ReaderTest, KeysTypedAsUtf8ReachTheHeaderFormAsCodePage437)
{
    if (!Tmux::available())
        GTEST_SKIP() << "tmux is not installed";
    add("ALPHA", {TestMessage{}});
    text_put(root.config.editorCommand, "printf 'Hi\\r\\n' > %s");
    root.save_config();
    Tmux t("cd " + root.path() + " && exec env LANG=C.UTF-8 " + bin_path("MVRead"));
    t.wait_for("Message Area Selection");
    t.keys("Enter");
    t.wait_for("Area: ALPHA");
    t.keys("e");
    t.wait_for("Msg:");
    t.literal("jürgen müller");
    t.keys("Enter");
    std::string s = t.wait_for("Jürgen Müller");
    EXPECT_EQ(screen_row(s, 5).substr(0, 21), "  To: Jürgen Müller") << s;
    t.keys("Enter");
    t.literal("Grüße");
    t.keys("Enter");
    t.wait_for(" Msg: 2");
    t.keys("q");
    EXPECT_TRUE(t.ended());
    std::vector<StoredMessage> msgs = read_area(root.area_path("ALPHA"));
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(text_get(msgs[1].header.toName), "J\x81rgen M\x81ller");
    EXPECT_EQ(text_get(msgs[1].header.subject), "Gr\x81\xE1" "e");
    EXPECT_EQ(msgs[1].kludges, "") << "code page 437 text needs no CHRS line";
}

} // namespace
