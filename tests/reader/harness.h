// Driving MVRead in-process: a fresh point root as the current directory, keys and checks queued on
// the input queue, and the screen memory read back row by row (rows count from 1, as on the screen).
#pragma once

#include "platform/keys.h"
#include "platform/screen.h"
#include "reader/reader.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testroot.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

inline constexpr PcKey K_ENTER = key_char(KEY_ENTER);
inline constexpr PcKey K_ESC = key_char(KEY_ESC);
inline constexpr PcKey K_UP = key_ext(SCAN_UP);
inline constexpr PcKey K_DOWN = key_ext(SCAN_DOWN);
inline constexpr PcKey K_LEFT = key_ext(SCAN_LEFT);
inline constexpr PcKey K_RIGHT = key_ext(SCAN_RIGHT);
inline constexpr PcKey K_HOME = key_ext(SCAN_HOME);
inline constexpr PcKey K_END = key_ext(SCAN_END);
inline constexpr PcKey K_PGUP = key_ext(SCAN_PGUP);
inline constexpr PcKey K_PGDN = key_ext(SCAN_PGDN);
inline constexpr PcKey K_CTRL_HOME = key_ext(SCAN_CTRL_HOME);
inline constexpr PcKey K_CTRL_END = key_ext(SCAN_CTRL_END);
inline constexpr PcKey K_CTRL_LEFT = key_ext(SCAN_CTRL_LEFT);
inline constexpr PcKey K_CTRL_RIGHT = key_ext(SCAN_CTRL_RIGHT);
inline constexpr PcKey K_F1 = key_ext(SCAN_F1);

// A fixture message as the reader tests want it by default: tossed in (sent) from 2:280/7 to the
// point 2:280/1.5.
struct TestMessage : FixtureMessage {
    TestMessage()
    {
        orig = {2, 280, 7, 0};
        dest = {2, 280, 1, 5};
        flags = MSG_SENT;
    }
};

class ReaderTest : public ::testing::Test {
public:
    // Screen rows as UTF-8 text: whole, trimmed of trailing blanks, or a part (1-based columns).
    static std::string row(int r);
    static std::string row_trimmed(int r);
    static std::string cols(int r, int col, int width);
    static std::uint8_t attr(int r, int col);
    // The attribute of every cell of a column range, or 0xFF when they differ.
    static std::uint8_t attr_span(int r, int col, int width);
    // Whether any row holds the text.
    static bool screen_has(std::string_view text);
    static std::string screen_dump();

protected:
    TempRoot root;

    void SetUp() override;
    void TearDown() override;

    // Appends messages to an area (created with tag = name when new).
    void add(std::string_view area, const std::vector<TestMessage>& msgs);
    // An area of `n` messages numbered in their subjects ("Message 1" ...).
    void add_numbered(std::string_view area, int n);
    void set_last_read(std::string_view area, std::int16_t last_read);

    // Queues keys, a code page 437 text, or a check that runs when the reader reaches it.
    void keys(std::initializer_list<PcKey> ks);
    void type(std::string_view text);
    void at_this_point(std::function<void()> check);

    // Runs the reader with the configuration in the root until it quits; the queue must end in a quit.
    int run();

private:
    std::string oldCwd_;
};
