// The key decoder against the bytes real terminals send (xterm, tmux, rxvt, the Linux console),
// mouse reports, cut-short and unknown sequences, random bytes; and the input queue's order.
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// One row of the decoding table: a label for failure messages, the bytes as the terminal sends
// them, and the key they must become.
struct Case {
    const char* name;
    std::string bytes;
    PcKey key;
};

// Makes a single key_decode call at the start of `s` and stores in `used` how many bytes it took.
// With `more` false no further bytes can come, so the decoder has to settle a cut-short sequence
// at once; with `more` true it may take nothing and wait.
InputEvent decode(const std::string& s, std::size_t* used = nullptr, bool more = false)
{
    InputEvent ev;
    std::size_t n = key_decode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), more, ev);
    if (used)
        *used = n;
    return ev;
}

TEST(KeyDecode, TerminalSequencesBecomePcKeys)
{
    // In the xterm forms the second parameter is the modifier, 2 for Shift and 5 for Ctrl, so
    // "1;5C" is Ctrl-Right while "1;2A" stays plain Up. UTF-8 text becomes the code page 437 byte
    // of the same character, as with e acute, C3 A9, which becomes 0x82.
    const Case cases[] = {
        {"xterm Up", "\x1b[A", key_ext(SCAN_UP)},
        {"application Up", "\x1bOA", key_ext(SCAN_UP)},
        {"Down", "\x1b[B", key_ext(SCAN_DOWN)},
        {"Shift-Up is Up", "\x1b[1;2A", key_ext(SCAN_UP)},
        {"xterm Ctrl-Right", "\x1b[1;5C", key_ext(SCAN_CTRL_RIGHT)},
        {"xterm Ctrl-Left", "\x1b[1;5D", key_ext(SCAN_CTRL_LEFT)},
        {"rxvt Ctrl-Right", "\x1bOc", key_ext(SCAN_CTRL_RIGHT)},
        {"rxvt Ctrl-Left", "\x1bOd", key_ext(SCAN_CTRL_LEFT)},
        {"xterm Ctrl-Home", "\x1b[1;5H", key_ext(SCAN_CTRL_HOME)},
        {"xterm Ctrl-End", "\x1b[1;5F", key_ext(SCAN_CTRL_END)},
        {"rxvt Ctrl-Home", "\x1b[7^", key_ext(SCAN_CTRL_HOME)},
        {"rxvt Ctrl-End", "\x1b[8^", key_ext(SCAN_CTRL_END)},
        {"Ctrl-Home with tilde", "\x1b[1;5~", key_ext(SCAN_CTRL_HOME)},
        {"xterm Home", "\x1b[H", key_ext(SCAN_HOME)},
        {"xterm End", "\x1b[F", key_ext(SCAN_END)},
        {"tmux Home", "\x1b[1~", key_ext(SCAN_HOME)},
        {"tmux End", "\x1b[4~", key_ext(SCAN_END)},
        {"rxvt Home", "\x1b[7~", key_ext(SCAN_HOME)},
        {"PgUp", "\x1b[5~", key_ext(SCAN_PGUP)},
        {"PgDn", "\x1b[6~", key_ext(SCAN_PGDN)},
        {"Ctrl-PgUp", "\x1b[5;5~", key_ext(SCAN_CTRL_PGUP)},
        {"Del", "\x1b[3~", key_ext(SCAN_DEL)},
        {"xterm F1", "\x1bOP", key_ext(SCAN_F1)},
        {"vt220 F1", "\x1b[11~", key_ext(SCAN_F1)},
        {"Linux console F1", "\x1b[[A", key_ext(SCAN_F1)},
        {"Linux console F5", "\x1b[[E", key_ext(0x3F)},
        {"F2", "\x1bOQ", key_ext(SCAN_F2)},
        {"F10", "\x1b[21~", key_ext(SCAN_F10)},
        {"Shift-Tab", "\x1b[Z", key_ext(SCAN_SHIFT_TAB)},
        {"Ctrl-Tab (modifyOtherKeys)", "\x1b[27;5;9~", key_ext(SCAN_CTRL_TAB)},
        {"keypad Enter", "\x1bOM", key_char(KEY_ENTER)},
        {"Backspace as DEL", "\x7f", key_char(KEY_BACKSPACE)},
        {"Backspace as ^H", "\x08", key_char(KEY_BACKSPACE)},
        {"Enter", "\r", key_char(KEY_ENTER)},
        {"Enter as LF", "\n", key_char(KEY_ENTER)},
        {"letter", "q", key_char('q')},
        {"e acute in UTF-8", "\xc3\xa9", key_char(0x82)},
        {"box line in UTF-8", "\xe2\x94\x82", key_char(0xB3)},
        {"sharp s", "\xc3\x9f", key_char(0xE1)},
    };
    for (const Case& c : cases) {
        std::size_t used = 0;
        InputEvent ev = decode(c.bytes, &used);
        EXPECT_EQ(ev.kind, InputKind::Key) << c.name;
        EXPECT_EQ(ev.key, c.key) << c.name << ": got " << int(ev.key.code) << (ev.key.extended ? " ext" : "");
        // The whole sequence must be taken. If only ESC and '[' of "\x1b[5~" were used up, the '5'
        // and '~' left over would come out as typed characters.
        EXPECT_EQ(used, c.bytes.size()) << c.name;
    }
}

