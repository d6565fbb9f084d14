// The terminal renderer: screen memory to an ncursesw screen, terminal bytes to the key decoder.
// Platform layer: the one module that talks to the terminal. It only reads the screen memory, so
// every program draws the same way with or without a terminal, and tests need none.
#include "platform/render.h"

#include "platform/keys.h"
#include "platform/screen.h"

#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// PC colour numbers to curses colours: black, blue, green, cyan, red, magenta, brown, light grey.
constexpr std::array<short, 8> PC_TO_CURSES = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Terminal capabilities that name keys, with the PC key each one is.
struct TerminfoKey {
    const char* cap;
    PcKey key;
};
constexpr TerminfoKey TERMINFO_KEYS[] = {
    {.cap = "kcuu1", .key = key_ext(SCAN_UP)},         {.cap = "kcud1", .key = key_ext(SCAN_DOWN)},
    {.cap = "kcub1", .key = key_ext(SCAN_LEFT)},       {.cap = "kcuf1", .key = key_ext(SCAN_RIGHT)},
    {.cap = "khome", .key = key_ext(SCAN_HOME)},       {.cap = "kend", .key = key_ext(SCAN_END)},
    {.cap = "kpp", .key = key_ext(SCAN_PGUP)},         {.cap = "knp", .key = key_ext(SCAN_PGDN)},
    {.cap = "kich1", .key = key_ext(SCAN_INS)},        {.cap = "kdch1", .key = key_ext(SCAN_DEL)},
    {.cap = "kcbt", .key = key_ext(SCAN_SHIFT_TAB)},   {.cap = "kf1", .key = key_ext(0x3B)},
    {.cap = "kf2", .key = key_ext(0x3C)},              {.cap = "kf3", .key = key_ext(0x3D)},
    {.cap = "kf4", .key = key_ext(0x3E)},              {.cap = "kf5", .key = key_ext(0x3F)},
    {.cap = "kf6", .key = key_ext(0x40)},              {.cap = "kf7", .key = key_ext(0x41)},
    {.cap = "kf8", .key = key_ext(0x42)},              {.cap = "kf9", .key = key_ext(0x43)},
    {.cap = "kf10", .key = key_ext(0x44)},             {.cap = "kLFT5", .key = key_ext(SCAN_CTRL_LEFT)},
    {.cap = "kRIT5", .key = key_ext(SCAN_CTRL_RIGHT)}, {.cap = "kHOM5", .key = key_ext(SCAN_CTRL_HOME)},
    {.cap = "kEND5", .key = key_ext(SCAN_CTRL_END)},
};

struct RenderState {
    bool open = false;
    SCREEN* term = nullptr;
    int colours = 8;   // foreground colours a pair can hold: 8 (bright by bold) or 16
    bool colour = false;
    std::array<Cell, SCREEN_COLS * SCREEN_ROWS> shown{}; // what the terminal holds
    bool shownValid = false;
    unsigned bellsRung = 0;
    bool tooSmall = false;
};
RenderState render;

// The pair for a foreground and background; light grey on black is pair 0, the terminal's default.
short pair_for(int fg, int bg)
{
    int n = render.colours;
    return static_cast<short>(bg * n + (7 - (fg % n) + n) % n);
}

void init_colours()
{
    if (!has_colors() || start_color() == ERR)
        return;
    render.colour = true;
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    render.colours = COLORS >= 16 && COLOR_PAIRS >= 128 ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < render.colours; ++fg) {
            short pair = pair_for(fg, bg);
            if (pair == 0 || pair >= COLOR_PAIRS)
                continue;
            short cfg = static_cast<short>(PC_TO_CURSES[static_cast<std::size_t>(fg & 7)] + (fg & 8));
            init_pair(pair, cfg, PC_TO_CURSES[static_cast<std::size_t>(bg)]);
        }
}

void draw_cell(int col, int row, Cell c)
{
    std::uint8_t attr = cell_attr(c);
    int fg = attr & 0x0F, bg = (attr >> 4) & 7;
    attr_t a = A_NORMAL;
    if ((attr & ATTR_BRIGHT) && render.colours == 8)
        a |= A_BOLD;
    if (attr & ATTR_BLINK)
        a |= A_BLINK;
    short pair = 0;
    if (render.colour)
        pair = pair_for(render.colours == 16 ? fg : fg & 7, bg);
    else if (bg != 0)
        a |= A_REVERSE;
    wchar_t wc[2] = {static_cast<wchar_t>(cell_unicode(c)), 0};
    cchar_t cc;
    setcchar(&cc, wc, a, pair, nullptr);
    mvwadd_wch(stdscr, row, col, &cc);
}

