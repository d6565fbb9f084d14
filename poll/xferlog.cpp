// The transfer lines of MVPoll.Log, made from the events the transfer window gets.
// Poller layer, on the transfer module's file status, the window's completed-file count and the
// run log; draws nothing. A file ends
// in one line: "Sent NAME: 6000 bytes in 0:01, 6000 cps", "Received ...", or the reason it did
// not complete; a file that a batch left half way is named when the batch ends.
#include "poll/xferlog.h"

#include "common/runlog.h"
#include "poll/xfer.h"
#include "serial/ticks.h"
#include "zmodem/zmodem.h"

#include <string>

namespace {

struct XferLog {
    bool sending = false;
    bool inFile = false;      // a file announced and not ended yet
    std::string name;
    std::int32_t length = 0;
    std::uint32_t startTick = 0;
    int lastError = 0;        // the last error code the batch reported
    int completedSeen = 0;    // the batch's completed-file count at the last file's end
};
XferLog g_log;

const char* verb() { return g_log.sending ? "Sent" : "Received"; }

void file_failed(const char* why)
{
    runlog_printf("%s %s failed at %ld of %ld bytes: %s", g_log.sending ? "Send of" : "Receive of",
                  g_log.name.c_str(), static_cast<long>(zm_file_status().position), static_cast<long>(g_log.length),
                  why);
    g_log.inFile = false;
}

} // namespace

void xferlog_batch_start(bool sending)
{
    g_log = XferLog{};
    g_log.sending = sending;
}

void xferlog_event(int event, int code)
{
    const ZmFileStatus& f = zm_file_status();
    switch (event) {
    case ZM_EV_FILE_INFO:
        g_log.inFile = true;
        // A received file is held with the receive directory's full path: its name is enough.
        g_log.name = g_log.sending ? f.name : f.name.substr(f.name.find_last_of('/') + 1);
        g_log.length = f.length;
        g_log.startTick = tick_count();
        g_log.lastError = 0;
        break;
    case ZM_EV_HEADER_IN:
    case ZM_EV_HEADER_OUT:
    case ZM_EV_PROGRESS:
        if (code < 0)
            g_log.lastError = code;
        break;
    case ZM_EV_FILE_END:
        if (!g_log.inFile)
            break;
        if (completed_count() > g_log.completedSeen) { // the window counted it as completed
            g_log.completedSeen = completed_count();
            long secs = static_cast<long>((tick_count() - g_log.startTick) * 10 / 182 + 1);
            runlog_printf("%s %s: %ld bytes in %ld:%02ld, %ld cps", verb(), g_log.name.c_str(),
                          static_cast<long>(g_log.length), secs / 60, secs % 60, static_cast<long>(g_log.length) / secs);
            g_log.inFile = false;
        } else if (code < 0) {
            file_failed(zm_result_name(code));
        } else {
            runlog_printf("%s %s skipped", g_log.sending ? "Send of" : "Receive of", g_log.name.c_str());
            g_log.inFile = false;
        }
        break;
    default:
        break;
    }
}

void xferlog_batch_end(int result)
{
    if (g_log.inFile)
        file_failed(zm_result_name(result != 0 ? result : g_log.lastError));
    if (result != 0)
        runlog_printf("%s batch ended: %s", g_log.sending ? "Send" : "Receive", zm_result_name(result));
}