TEST(KeyDecode, EscapeAloneSequencesCutShortAndUnknownOnes)
{
    std::size_t used = 0;
    // A lone ESC is Esc only once no more bytes can come.
    decode("\x1b", &used, true);
    // Zero bytes used means nothing was decided: the caller keeps the bytes and tries again when
    // more have arrived.
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(decode("\x1b", &used, false).key, key_char(KEY_ESC));
    EXPECT_EQ(used, 1u);
    decode("\x1b[1;5", &used, true);
    EXPECT_EQ(used, 0u) << "the start of a longer sequence waits";
    // These are the first two of the three bytes of the box line E2 94 82, so a cut UTF-8
    // character waits just as a cut escape sequence does.
    decode("\xe2\x94", &used, true);
    EXPECT_EQ(used, 0u);
    // Esc typed before a letter: Esc first, the letter next.
    EXPECT_EQ(decode("\x1by", &used).key, key_char(KEY_ESC));
    EXPECT_EQ(used, 1u);
    // Two keys in one read: the first only.
    EXPECT_EQ(decode("\x1b[A\x1b[B", &used).key, key_ext(SCAN_UP));
    EXPECT_EQ(used, 3u);
    // Known to mean nothing here: dropped whole.
    for (const std::string& s : {std::string("\x1b[99~"), std::string("\x1b[?1;2c"), std::string("\xe2\x82\xac")}) {
        // Each of these is complete and well formed but has no PC key; the last is the euro sign,
        // which code page 437 lacks. Taking the full length with kind None keeps their tails from
        // turning into keystrokes.
        EXPECT_EQ(decode(s, &used).kind, InputKind::None) << s;
        EXPECT_EQ(used, s.size()) << s;
    }
}

// SGR reports give column and row in decimal counted from 1, so 10;5 becomes column 9, row 4, and
// the final letter tells a press (M) from a release (m). The X10 form has three single bytes after
// "\x1b[M", each with 32 added: 32 + 80 is column 80, which becomes 79.
TEST(KeyDecode, MouseReportsInSgrAndX10Form)
{
    std::size_t used = 0;
    InputEvent ev = decode("\x1b[<0;10;5M", &used);
    ASSERT_EQ(ev.kind, InputKind::Mouse);
    EXPECT_EQ(used, 10u);
    EXPECT_EQ(ev.mouse.col, 9);
    EXPECT_EQ(ev.mouse.row, 4);
    EXPECT_TRUE(ev.mouse.left);
    ev = decode("\x1b[<0;10;5m");
    EXPECT_EQ(ev.kind, InputKind::Mouse);
    EXPECT_FALSE(ev.mouse.left) << "released";
    ev = decode("\x1b[<2;1;1M");
    EXPECT_TRUE(ev.mouse.right);
    // 64 has the same low bits as the left button's 0, so a decoder that looked at those bits
    // alone would report a click.
    EXPECT_FALSE(decode("\x1b[<64;3;3M").mouse.left) << "the wheel is no click";
    ev = decode(std::string("\x1b[M") + char(32) + char(32 + 80) + char(32 + 25), &used);
    EXPECT_EQ(used, 6u);
    EXPECT_EQ(ev.mouse.col, 79);
    EXPECT_EQ(ev.mouse.row, 24);
    EXPECT_TRUE(ev.mouse.left);
}