// Follows a change of the terminal's size.
bool check_size()
{
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row != LINES || ws.ws_col != COLS)) {
        resizeterm(ws.ws_row, ws.ws_col);
        render.shownValid = false;
    }
    return LINES >= SCREEN_ROWS && COLS >= SCREEN_COLS;
}

// While the terminal is too small the screen cannot be seen, so keys must not act: every byte is
// dropped but a lone Esc (one that no other byte follows at once, so not the start of a key's
// sequence), which still lets the user leave.
bool dropped_while_too_small(int c)
{
    if (!render.tooSmall)
        return false;
    wtimeout(stdscr, c == 0x1B ? 30 : 0);
    int next = wgetch(stdscr);
    if (c == 0x1B && next == ERR)
        return false;
    wtimeout(stdscr, 0);
    while (next != ERR)
        next = wgetch(stdscr);
    return true;
}

int read_byte(int timeout_ms)
{
    for (;;) {
        // A wait for ever looks at the terminal's size now and then.
        wtimeout(stdscr, timeout_ms < 0 ? 250 : timeout_ms);
        int c = wgetch(stdscr);
        if (c >= 0 && c <= 0xFF && !dropped_while_too_small(c))
            return c;
        if (c != ERR || timeout_ms < 0)
            render_update();
        if (timeout_ms >= 0 && (c == ERR || render.tooSmall))
            return -1;
    }
}

void set_mouse(bool on)
{
    std::fputs(on ? "\x1b[?1000h\x1b[?1006h" : "\x1b[?1006l\x1b[?1000l", stdout);
    std::fflush(stdout);
}

constexpr InputSource TERMINAL_SOURCE = {.read_byte = read_byte, .update = render_update, .mouse = set_mouse};

} // namespace

bool render_open()
{
    if (render.open)
        return true;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
        return false;
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    render.term = newterm(nullptr, stdout, stdin);
    if (!render.term)
        return false;
    set_term(render.term);
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    init_colours();
    for (const TerminfoKey& k : TERMINFO_KEYS) {
        const char* seq = tigetstr(k.cap);
        if (seq && seq != reinterpret_cast<const char*>(-1))
            key_add_sequence(seq, k.key);
    }
    render.open = true;
    render.shownValid = false;
    render.bellsRung = scr_bells();
    input_set_source(&TERMINAL_SOURCE);
    render_update();
    return true;
}

void render_close()
{
    if (!render.open)
        return;
    input_set_source(nullptr);
    set_mouse(false);
    curs_set(1);
    endwin();
    delscreen(render.term);
    render.term = nullptr;
    render.open = false;
}

void render_update()
{
    if (!render.open)
        return;
    if (!check_size()) {
        if (!render.tooSmall || !render.shownValid) {
            werase(stdscr);
            // Short lines, so that even a small terminal shows them whole.
            mvwprintw(stdscr, 0, 0, "This terminal is %dx%d;", COLS, LINES);
            mvwprintw(stdscr, 1, 0, "the screen needs %dx%d.", SCREEN_COLS, SCREEN_ROWS);
            mvwprintw(stdscr, 2, 0, "Please make it larger.");
            curs_set(0);
            wrefresh(stdscr);
        }
        render.tooSmall = true;
        render.shownValid = true;
        return;
    }
    if (render.tooSmall) {
        render.tooSmall = false;
        render.shownValid = false;
    }
    if (!render.shownValid)
        werase(stdscr);
    for (int row = 0; row < SCREEN_ROWS; ++row)
        for (int col = 0; col < SCREEN_COLS; ++col) {
            Cell c = scr_get(col, row);
            Cell& seen = render.shown[static_cast<std::size_t>(row * SCREEN_COLS + col)];
            if (render.shownValid && seen == c)
                continue;
            seen = c;
            draw_cell(col, row, c);
        }
    render.shownValid = true;
    for (; render.bellsRung < scr_bells(); ++render.bellsRung)
        beep();
    CursorShape shape = scr_cursor_shape();
    curs_set(shape == CursorShape::Hidden ? 0 : shape == CursorShape::Block ? 2 : 1);
    wmove(stdscr, scr_cursor_row(), scr_cursor_col());
    wrefresh(stdscr);
}

void render_suspend()
{
    if (!render.open)
        return;
    input_set_source(nullptr);
    def_prog_mode();
    endwin();
}

void render_resume()
{
    if (!render.open)
        return;
    reset_prog_mode();
    render.shownValid = false;
    input_set_source(&TERMINAL_SOURCE);
    render_update();
}

void render_clear_suspended()
{
    if (!render.open)
        return;
    const char* clear = tigetstr("clear");
    if (clear && clear != reinterpret_cast<const char*>(-1))
        tputs(clear, 1, std::putchar);
    std::fflush(stdout);
}
