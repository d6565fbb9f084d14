// Keyboard and mouse input of the text-mode programs: PC key codes, the decoder that turns the bytes
// a terminal sends into them, and the one input queue. Without a terminal (tests) keys come from a
// queue filled by the caller; with one (render.h) they are decoded from what the terminal sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// Key codes
// A key as the PC keyboard gives it: a character code, or a scan code for an extended key (the BIOS
// returns 0 then the scan code). MVRead makes an extended key scan + 128, the toolkit 0x0F00 + scan.
struct PcKey {
    std::uint8_t code = 0;
    bool extended = false;
    bool operator==(const PcKey&) const = default;
};
inline constexpr PcKey key_char(std::uint8_t c) { return {c, false}; }
inline constexpr PcKey key_ext(std::uint8_t scan) { return {scan, true}; }

// Scan codes of the extended keys the programs use.
inline constexpr std::uint8_t SCAN_SHIFT_TAB = 0x0F;
inline constexpr std::uint8_t SCAN_F1 = 0x3B; // F1..F10 are 0x3B..0x44
inline constexpr std::uint8_t SCAN_F2 = 0x3C;
inline constexpr std::uint8_t SCAN_F10 = 0x44;
inline constexpr std::uint8_t SCAN_HOME = 0x47;
inline constexpr std::uint8_t SCAN_UP = 0x48;
inline constexpr std::uint8_t SCAN_PGUP = 0x49;
inline constexpr std::uint8_t SCAN_LEFT = 0x4B;
inline constexpr std::uint8_t SCAN_RIGHT = 0x4D;
inline constexpr std::uint8_t SCAN_END = 0x4F;
inline constexpr std::uint8_t SCAN_DOWN = 0x50;
inline constexpr std::uint8_t SCAN_PGDN = 0x51;
inline constexpr std::uint8_t SCAN_INS = 0x52;
inline constexpr std::uint8_t SCAN_DEL = 0x53;
inline constexpr std::uint8_t SCAN_CTRL_LEFT = 0x73;
inline constexpr std::uint8_t SCAN_CTRL_RIGHT = 0x74;
inline constexpr std::uint8_t SCAN_CTRL_END = 0x75;
inline constexpr std::uint8_t SCAN_CTRL_PGDN = 0x76;
inline constexpr std::uint8_t SCAN_CTRL_HOME = 0x77;
inline constexpr std::uint8_t SCAN_CTRL_PGUP = 0x84;
inline constexpr std::uint8_t SCAN_CTRL_TAB = 0x94;

inline constexpr std::uint8_t KEY_BACKSPACE = 8;
inline constexpr std::uint8_t KEY_TAB = 9;
inline constexpr std::uint8_t KEY_ENTER = 13;
inline constexpr std::uint8_t KEY_ESC = 27;

// Events
// A mouse report in 0-based screen cells, with the buttons held at that moment.
struct MouseReport {
    int col = 0;
    int row = 0;
    bool left = false;
    bool right = false;
};
enum class InputKind : std::uint8_t { None, Key, Mouse };
struct InputEvent {
    InputKind kind = InputKind::None;
    PcKey key;
    MouseReport mouse;
};

// Decoding
// Decodes the first event in `buf`: keys from the xterm, rxvt, Linux console and terminfo sequences,
// UTF-8 characters as their code page 437 byte, and xterm mouse reports. Returns the bytes used (the
// event's kind is None for a sequence known to mean nothing here), or 0 when `buf` may be the start
// of a longer sequence and more bytes may follow (`more` true). Never reads past `len`.
std::size_t key_decode(const std::uint8_t* buf, std::size_t len, bool more, InputEvent& ev);
// Adds a sequence the terminal's description names for a key (the terminal layer calls this).
void key_add_sequence(std::string_view seq, PcKey key);

// Reading
// Thrown when a test's key queue runs dry while a program waits for a key.
struct InputExhausted : std::runtime_error {
    InputExhausted() : std::runtime_error("no more keys queued") {}
};
// Thrown when the terminal is gone (closed, hung up) and no key is left to take: the program ends
// the way the user ends it, keeping what a normal end keeps.
struct TerminalGone : std::runtime_error {
    TerminalGone() : std::runtime_error("the terminal is gone") {}
};
// The next key, waiting for one (mouse reports are passed over).
PcKey key_get();
// The next event, key or mouse, waiting for one.
InputEvent input_get();
// Whether a key is waiting, without taking it (true once the terminal is gone, so that a loop that
// stops for a key stops and the next read ends the program). A terminal is looked at no more than
// every few ms, so a program may ask this once per record of a long loop.
bool key_waiting();
// Whether an event (or a test's step) can be taken without waiting, after waiting up to `timeout_ms`
// for the terminal (true once it is gone). With no terminal and nothing queued it only sleeps.
bool input_wait(int timeout_ms);
// Reports mouse events from the terminal (off at start).
void input_mouse_enable(bool on);

// Queue (tests, and keys pushed by a program)
void input_push_key(PcKey key);
// Pushes each byte of a code page 437 text as a key.
void input_push_text(std::string_view text);
void input_push_mouse(const MouseReport& m);
// Runs `step` when the reader of the queue reaches it, before the keys queued after it: a test
// checks the screen at that point of the program's run.
void input_push_step(std::function<void()> step);
// Empties the queue.
void input_reset();

// Terminal
// The byte source of a terminal, set by the terminal layer while it is open.
inline constexpr int INPUT_GONE = -2;
struct InputSource {
    // The next byte within `timeout_ms` (-1: wait for ever), -1 when none came, or INPUT_GONE when
    // the terminal is gone.
    int (*read_byte)(int timeout_ms);
    // Called before waiting for a key, and now and then by key_waiting: brings the terminal up to date.
    void (*update)();
    void (*mouse)(bool on);
};
void input_set_source(const InputSource* source);
