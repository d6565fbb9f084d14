// Input: PC key codes decoded from terminal bytes, and the queue every text-mode program reads.
// Platform layer: knows terminals and PC keyboards, nothing of what a key means to a program. The
// decoder never reads past the bytes it is given; a sequence it does not know is dropped whole.
#include "platform/keys.h"

#include "platform/screen.h"

#include <array>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

namespace {

constexpr std::uint8_t ESC = 0x1B;

// Keys of the xterm "CSI n ~" form, by n.
struct TildeKey {
    int n;
    std::uint8_t scan;
    std::uint8_t ctrlScan; // with Ctrl held; 0: as without
};
constexpr TildeKey TILDE_KEYS[] = {
    {.n = 1, .scan = SCAN_HOME, .ctrlScan = SCAN_CTRL_HOME}, {.n = 2, .scan = SCAN_INS, .ctrlScan = 0x92},
    {.n = 3, .scan = SCAN_DEL, .ctrlScan = 0x93},            {.n = 4, .scan = SCAN_END, .ctrlScan = SCAN_CTRL_END},
    {.n = 5, .scan = SCAN_PGUP, .ctrlScan = SCAN_CTRL_PGUP}, {.n = 6, .scan = SCAN_PGDN, .ctrlScan = SCAN_CTRL_PGDN},
    {.n = 7, .scan = SCAN_HOME, .ctrlScan = SCAN_CTRL_HOME}, {.n = 8, .scan = SCAN_END, .ctrlScan = SCAN_CTRL_END},
    {.n = 11, .scan = 0x3B, .ctrlScan = 0},                  {.n = 12, .scan = 0x3C, .ctrlScan = 0},
    {.n = 13, .scan = 0x3D, .ctrlScan = 0},                  {.n = 14, .scan = 0x3E, .ctrlScan = 0},
    {.n = 15, .scan = 0x3F, .ctrlScan = 0},                  {.n = 17, .scan = 0x40, .ctrlScan = 0},
    {.n = 18, .scan = 0x41, .ctrlScan = 0},                  {.n = 19, .scan = 0x42, .ctrlScan = 0},
    {.n = 20, .scan = 0x43, .ctrlScan = 0},                  {.n = 21, .scan = 0x44, .ctrlScan = 0},
};

// Keys named by a final letter: "CSI [1;m] X" and "SS3 X".
struct LetterKey {
    char letter;
    std::uint8_t scan;
    std::uint8_t ctrlScan;
};
constexpr LetterKey LETTER_KEYS[] = {
    {.letter = 'A', .scan = SCAN_UP, .ctrlScan = 0x8D},
    {.letter = 'B', .scan = SCAN_DOWN, .ctrlScan = 0x91},
    {.letter = 'C', .scan = SCAN_RIGHT, .ctrlScan = SCAN_CTRL_RIGHT},
    {.letter = 'D', .scan = SCAN_LEFT, .ctrlScan = SCAN_CTRL_LEFT},
    {.letter = 'H', .scan = SCAN_HOME, .ctrlScan = SCAN_CTRL_HOME},
    {.letter = 'F', .scan = SCAN_END, .ctrlScan = SCAN_CTRL_END},
    {.letter = 'P', .scan = 0x3B, .ctrlScan = 0},
    {.letter = 'Q', .scan = 0x3C, .ctrlScan = 0},
    {.letter = 'R', .scan = 0x3D, .ctrlScan = 0},
    {.letter = 'S', .scan = 0x3E, .ctrlScan = 0},
    {.letter = 'Z', .scan = SCAN_SHIFT_TAB, .ctrlScan = 0},
    // rxvt sends Ctrl with the arrows as SS3 and a small letter.
    {.letter = 'a', .scan = 0x8D, .ctrlScan = 0},
    {.letter = 'b', .scan = 0x91, .ctrlScan = 0},
    {.letter = 'c', .scan = SCAN_CTRL_RIGHT, .ctrlScan = 0},
    {.letter = 'd', .scan = SCAN_CTRL_LEFT, .ctrlScan = 0},
};

struct QueueItem {
    InputEvent event;
    std::function<void()> step; // a test's check, run in place of an event
};

struct InputState {
    std::deque<QueueItem> queue;       // pushed keys and a test's steps
    std::deque<InputEvent> decoded;    // events decoded from the terminal, not taken yet
    std::string bytes;                 // terminal bytes not decoded yet
    const InputSource* source = nullptr;
    bool mouse = false;
    std::chrono::steady_clock::time_point lastLook{};
    std::vector<std::pair<std::string, PcKey>> terminfoKeys;
};
InputState input;

InputEvent key_event(PcKey k) { return {.kind = InputKind::Key, .key = k, .mouse = {}}; }

std::uint8_t with_ctrl(std::uint8_t scan, std::uint8_t ctrl_scan, int modifier)
{
    bool ctrl = modifier > 1 && ((modifier - 1) & 4);
    return ctrl && ctrl_scan ? ctrl_scan : scan;
}

// Reads a decimal parameter list "n;n;..." from p; returns the number of parameters (at most 4).
int read_params(std::string_view s, std::array<int, 4>& p)
{
    p.fill(0);
    int count = s.empty() ? 0 : 1;
    for (char c : s) {
        if (c == ';') {
            if (count == 4)
                break;
            ++count;
        } else if (c >= '0' && c <= '9') {
            int& v = p[static_cast<std::size_t>(count - 1)];
            v = v > 9999 ? v : v * 10 + (c - '0');
        }
    }
    return count;
}

// An xterm mouse report in SGR form, "CSI < b ; x ; y M|m" (params already read).
InputEvent mouse_event(int buttons, int x, int y, bool press)
{
    InputEvent ev;
    ev.kind = InputKind::Mouse;
    ev.mouse.col = x - 1;
    ev.mouse.row = y - 1;
    bool wheel = buttons & 64;
    ev.mouse.left = press && !wheel && (buttons & 3) == 0;
    ev.mouse.right = press && !wheel && (buttons & 3) == 2;
    return ev;
}

// "CSI params final": the parameters and final byte are decoded here.
InputEvent csi_event(char lead, std::string_view params, char final)
{
    std::array<int, 4> p{};
    int n = read_params(params, p);
    if (lead == '<') {
        if ((final == 'M' || final == 'm') && n == 3)
            return mouse_event(p[0], p[1], p[2], final == 'M');
        return {};
    }
    if (final == '~' || final == '^' || final == '$' || final == '@') {
        if (p[0] == 27 && n == 3) { // xterm's modifyOtherKeys: 27 ; modifier ; character
            if (p[2] == KEY_TAB && ((p[1] - 1) & 4))
                return key_event(key_ext(SCAN_CTRL_TAB));
            return p[2] > 0 && p[2] < 256 ? key_event(key_char(static_cast<std::uint8_t>(p[2]))) : InputEvent{};
        }
        int modifier = final == '^' || final == '@' ? 5 : n >= 2 ? p[1] : 1;
        for (const TildeKey& k : TILDE_KEYS)
            if (k.n == p[0])
                return key_event(key_ext(with_ctrl(k.scan, k.ctrlScan, modifier)));
        return {};
    }
    for (const LetterKey& k : LETTER_KEYS)
        if (k.letter == final && final >= 'A' && final <= 'Z')
            return key_event(key_ext(with_ctrl(k.scan, k.ctrlScan, n >= 2 ? p[1] : 1)));
    return {};
}

// UTF-8 character at buf: its length (0 when cut short), the code page 437 event or None.
std::size_t decode_utf8(const std::uint8_t* buf, std::size_t len, bool more, InputEvent& ev)
{
    std::uint8_t b = buf[0];
    std::size_t need = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    if (need == 1) { // a stray continuation byte
        ev = {};
        return 1;
    }
    if (len < need)
        return more ? 0 : len;
    std::string cp = cp437_from_utf8(std::string_view(reinterpret_cast<const char*>(buf), need));
    ev = cp.size() == 1 && cp[0] != '?' ? key_event(key_char(static_cast<std::uint8_t>(cp[0]))) : InputEvent{};
    return need;
}

// An event taken from the terminal's bytes into the decoded list; false when none is complete.
bool decode_one(bool more)
{
    while (!input.bytes.empty()) {
        InputEvent ev;
        auto* p = reinterpret_cast<const std::uint8_t*>(input.bytes.data());
        std::size_t used = key_decode(p, input.bytes.size(), more, ev);
        if (used == 0)
            return false;
        input.bytes.erase(0, used);
        if (ev.kind == InputKind::Key || (ev.kind == InputKind::Mouse && input.mouse)) {
            input.decoded.push_back(ev);
            return true;
        }
    }
    return false;
}

// Reads what the terminal has within `timeout_ms` and decodes it; a lone ESC waits a moment for the
// rest of its sequence.
void pull_terminal(int timeout_ms)
{
    int b = input.source->read_byte(timeout_ms);
    if (b < 0)
        return;
    input.bytes.push_back(static_cast<char>(b));
    for (int next; (next = input.source->read_byte(0)) >= 0;)
        input.bytes.push_back(static_cast<char>(next));
    while (!input.bytes.empty()) {
        if (decode_one(true))
            continue;
        if (input.bytes.empty())
            break;
        int more = input.source->read_byte(30);
        if (more >= 0)
            input.bytes.push_back(static_cast<char>(more));
        else
            decode_one(false);
    }
}

} // namespace

