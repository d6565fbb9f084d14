// Modem dialing: Hayes commands and their answers over the open port.
// Poller layer, on the port and the tick timer; shows its progress in the polling window and keeps
// the outcome in the system record in memory (the poll loop writes it back). With port number 0
// there is no port: every command answers "OK" at once without being sent, and neither the line
// settings nor DTR are touched.
#include "poll/modem.h"

#include "common/runlog.h"
#include "platform/stops.h"
#include "poll/poller.h"
#include "poll/pollwin.h"
#include "serial/ticks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

namespace {

constexpr int MAX_STRINGS = 10;

// What modem_command waits for, in the order the strings are matched, with their display forms.
constexpr struct {
    const char* sent;
    const char* shown;
} RESPONSES[] = {
    {.sent = "OK", .shown = "Okay"},
    {.sent = "CONNECT", .shown = "Connected"},
    {.sent = "BUSY", .shown = "Busy"},
    {.sent = "VOICE", .shown = "Voice"},
    {.sent = "ERROR", .shown = "Error"},
    {.sent = "NO CARRIER", .shown = "No Carrier"},
    {.sent = "NO DIAL", .shown = "No Dialtone"},
};
constexpr int RESULT_CONNECT = 1;
constexpr const char* RESPONSE_STRINGS[] = {"OK", "CONNECT", "BUSY", "VOICE", "ERROR", "NO CARRIER", "NO DIAL", nullptr};
static_assert(std::size(RESPONSE_STRINGS) == std::size(RESPONSES) + 1);

constexpr WindowDesc DELAY_WINDOW = poll_window(21, 17, 37, 5, "[ Inter-Call Delay ]",
                                                "[ Esc : Abort ]\xC4\xC4[ Space : Skip ]", SHADOW_NONE);

// Input is waited for in slices this long between looks at the keyboard and the deadline.
constexpr unsigned WAIT_SLICE_MS = 10;

bool ends_with_nocase(const std::string& window, const char* s)
{
    std::size_t n = std::char_traits<char>::length(s);
    if (n > window.size())
        return false;
    return std::equal(window.end() - static_cast<std::ptrdiff_t>(n), window.end(), s, [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
}

std::string skip_leading_blanks(const char* s)
{
    std::string t(s);
    return t.substr(std::min(t.size(), t.find_first_not_of(' ')));
}

void dtr_pulse()
{
    modem_hang_up();
    poll_delay(18);
}

// What the modem sent after "CONNECT" up to the end of its line (" 19200/ARQ"), for the log: the
// bytes are taken from the receive ring, which is purged after them anyway.
std::string connect_line_rest()
{
    Poller& p = poller();
    std::string rest;
    while (port_rx_count(p.port) > 0 && rest.size() < 40) {
        int c = port_get_byte(p.port);
        if (c == '\r' || c == '\n')
            break;
        rest += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return rest;
}

} // namespace

void modem_hang_up()
{
    Poller& p = poller();
    if (!port_is_open(p.port))
        return;
    port_set_dtr(p.port, false);
    poll_delay(18);
    port_set_dtr(p.port, true);
}

int wait_for_strings(std::uint16_t ticks, bool watch_carrier, const char* const* strings)
{
    std::size_t longest = 0;
    int n = 0;
    for (; n < MAX_STRINGS && strings[n] != nullptr; ++n) {
        std::size_t len = std::char_traits<char>::length(strings[n]);
        if (len == 0)
            return n;
        longest = std::max(longest, len);
    }
    Poller& p = poller();
    std::string window;
    std::uint32_t deadline;
    deadline_set(deadline, ticks);
    for (;;) {
        if (stop_caught() != 0) // a stop is looked at even while bytes keep coming
            return WAIT_ESC;
        if (port_rx_count(p.port) > 0) {
            if (window.size() == longest)
                window.erase(0, 1);
            window += static_cast<char>(port_get_byte(p.port));
            for (int i = 0; i < n; ++i)
                if (ends_with_nocase(window, strings[i]))
                    return i;
            continue;
        }
        if (int key = poll_key(); key >= 0) {
            if (key == TK_ESC)
                return WAIT_ESC;
        } else if (deadline_passed(deadline)) {
            return WAIT_TIMED_OUT;
        } else if (watch_carrier && !port_carrier(p.port)) {
            return WAIT_NO_CARRIER;
        }
        port_wait(p.port, WAIT_SLICE_MS);
    }
}

const char* modem_response_text(int result)
{
    if (result >= 0 && result < static_cast<int>(std::size(RESPONSES)))
        return RESPONSES[result].shown;
    switch (result) {
    case WAIT_TIMED_OUT:
        return "Timed Out";
    case WAIT_ESC:
        return "Local Abort";
    case WAIT_NO_CARRIER:
        return "Lost Carrier";
    default:
        return "Unknown Modem Response";
    }
}

int modem_command(const char* text)
{
    Poller& p = poller();
    if (p.cfg.portNumber == 0) {
        p.responseText = modem_response_text(0);
        return 0;
    }
    port_purge_rx(p.port);
    port_purge_tx(p.port);
    port_write(p.port, text, std::char_traits<char>::length(text));
    port_put_byte(p.port, '\r');
    int r = wait_for_strings(static_cast<std::uint16_t>(p.cfg.modemTimeout * 18), false, RESPONSE_STRINGS);
    p.responseText = modem_response_text(r);
    runlog_printf("Modem %s: %s", text, p.responseText.c_str());
    return r;
}

std::int32_t call_rate(const SystemRecord& sys)
{
    return std::min<std::int32_t>(sys.baudRate, poller().cfg.maxRate);
}

void inter_call_delay()
{
    Poller& p = poller();
    Window* w = win_open(DELAY_WINDOW);
    char text[48];
    std::snprintf(text, sizeof text, " Waiting %d seconds... ", static_cast<int>(p.cfg.callTryDelay));
    win_put_text(w, text, 8, 2, 0, 7);
    std::uint32_t deadline;
    deadline_set(deadline, static_cast<std::uint16_t>(p.cfg.callTryDelay * 18));
    while (!deadline_passed(deadline)) {
        if (int key = poll_key(); key >= 0) {
            p.lastKey = key;
            break;
        }
        port_wait(p.port, WAIT_SLICE_MS);
    }
    win_close(w);
}

// The dial, in this order; every failure after the modem reset hangs up and leaves its reason in
// lastResult:
//   keys waiting (Esc ends) -> line set to the call rate -> DTR pulse -> modemInit -> key check
//   (Esc ends) -> tryNumber + 1 -> DTR pulse -> ATE0 -> dial command, CONNECT -> carrier?
bool dial_system(SystemRecord& sys)
{
    Poller& p = poller();
    for (int key; (key = poll_key()) >= 0;) {
        p.lastKey = key;
        if (p.lastKey == TK_ESC)
            return false;
    }
    std::int32_t rate = call_rate(sys);
    char text[64];
    if (p.cfg.lockedRate == 0 && port_is_open(p.port)) {
        std::snprintf(text, sizeof text, "%ldN81", static_cast<long>(rate));
        if (port_set_line(p.port, text) != PORT_OK) {
            pollwin_clear_status();
            pollwin_show("Error setting port parameters.");
            runlog_printf("Error setting port parameters: %s", text);
            poll_delay(36);
            return false;
        }
    }
    p.responseText.clear();
    poll_delay(36);
    std::string dial = skip_leading_blanks(p.cfg.preDial) + text_get(sys.phoneNumber) + skip_leading_blanks(p.cfg.postDial);
    std::snprintf(text, sizeof text, "%ld bps", static_cast<long>(rate));
    pollwin_show(text_get(sys.lastResult));
    pollwin_value(PW_ROW_PHONE, text_get(sys.phoneNumber));
    pollwin_value(PW_ROW_RATE, text);
    dtr_pulse();

    auto fail = [&](const std::string& result) {
        modem_hang_up();
        text_put(sys.lastResult, result);
        return false;
    };
    if (modem_command(skip_leading_blanks(p.cfg.modemInit).c_str()) != 0)
        return fail("Modem Init: " + p.responseText);
    pollwin_value(PW_ROW_INIT, p.responseText);
    text_put(sys.lastResult, p.responseText);
    if (int key = poll_key(); key >= 0) {
        p.lastKey = key;
        if (p.lastKey == TK_ESC)
            return fail("Local Abort");
    }
    poll_delay(36);
    sys.tryNumber = static_cast<std::int16_t>(sys.tryNumber + 1);
    pollwin_value(PW_ROW_TRY, std::to_string(sys.tryNumber));
    dtr_pulse();
    if (modem_command("ATE0") != 0)
        return fail("Modem ATE0: " + p.responseText);
    poll_delay(18);
    if (modem_command(dial.c_str()) != RESULT_CONNECT)
        return fail(p.responseText);

    p.responseText = trim_blanks(p.responseText);
    text_put(sys.lastResult, p.responseText);
    pollwin_clear_show(p.responseText);
    poll_delay(18);
    if (port_carrier(p.port)) {
        poll_delay(18);
        runlog_printf("CONNECT%s, call rate %ld bps", connect_line_rest().c_str(), static_cast<long>(rate));
        port_purge_rx(p.port);
        port_purge_tx(p.port);
        poll_delay(18);
        return true;
    }
    runlog_line("No carrier after CONNECT");
    inter_call_delay();
    return false;
}