// Feeds buffers of 0 to 23 bytes to the decoder until they are used up. The seed is fixed, so a
// failing round comes back on the next run.
TEST(KeyDecode, RandomBytesAreConsumedWithoutReadingPastThem)
{
    std::mt19937 rng(7);
    const std::string alphabet = "\x1b[O;<M~^0123456789ABCDHFPQRSZabcdu\xc3\xe2\x94\x82";
    for (int round = 0; round < 3000; ++round) {
        std::size_t len = rng() % 24;
        // Exactly sized heap buffers, so a read past the end is caught by the sanitizer.
        std::vector<std::uint8_t> bytes(len);
        // Odd rounds draw from pieces of real sequences, which get deep into the parser; even
        // rounds use bytes of the full range, which seldom form a sequence.
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(round % 2 ? alphabet[rng() % alphabet.size()] : rng());
        std::size_t at = 0;
        while (at < len) {
            std::vector<std::uint8_t> rest(bytes.begin() + static_cast<long>(at), bytes.end());
            InputEvent ev;
            std::size_t used = key_decode(rest.data(), rest.size(), false, ev);
            // With `more` false the decoder must take at least one byte per call, or a loop like
            // this one would never end.
            ASSERT_GT(used, 0u);
            ASSERT_LE(used, rest.size());
            at += used;
        }
    }
}

// Keys, steps and mouse reports share one queue. key_waiting looks only as far as the next step,
// while key_get runs the steps it meets and skips mouse reports until it finds a key.
TEST(InputQueue, KeysAndStepsComeOutInOrderAndAnEmptyQueueThrows)
{
    // The queue outlives a single test, so whatever an earlier one left is cleared first.
    input_reset();
    std::vector<int> seen;
    input_push_key(key_char('a'));
    input_push_step([&] { seen.push_back(1); });
    input_push_mouse({.col = 1, .row = 2, .left = true, .right = false});
    input_push_key(key_ext(SCAN_UP));
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(key_get(), key_char('a'));
    EXPECT_FALSE(key_waiting()) << "a step comes first: the program has not reached the next key";
    EXPECT_EQ(key_get(), key_ext(SCAN_UP)) << "the step ran, the mouse report is passed over";
    // Exactly one entry: key_get ran the step once, and the key_waiting call before it did not run
    // it as well.
    EXPECT_EQ(seen, std::vector<int>{1});
    EXPECT_FALSE(key_waiting());
    // Nothing queued and no source set means no key can ever come, so the call throws instead of
    // waiting forever.
    EXPECT_THROW(key_get(), InputExhausted);
    // Pushed text is taken as PC character codes, one key per byte, without UTF-8 decoding: 0x82
    // comes out as 0x82.
    input_push_text("\x82z");
    EXPECT_EQ(key_get(), key_char(0x82));
    EXPECT_EQ(input_get().key, key_char('z'));
    input_reset();
}

} // namespace

namespace {

// A terminal stand-in: bytes typed, and a count of the screen updates asked of it.
struct FakeTerminal {
    std::string typed;
    int updates = 0;
};
// Global because the functions in InputSource are plain pointers and get no object to work on.
FakeTerminal g_term;

int fake_read(int)
{
    if (g_term.typed.empty())
        return -1;
    // Through unsigned char a typed 0xFF stays 255; as a signed char it would be -1, the value
    // that means nothing was typed.
    int b = static_cast<unsigned char>(g_term.typed.front());
    g_term.typed.erase(0, 1);
    return b;
}
void fake_update() { ++g_term.updates; }
constexpr InputSource FAKE_SOURCE = {.read_byte = fake_read, .update = fake_update, .mouse = nullptr};

} // namespace

// A program that looks for a key in every wait and leaves it there must still see its screen kept
// up to date: the look brings the terminal up to date while a typed key waits to be read.
TEST(InputQueue, TheScreenIsBroughtUpToDateWhileAKeyWaits)
{
    input_reset();
    // A fresh object, so the update count starts from 0 with one key typed.
    g_term = FakeTerminal{.typed = "a"};
    input_set_source(&FAKE_SOURCE);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(key_waiting());
    // The count is taken after the first look, so that only looks made while 'a' is already
    // waiting are measured.
    int seen = g_term.updates;
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_TRUE(key_waiting());
    }
    // The count is exact: each look, 25 ms after the one before, brings one update and no more,
    // though the key was there all along.
    EXPECT_EQ(g_term.updates, seen + 3);
    EXPECT_EQ(key_get(), key_char('a'));
    input_set_source(nullptr);
    input_reset();
}