std::size_t key_decode(const std::uint8_t* buf, std::size_t len, bool more, InputEvent& ev)
{
    ev = {};
    if (len == 0)
        return 0;
    std::uint8_t b = buf[0];
    if (b != ESC) {
        if (b >= 0x80)
            return decode_utf8(buf, len, more, ev);
        ev = key_event(key_char(b == 0x7F ? KEY_BACKSPACE : b == '\n' ? KEY_ENTER : b));
        return 1;
    }
    // Sequences the terminal's own description names come first.
    std::string_view have(reinterpret_cast<const char*>(buf), len);
    bool prefix_of_known = false;
    for (const auto& [seq, key] : input.terminfoKeys) {
        if (have.substr(0, seq.size()) == seq) {
            ev = key_event(key);
            return seq.size();
        }
        prefix_of_known = prefix_of_known || std::string_view(seq).substr(0, len) == have;
    }
    if (len == 1)
        return more ? 0 : (ev = key_event(key_char(KEY_ESC)), 1);
    if (buf[1] == 'O') { // SS3, with an optional modifier digit
        std::size_t i = 2;
        int modifier = 1;
        if (i < len && buf[i] >= '1' && buf[i] <= '9')
            modifier = buf[i++] - '0';
        if (i >= len)
            return more ? 0 : (ev = key_event(key_char(KEY_ESC)), 1);
        if (buf[i] == 'M') {
            ev = key_event(key_char(KEY_ENTER));
            return i + 1;
        }
        for (const LetterKey& k : LETTER_KEYS)
            if (k.letter == static_cast<char>(buf[i]))
                ev = key_event(key_ext(with_ctrl(k.scan, k.ctrlScan, modifier)));
        return i + 1;
    }
    if (buf[1] != '[') { // ESC before another key (Alt held, or Esc typed quickly): Esc first
        if (prefix_of_known && more)
            return 0;
        ev = key_event(key_char(KEY_ESC));
        return 1;
    }
    if (len == 2)
        return more ? 0 : len;
    if (buf[2] == '[') { // the Linux console's F1..F5: ESC [ [ A..E
        if (len == 3)
            return more ? 0 : len;
        if (buf[3] >= 'A' && buf[3] <= 'E')
            ev = key_event(key_ext(static_cast<std::uint8_t>(SCAN_F1 + (buf[3] - 'A'))));
        return 4;
    }
    if (buf[2] == 'M') { // X10 mouse report: ESC [ M b x y
        if (len < 6)
            return more ? 0 : len;
        ev = mouse_event((buf[3] - 32) & 0xFF, buf[4] - 32, buf[5] - 32, ((buf[3] - 32) & 3) != 3);
        return 6;
    }
    // CSI: an optional private lead, parameter bytes, intermediate bytes, one final byte.
    std::size_t i = 2;
    char lead = 0;
    if (buf[i] == '<' || buf[i] == '?' || buf[i] == '>' || buf[i] == '=')
        lead = static_cast<char>(buf[i++]);
    std::size_t params_at = i;
    while (i < len && buf[i] >= 0x30 && buf[i] <= 0x3F)
        ++i;
    std::size_t params_end = i;
    while (i < len && buf[i] >= 0x20 && buf[i] <= 0x2F)
        ++i;
    if (i >= len)
        return more ? 0 : len;
    if (buf[i] < 0x40 || buf[i] > 0x7E)
        return i; // not a sequence after all: drop what was read
    ev = csi_event(lead, std::string_view(reinterpret_cast<const char*>(buf + params_at), params_end - params_at),
                   static_cast<char>(buf[i]));
    return i + 1;
}

