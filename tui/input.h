// Keyboard and mouse input of the toolkit: 16-bit key codes, the queue of keys a program pushes for
// itself, the idle hook that runs while no key comes, and the mouse target whose hit rule turns a
// click into a key.
#pragma once

#include <cstdint>
#include <functional>

// Key codes
// An ordinary key is its character code (code page 437); an extended key is 0x0F00 + its scan code.
inline constexpr int TK_BACKSPACE = 8;
inline constexpr int TK_TAB = 9;
inline constexpr int TK_ENTER = 13;
inline constexpr int TK_ESC = 27;
inline constexpr int TK_SPACE = 32;
inline constexpr int TK_EXTENDED = 0x0F00;
inline constexpr int TK_SHIFT_TAB = 0x0F0F;
inline constexpr int TK_F1 = 0x0F3B;
inline constexpr int TK_F2 = 0x0F3C;
inline constexpr int TK_F3 = 0x0F3D;
inline constexpr int TK_F10 = 0x0F44;
inline constexpr int TK_HOME = 0x0F47;
inline constexpr int TK_UP = 0x0F48;
inline constexpr int TK_PGUP = 0x0F49;
inline constexpr int TK_LEFT = 0x0F4B;
inline constexpr int TK_RIGHT = 0x0F4D;
inline constexpr int TK_END = 0x0F4F;
inline constexpr int TK_DOWN = 0x0F50;
inline constexpr int TK_PGDN = 0x0F51;
inline constexpr int TK_DEL = 0x0F53;
inline constexpr int TK_CTRL_TAB = 0x0F94; // also a mouse click on a form field
// Ends an array of exit keys.
inline constexpr int TK_END_OF_KEYS = -1;

// Keys
// A key as menus and dialogs compare it with hot keys: a-z made upper case, every other code as it is.
constexpr int key_upper(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }
// The next key: a key typed, else a key the mouse target makes of a click, else the oldest pushed
// key; while there is none, the idle hook runs every idle interval. Pushed keys come before keys
// typed after them, so a pushed Enter opens a menu item before the keys typed for what it opens.
int get_key();
// Whether get_key would return a key at once: a pushed key or a typed one is waiting (a mouse
// report is not a key). The poller's loops ask this between two looks at the modem.
bool key_ready();
// Queues a key for get_key (a queue of 100, the oldest lost when it overflows).
void push_key(int code);
// Pushes each character of a text.
void push_text(const char* text);
// Calls `hook` every `ms` milliseconds (50 at start) while get_key waits; null for none.
void set_idle_hook(void (*hook)(), int ms);

// Mouse
inline constexpr int MOUSE_NONE = 0;
inline constexpr int MOUSE_MENU = 1;
inline constexpr int MOUSE_FORM = 2;
inline constexpr int MOUSE_LIST = 3;
inline constexpr int MOUSE_DIALOG = 4;
// A hit rule: the key a left click at a screen cell stands for, or -1 when the click means nothing.
using MouseHit = std::function<int(int col, int row)>;
// Makes an object the mouse target (its kind and its hit rule); MOUSE_NONE with no rule clears it.
// Menus, forms, pick lists and dialogs set their own while they run.
void set_mouse_target(int kind, MouseHit hit);
int mouse_target_kind();

// Tests
// Empties the pushed keys, removes the idle hook and the mouse target.
void input_tk_reset();
