// Driving the toolkit headless: a clean screen, window list and input for each test, keys and clicks
// queued as a user would give them, checks run when the toolkit reaches them, and the screen memory
// read back cell by cell (screen coordinates, from 0).
#pragma once

#include "platform/keys.h"
#include "platform/screen.h"
#include "tui/tui.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class TuiTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        win_reset();
        input_tk_reset();
        input_reset();
        scr_reset();
    }

    // Queues toolkit key codes as typed keys.
    static void keys(std::initializer_list<int> codes)
    {
        for (int c : codes)
            input_push_key(c >= TK_EXTENDED ? key_ext(static_cast<std::uint8_t>(c & 0xFF))
                                            : key_char(static_cast<std::uint8_t>(c)));
    }
    static void type(const std::string& text) { input_push_text(text); }
    // A left click (press and release) on a screen cell.
    static void click(int col, int row)
    {
        input_push_mouse({.col = col, .row = row, .left = true, .right = false});
        input_push_mouse({.col = col, .row = row, .left = false, .right = false});
    }
    // Runs a check when the toolkit reads this point of the queue.
    static void at_this_point(std::function<void()> check) { input_push_step(std::move(check)); }

    // Screen text of `width` cells from a position, as code page 437 bytes.
    static std::string text(int col, int row, int width)
    {
        std::string s;
        for (int c = col; c < col + width; ++c)
            s.push_back(static_cast<char>(cell_char(scr_get(c, row))));
        return s;
    }
    static std::uint8_t attr(int col, int row) { return cell_attr(scr_get(col, row)); }
    // Every cell of the screen.
    static std::vector<Cell> snapshot()
    {
        std::vector<Cell> cells;
        for (int r = 0; r < SCREEN_ROWS; ++r)
            for (int c = 0; c < SCREEN_COLS; ++c)
                cells.push_back(scr_get(c, r));
        return cells;
    }
};