void key_add_sequence(std::string_view seq, PcKey key)
{
    if (seq.size() < 2 || static_cast<std::uint8_t>(seq[0]) != ESC)
        return;
    for (auto& [s, k] : input.terminfoKeys)
        if (s == seq)
            return;
    input.terminfoKeys.emplace_back(std::string(seq), key);
}

InputEvent input_get()
{
    for (;;) {
        if (!input.queue.empty()) {
            QueueItem item = std::move(input.queue.front());
            input.queue.pop_front();
            if (item.step) {
                item.step();
                continue;
            }
            return item.event;
        }
        if (!input.decoded.empty()) {
            InputEvent ev = input.decoded.front();
            input.decoded.pop_front();
            return ev;
        }
        if (!input.source)
            throw InputExhausted();
        input.source->update();
        pull_terminal(-1);
    }
}

PcKey key_get()
{
    for (;;) {
        InputEvent ev = input_get();
        if (ev.kind == InputKind::Key)
            return ev.key;
    }
}

bool key_waiting()
{
    for (const QueueItem& item : input.queue) {
        if (item.step)
            return false;
        if (item.event.kind == InputKind::Key)
            return true;
    }
    // The terminal is brought up to date even while a key waits to be read: a program that looks
    // for a key in every wait (and leaves it for later) must not freeze its screen meanwhile.
    if (input.source) {
        auto now = std::chrono::steady_clock::now();
        if (now - input.lastLook >= std::chrono::milliseconds(20)) {
            input.lastLook = now;
            input.source->update();
            pull_terminal(0);
        }
    }
    for (const InputEvent& ev : input.decoded)
        if (ev.kind == InputKind::Key)
            return true;
    return false;
}

bool input_wait(int timeout_ms)
{
    if (!input.queue.empty() || !input.decoded.empty())
        return true;
    if (!input.source) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return false;
    }
    input.source->update();
    pull_terminal(timeout_ms);
    return !input.decoded.empty();
}

void input_mouse_enable(bool on)
{
    input.mouse = on;
    if (input.source && input.source->mouse)
        input.source->mouse(on);
}

void input_push_key(PcKey key) { input.queue.push_back({key_event(key), {}}); }

void input_push_text(std::string_view text)
{
    for (char c : text)
        input_push_key(key_char(static_cast<std::uint8_t>(c)));
}

void input_push_mouse(const MouseReport& m)
{
    input.queue.push_back({{.kind = InputKind::Mouse, .key = {}, .mouse = m}, {}});
}

void input_push_step(std::function<void()> step) { input.queue.push_back({{}, std::move(step)}); }

void input_reset()
{
    input.queue.clear();
    input.decoded.clear();
    input.bytes.clear();
}

void input_set_source(const InputSource* source)
{
    input.source = source;
    input.bytes.clear();
    input.decoded.clear();
    if (source && source->mouse)
        source->mouse(input.mouse);
}
