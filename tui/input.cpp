// The toolkit's key and mouse input on top of platform/keys: PC key codes as 0x0F00 + scan code, the
// program's own queue of pushed keys, the idle hook, and clicks turned into keys by the current mouse
// target. Toolkit layer: knows nothing of menus or forms beyond the hit rule each one installs.
#include "tui/input.h"

#include "platform/keys.h"

#include <array>

namespace {

constexpr int PUSHED_MAX = 100;

struct InputState {
    std::array<int, PUSHED_MAX> pushed{}; // circular: the oldest is overwritten when it overflows
    int head = 0;                         // next to take
    int count = 0;
    void (*idleHook)() = nullptr;
    int idleMs = 50;
    int targetKind = MOUSE_NONE;
    MouseHit hit;
    bool leftDown = false; // the left button at the previous report
};
InputState in;

int key_code(PcKey k) { return k.extended ? TK_EXTENDED + k.code : k.code; }

// The key a mouse report makes: a left button that is down now and was not before is a click, which
// the target's hit rule may turn into a key.
int mouse_key(const MouseReport& m)
{
    bool click = m.left && !in.leftDown;
    in.leftDown = m.left;
    if (!click || !in.hit)
        return -1;
    return in.hit(m.col, m.row);
}

} // namespace

int get_key()
{
    for (;;) {
        if (in.count > 0) {
            int code = in.pushed[static_cast<std::size_t>(in.head)];
            in.head = (in.head + 1) % PUSHED_MAX;
            --in.count;
            return code;
        }
        if (!in.idleHook || input_wait(in.idleMs)) {
            InputEvent ev = input_get();
            if (ev.kind == InputKind::Key)
                return key_code(ev.key);
            if (ev.kind == InputKind::Mouse) {
                int key = mouse_key(ev.mouse);
                if (key >= 0)
                    return key;
            }
            continue;
        }
        in.idleHook();
    }
}

bool key_ready() { return in.count > 0 || key_waiting(); }

void push_key(int code)
{
    int tail = (in.head + in.count) % PUSHED_MAX;
    in.pushed[static_cast<std::size_t>(tail)] = code;
    if (in.count < PUSHED_MAX)
        ++in.count;
    else
        in.head = (in.head + 1) % PUSHED_MAX;
}

void push_text(const char* text)
{
    for (; text && *text; ++text)
        push_key(static_cast<std::uint8_t>(*text));
}

void set_idle_hook(void (*hook)(), int ms)
{
    in.idleHook = hook;
    in.idleMs = ms > 0 ? ms : 1;
}

void set_mouse_target(int kind, MouseHit hit)
{
    bool was = in.targetKind != MOUSE_NONE;
    in.targetKind = hit ? kind : MOUSE_NONE;
    in.hit = std::move(hit);
    bool now = in.targetKind != MOUSE_NONE;
    if (was != now)
        input_mouse_enable(now);
}

int mouse_target_kind() { return in.targetKind; }

void input_tk_reset()
{
    set_mouse_target(MOUSE_NONE, nullptr);
    in = InputState{};
}
