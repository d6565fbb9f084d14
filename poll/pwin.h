// The poller's windows drawn straight into the screen memory: a framed window with a title, a
// bottom text and a shadow, opened over what lies below and closed by putting that back.
#pragma once

#include "platform/screen.h"

#include <cstdint>
#include <string_view>

inline constexpr std::uint8_t ATTR_NORMAL_GREY = 0x07; // light grey on black
inline constexpr std::uint8_t ATTR_VALUE = 0x0F;       // bright white on black
inline constexpr std::uint8_t ATTR_SHADOW = 0x08;
inline constexpr std::uint8_t ATTR_REVERSE = 0x70;     // black on light grey

// A window: 0-based screen cells, column first, sizes including the border.
struct PwDesc {
    int col = 0, row = 0, width = 0, height = 0;
    const char* title = nullptr;  // centred on the top edge
    const char* bottom = nullptr; // centred on the bottom edge
    bool shadow = true;           // attribute 8 two columns to the right and one row below
    std::uint8_t fill = 0x07;     // attribute of the border and the blank inside
};
struct PwWindow {
    const PwDesc* desc = nullptr;
    ScreenArea saved;
};

// Open and close
void pw_open(PwWindow& w, const PwDesc& d);
void pw_close(PwWindow& w);
// Blanks the inside.
void pw_clear(const PwWindow& w);

// Text, at positions counted from the window's top-left border cell
void pw_text(const PwWindow& w, int col, int row, std::string_view text, std::uint8_t attr);
// Writes the characters and keeps the cells' colours.
void pw_text_keep(const PwWindow& w, int col, int row, std::string_view text);

// Message box
// A centred box with the text and the button "Press <Enter>", until Enter or Esc.
void pw_message_box(std::string_view text, const char* title = nullptr);
