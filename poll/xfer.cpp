// send_files, receive_files and the "[ File Transfer ]" window.
// Poller layer, on the transfer module and the poller's window layer. The session sees a batch only
// through the completed-file list kept here by the status callback; the window exists only while a
// batch runs.
#include "poll/xfer.h"

#include "poll/poller.h"
#include "poll/xferlog.h"
#include "platform/stops.h"

#include "common/inbound.h"
#include "common/runlog.h"
#include "serial/ticks.h"
#include "zmodem/zmodem.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

constexpr WindowDesc TRANSFER_WINDOW = poll_window(5, 9, 70, 11, "[ File Transfer ]");

// The rows of the window: labels end at column 10, values start at column 12.
constexpr int ROW_FILE = 2, ROW_NUMBER = 3, ROW_SIZE = 4, ROW_TIME = 5, ROW_PROGRESS = 6, ROW_CPS = 7, ROW_ERROR = 8;
constexpr int VALUE_COL = 12;
constexpr int VALUE_WIDTH = 50;
constexpr struct {
    int row;
    int col;
    const char* label;
} LABELS[] = {
    {.row = ROW_NUMBER, .col = 4, .label = "File #:"}, {.row = ROW_SIZE, .col = 6, .label = "Size:"},
    {.row = ROW_TIME, .col = 6, .label = "Time:"},     {.row = ROW_PROGRESS, .col = 2, .label = "Progress:"},
    {.row = ROW_CPS, .col = 7, .label = "CPS:"},       {.row = ROW_ERROR, .col = 5, .label = "Error:"},
};

// Frame ends that tell a file was completed: the sender's last ZRINIT, the receiver's ZEOF.
constexpr int END_ZRINIT = 1;
constexpr int END_ZEOF = 11;

// Module state: the window, the completed files of the batch, the current file's figures.
struct Xfer {
    Window* window = nullptr;
    std::vector<std::string> completed;
    std::vector<std::string> delivered; // every completed file of the batch, past the 100 too
    std::vector<std::string> notes;     // received files saved under another name, for the console
    int count = 0;
    bool any = false;
    std::int32_t referenceRate = 1;
    bool noFileYet = true;
    int errorCount = 0;
    std::int32_t size = 1;
    std::uint32_t startTick = 0;
    bool escaped = false; // Esc ended the last batch
};
Xfer g_xfer;

void value(int row, const char* text)
{
    if (g_xfer.window != nullptr)
        win_put_text(g_xfer.window, std::string(text).substr(0, VALUE_WIDTH).c_str(), VALUE_COL, row, VALUE_FG, VALUE_BG);
}

void show_error(int code)
{
    ++g_xfer.errorCount;
    char text[64];
    std::snprintf(text, sizeof text, "%d : %-20s", g_xfer.errorCount, zm_result_name(code));
    value(ROW_ERROR, text);
}

void window_open(const char* label, int col)
{
    g_xfer.window = win_open(TRANSFER_WINDOW);
    win_put_text_keep(g_xfer.window, label, col, ROW_FILE);
    for (const auto& l : LABELS)
        win_put_text_keep(g_xfer.window, l.label, l.col, l.row);
}

// The transfer's key check; Esc (a stop reads as Esc) is noted for the session.
int esc_key()
{
    if (g_xfer.escaped && stop_caught() != 0)
        return -1; // the stop has ended this batch: the look for more keys at its end must end too
    int key = poll_key();
    if (key == TK_ESC)
        g_xfer.escaped = true;
    return key;
}

void clear_completed()
{
    g_xfer.completed.clear();
    g_xfer.delivered.clear();
    g_xfer.count = 0;
    g_xfer.any = false;
}

// Both batches: a fresh list, the window, the transfer, a second's pause and clean rings.
void run_batch(const char* label, int col, bool sending, const std::function<int(SerialPort&)>& transfer)
{
    Poller& p = poller();
    clear_completed();
    g_xfer.escaped = false;
    transfer_status(XFER_EV_BATCH_START, 0, 0);
    window_open(label, col);
    xferlog_batch_start(sending);
    xferlog_batch_end(transfer(p.port));
    delay_ticks(18);
    port_purge_rx(p.port);
    port_purge_tx(p.port);
    if (g_xfer.window != nullptr)
        win_close(g_xfer.window);
    g_xfer.window = nullptr;
}

// The name row: the name as the module holds it in upper case, relative to the current directory
// when it lies inside it (SEND/X.MO0, or a received file's own name), else its last component.
std::string shown_name(const std::string& name)
{
    char here[4096];
    std::string shown = name;
    if (shown.starts_with("./"))
        shown.erase(0, 2);
    if (::getcwd(here, sizeof here) != nullptr && shown.starts_with(std::string(here) + "/"))
        shown.erase(0, std::strlen(here) + 1);
    if (shown.starts_with('/'))
        shown = completed_base_name(shown);
    for (char& c : shown)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return shown;
}

