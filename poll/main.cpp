// MVPoll: calls the boss systems queued in TRELX.Dat and moves the mail by ZMODEM.
// Program layer: start-up (the current directory as the root, MVPoll.Cfg, the port, the tick timer, the screen),
// the main menu, and the exit that undoes the start-up in reverse order. Exit codes: 0 normal,
// 1 configuration file declined, 2 it cannot be created, 3 the port cannot be opened.
#include "poll/idfile.h"
#include "poll/menus.h"
#include "poll/poller.h"
#include "poll/xfer.h"

#include "common/cli.h"
#include "platform/console.h"
#include "platform/render.h"
#include "serial/ticks.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr WindowDesc BACKGROUND = {.col = 0, .row = 1, .cols = 80, .rows = 23, .fill = make_cell(0xB0, 0x07),
                                   .border = BORDER_SINGLE, .borderFg = 7, .borderBg = 0};

// The root directory: the directory current at start, where MVPoll.Cfg, TRELX.Dat and the
// per-system directories lie (an installed program's own directory is no root).
std::string current_directory()
{
    char full[PATH_MAX];
    return ::getcwd(full, sizeof full) != nullptr ? std::string(full) : std::string(".");
}

// A code page 437 text on the console as UTF-8.
void print_cp437(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        utf8_append(out, cp437_to_unicode(c));
    std::fputs(out.c_str(), stdout);
}

// Step 2 of the start-up: the configuration, created through the form when missing. 0 to go on,
// else the exit code.
int load_config(const std::string& cfg_path)
{
    Poller& p = poller();
    if (poll_config_read(cfg_path, p.cfg))
        return 0;
    std::fputs("\nCan't find MVPoll.Cfg\n", stdout);
    std::fputs("\nMVPoll.Cfg must be in the current directory, and this must be\n", stdout);
    std::fputs("the MVMsg root directory.\n", stdout);
    std::fputs("\nCreate configuration file? ", stdout);
    int key = con_getche();
    if (key != 'y' && key != 'Y') {
        std::fputs("\n", stdout);
        return 1;
    }
    p.cfg = poll_config_defaults();
    if (!poll_config_write(cfg_path, p.cfg)) {
        std::printf("\nCan't create %s", cfg_path.c_str());
        return 2;
    }
    bool screen = render_open();
    screen_clear(0xB0, 0x07);
    config_form();
    if (screen)
        render_close();
    (void)poll_config_write(cfg_path, p.cfg);
    return 0;
}

// The bars at the top and the bottom of the screen.
void draw_bars()
{
    std::string title = std::string(20, ' ') + "Marvolin TRELX Polling Program - v1.03\xE1" + std::string(21, ' ');
    std::string status = "  Marvolin TRELX Polling Program";
    status.resize(SCREEN_COLS, ' ');
    for (int col = 0; col < SCREEN_COLS; ++col) {
        scr_put(col, 0, make_cell(static_cast<std::uint8_t>(title[static_cast<std::size_t>(col)]), 0x70));
        scr_put(col, SCREEN_ROWS - 1, make_cell(static_cast<std::uint8_t>(status[static_cast<std::size_t>(col)]), 0x70));
    }
}

} // namespace

int main(int argc, char** argv)
{
    cli_standard_options(argc, argv, "MVPoll", "v1.03");
    poller_reset();
    Poller& p = poller();
    p.root = current_directory();
    const std::string cfg_path = p.root + "/" + POLL_CONFIG_FILE;
    if (int code = load_config(cfg_path); code != 0)
        return code;

    std::fputs("\n", stdout);
    print_cp437(POLL_VERSION_TEXT);
    std::fputs("\n", stdout);
    std::printf("Compiled: %s %s\n", __DATE__, __TIME__);
    const std::string line = poll_line_text(p.cfg);
    if (p.cfg.portNumber != 0) {
        if (int e = port_open(p.port, p.cfg.portNumber, line.c_str()); e != PORT_OK) {
            std::printf("\nError opening port COM%d @ %s [%d].\n", static_cast<int>(p.cfg.portNumber), line.c_str(), e);
            return 3;
        }
    }
    std::printf("\nUsing port %d", static_cast<int>(p.cfg.portNumber));
    if (p.cfg.lockedRate != 0) {
        port_set_hw_flow(p.port, PORT_FLOW_CTS);
        std::printf(" (locked @ %ld)", static_cast<long>(p.cfg.lockedRate));
    }
    std::fflush(stdout);
    (void)tick_hook_install();
    xfer_install();
    port_purge_rx(p.port);
    port_purge_tx(p.port);
    delay_ticks(36);

    bool screen = render_open();
    cursor_hide();
    draw_bars();
    Window* background = win_open(BACKGROUND);
    main_menu();

    win_close(background);
    screen_clear(' ', 0x07);
    cursor_show();
    if (screen) {
        render_update();
        render_close();
        // The console line "Using port n" is back with the cursor on it: what follows (the shell's
        // prompt, "Configuration data saved.") starts on a line of its own.
        std::fputs("\n", stdout);
    }
    for (const std::string& note : xfer_notes())
        print_cp437(note + "\n");
    (void)::chdir(p.root.c_str());
    (void)tick_hook_remove();
    port_close(p.port);
    poll_config_trim(p.cfg);
    if (p.saveAtExit) {
        std::fputs("Configuration data saved.\n", stdout);
        (void)poll_config_write(cfg_path, p.cfg);
    }
    return 0;
}
