// Character sets of mail: the FidoNet names of the CHRS line and the sets they stand for, the CHRS
// line found in a kludge part, conversions with their stand-ins, and the terminal's set by locale.
#include "common/charset.h"
#include "tests/support/scopedenv.h"

#include <gtest/gtest.h>

namespace {

TEST(Charset, FidoNetNamesMapOntoTheConvertersSets)
{
    const struct {
        const char* chrs;
        const char* name;
        const char* written; // the CHRS value a text stored in the set gets
        bool softReturnIsChar;
    } cases[] = {
        {"UTF-8 4", "UTF-8", "UTF-8 4", true},
        {"CP866 2", "CP866", "CP866 2", true},
        {"+7_FIDO", "CP866", "CP866 2", true},
        {"LATIN-1 2", "ISO-8859-1", "LATIN-1 2", false},
        {"CP850 2", "CP850", "CP850 2", false},
        {"  koi8-r 2", "KOI8-R", "KOI8-R 2", true},
        {"CP437 2", "CP437", "", false},
        {"IBMPC 2", "CP437", "", false},
        {"ASCII 1", "CP437", "", false},
        {"NO-SUCH-SET 2", "CP437", "", false},
        {"", "CP437", "", false},
    };
    for (const auto& c : cases) {
        // Case, leading blanks and a missing number do not matter: "  koi8-r 2" gives KOI8-R, and
        // "+7_FIDO" gives CP866, written back as "CP866 2". An unknown or empty name falls back to
        // CP437, which gets no CHRS value at all.
        Charset cs = cs_from_name(c.chrs);
        EXPECT_EQ(cs.name, c.name) << c.chrs;
        EXPECT_EQ(cs.chrs, c.written) << c.chrs;
        EXPECT_EQ(cs.softReturnIsChar, c.softReturnIsChar) << c.chrs;
    }
}

TEST(Charset, TheChrsLineIsFoundOnlyAtTheStartOfAControlLine)
{
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows:
    // "\x01CHRS" would begin with byte 0x1C. The line comes back with its control byte but without
    // the closing \r.
    EXPECT_EQ(cs_chrs_line("\x01MSGID: 2:5020/1 1\r\x01" "CHRS: CP866 2\r\x01PID: X"), "\x01" "CHRS: CP866 2");
    EXPECT_EQ(cs_of_kludge("\x01" "CHRS: UTF-8 4").name, "UTF-8");
    EXPECT_EQ(cs_of_kludge("\x01PID: \x01" "CHRS: UTF-8 4").name, "CP437") << "inside another line";
    EXPECT_EQ(cs_of_kludge("").name, "CP437");
    EXPECT_EQ(cs_kludge_line(cs_utf8()), "\x01" "CHRS: UTF-8 4");
    EXPECT_EQ(cs_kludge_line(cs_cp437()), "");
}

TEST(Charset, ConversionsMarkWhatTheTargetLacks)
{
    EXPECT_EQ(cs_to_utf8(cs_from_name("CP866"), "\x8D\xA5\xE2"), "Нет");
    EXPECT_EQ(cs_to_utf8(cs_from_name("LATIN-1"), "M\xFCller"), "Müller");
    EXPECT_EQ(cs_to_utf8(cs_cp437(), "\xC4\xE1\r\t"), "─ß\r\t") << "control bytes stay controls";
    EXPECT_EQ(cs_to_utf8(cs_utf8(), "a\xFF" "b"), "a\uFFFD" "b") << "a broken UTF-8 byte";

    std::string out;
    EXPECT_TRUE(cs_from_utf8(cs_cp437(), "Grüße ─", out));
    EXPECT_EQ(out, "Gr\x81\xE1" "e \xC4");
    // A false result still fills out, replacing what it held: "ж" takes two UTF-8 bytes but yields
    // one "?", and the "ü" after it becomes 0x81.
    EXPECT_FALSE(cs_from_utf8(cs_cp437(), "жü", out));
    EXPECT_EQ(out, "?\x81");
    EXPECT_TRUE(cs_convert(cs_cp437(), cs_from_name("CP866"), "Text", out));
    // Conversion goes by character, not by byte: 0xE1 is a letter in CP866 too, but a different
    // one from the ß it is in CP437.
    EXPECT_FALSE(cs_convert(cs_cp437(), cs_from_name("CP866"), "\xE1", out)) << "CP866 has no ß";
    EXPECT_EQ(out, "?");
}

TEST(Charset, TheTerminalsSetFollowsTheLocale)
{
    // LC_ALL outranks both of these in POSIX, so each block below decides the set by that one
    // variable.
    ScopedEnv lang("LANG", nullptr), ctype("LC_CTYPE", nullptr);
    {
        ScopedEnv all("LC_ALL", "C.UTF-8");
        EXPECT_EQ(cs_terminal().name, "UTF-8");
    }
    {
        ScopedEnv all("LC_ALL", "C");
        EXPECT_EQ(cs_terminal().name, "CP437") << "the C locale keeps edit files as they were";
    }
    {
        ScopedEnv all("LC_ALL", "xx_YY.UTF-8"); // not installed: its name still says UTF-8
        EXPECT_EQ(cs_terminal().name, "UTF-8");
    }
}

} // namespace
