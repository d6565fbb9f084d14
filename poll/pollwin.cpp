// The polling window of the poll loop, written by the loop, the dial and the session.
// Poller layer, on the poller's window layer; draws nothing while the window is closed, so the dial
// and the session can run without it in tests.
#include "poll/pollwin.h"

#include "poll/poller.h"

#include <string>

namespace {

constexpr WindowDesc POLLING_WINDOW = poll_window(7, 4, 67, 11, "[ Polling ]", "[ Esc : Abort ]");

constexpr int VALUE_COL = 15;
constexpr std::size_t STATUS_WIDTH = 30;

constexpr struct {
    int row;
    int col;
    const char* label;
} LABELS[] = {
    {.row = PW_ROW_NAME, .col = 2, .label = "System Name:"}, {.row = PW_ROW_NUMBER, .col = 7, .label = "Number:"},
    {.row = PW_ROW_PHONE, .col = 6, .label = "Phone #:"},     {.row = PW_ROW_RATE, .col = 4, .label = "Baud Rate:"},
    {.row = PW_ROW_INIT, .col = 3, .label = "Initialize:"},   {.row = PW_ROW_TRY, .col = 3, .label = "Try Number:"},
    {.row = PW_ROW_STATUS, .col = 2, .label = "Last Result:"},
};

Window* g_window = nullptr;

bool is_open() { return g_window != nullptr; }

} // namespace

void pollwin_open() { g_window = win_open(POLLING_WINDOW); }

void pollwin_close()
{
    if (g_window != nullptr)
        win_close(g_window);
    g_window = nullptr;
}

void pollwin_start_system(const SystemRecord& sys)
{
    if (!is_open())
        return;
    win_clear(g_window);
    for (const auto& l : LABELS)
        win_put_text(g_window, l.label, l.col, l.row, 7, 0);
    pollwin_value(PW_ROW_NAME, text_get(sys.systemName));
    pollwin_value(PW_ROW_NUMBER, std::to_string(sys.systemNumber));
}

void pollwin_value(int row, std::string_view text)
{
    if (is_open())
        win_put_text(g_window, std::string(text.substr(0, POLLING_WINDOW.cols - 1 - VALUE_COL)).c_str(), VALUE_COL, row,
                     VALUE_FG, VALUE_BG);
}

void pollwin_clear_status() { pollwin_value(PW_ROW_STATUS, std::string(STATUS_WIDTH, ' ')); }
// A text on the status row over what an earlier, longer one left there.
void pollwin_show(std::string_view text)
{
    std::string shown(text);
    if (shown.size() < STATUS_WIDTH)
        shown.resize(STATUS_WIDTH, ' ');
    pollwin_value(PW_ROW_STATUS, shown);
}

void pollwin_clear_show(std::string_view text)
{
    pollwin_clear_status();
    pollwin_show(text);
}