// A received file that took a free name: said in the window, in the log and kept for the console.
void note_saved_as(const ZmFileStatus& f)
{
    std::string name = completed_base_name(f.name), saved = completed_base_name(f.savedAs);
    value(ROW_FILE, (name + " saved as " + saved).c_str());
    g_xfer.notes.push_back("Received " + name + " saved as " + saved + ": " + name + " was not tossed yet");
    runlog_line(g_xfer.notes.back());
}

} // namespace

void send_files(const std::vector<std::string>& names)
{
    run_batch("Send:", 6, true, [&names](SerialPort& port) { return zmodem_send_names(port, names); });
}

bool receive_files()
{
    char here[4096];
    if (::getcwd(here, sizeof here) == nullptr || ::chdir("./RCV") != 0) {
        clear_completed(); // no batch: nothing completed
        return false;
    }
    run_batch("Receive:", 3, false, [](SerialPort& port) { return zmodem_receive(port); });
    (void)::chdir(here);
    return true;
}

const std::vector<std::string>& completed_files() { return g_xfer.completed; }
const std::vector<std::string>& delivered_files() { return g_xfer.delivered; }
const std::vector<std::string>& xfer_notes() { return g_xfer.notes; }
int completed_count() { return g_xfer.count; }
bool completed_any() { return g_xfer.any; }
bool xfer_escaped() { return g_xfer.escaped; }

std::string completed_base_name(const std::string& entry)
{
    std::size_t cut = entry.find_last_of('/');
    return cut == std::string::npos ? entry : entry.substr(cut + 1);
}

void xfer_set_reference_rate(std::int32_t cps) { g_xfer.referenceRate = cps; }

void xfer_install()
{
    ZmSettings& s = zm_settings();
    s.options = ZM_OPT_PARTIAL | ZM_OPT_SET_DATE;
    s.freeName = inbound_free_name;
    s.pathOptions = 0;
    s.windowSize = 0;
    zm_set_status_callback(transfer_status);
    zm_set_key_hook(esc_key);
    // A file-size limit makes a write fail (EFBIG), which the transfer reports as a file error,
    // instead of killing the program in the middle of a batch.
    ::signal(SIGXFSZ, SIG_IGN);
}

// The window by event: 9 batch start; 2 a file's name, number, size and estimated time; 6 progress
// and rate; 0 and 1 an error (negative code); 5 a file ended, ZEOF or ZRINIT meaning completed
// (the sender reports ZRINIT only for a file whose ZEOF at the full length was answered).
void transfer_status(int event, int code, int)
{
    const ZmFileStatus& f = zm_file_status();
    char text[96];
    switch (event) {
    case XFER_EV_BATCH_START:
        g_xfer.noFileYet = true;
        g_xfer.errorCount = 0;
        if (g_xfer.referenceRate == 0)
            g_xfer.referenceRate = 1;
        break;
    case ZM_EV_FILE_INFO: {
        g_xfer.noFileYet = false;
        for (int row = ROW_FILE; row <= ROW_ERROR; ++row)
            value(row, std::string(VALUE_WIDTH, ' ').c_str());
        value(ROW_FILE, shown_name(f.name).c_str());
        std::snprintf(text, sizeof text, "%d", g_xfer.count + 1);
        value(ROW_NUMBER, text);
        g_xfer.size = f.length == 0 ? 1 : f.length;
        std::snprintf(text, sizeof text, "%-8ld", static_cast<long>(g_xfer.size));
        value(ROW_SIZE, text);
        long secs = g_xfer.size / g_xfer.referenceRate;
        std::snprintf(text, sizeof text, "%01ld:%02ld", secs / 60, secs % 60);
        value(ROW_TIME, text);
        g_xfer.startTick = tick_count();
        break;
    }
    case ZM_EV_PROGRESS: {
        if (f.position == 0)
            break;
        long elapsed = static_cast<long>((tick_count() - g_xfer.startTick) * 10 / 182 + 1);
        long rate = f.position / elapsed;
        std::snprintf(text, sizeof text, "%ld %ld%% %01ld:%02ld", static_cast<long>(f.position),
                      static_cast<long>(std::min<std::int64_t>(static_cast<std::int64_t>(f.position) * 100 / g_xfer.size, 100)), elapsed / 60,
                      elapsed % 60);
        value(ROW_PROGRESS, text);
        std::snprintf(text, sizeof text, "%-6ld", rate);
        value(ROW_CPS, text);
        if (code < 0)
            show_error(code);
        break;
    }
    case ZM_EV_HEADER_IN:
    case ZM_EV_HEADER_OUT:
        if (code < 0)
            show_error(code);
        break;
    case ZM_EV_FILE_END:
        if (code == END_ZEOF || code == END_ZRINIT) {
            if (g_xfer.completed.size() < COMPLETED_MAX)
                g_xfer.completed.push_back(f.name);
            g_xfer.delivered.push_back(f.name);
            if (!f.savedAs.empty())
                note_saved_as(f);
            ++g_xfer.count;
            g_xfer.any = true;
        }
        break;
    default:
        break;
    }
    xferlog_event(event, code);
}
