// The Marvolin session of the point with its boss.
// Poller layer, on the dial, the port and the transfer batches; runs with the per-system directory
// current and makes the root directory current again before it returns. Mail in ./SEND/ is deleted
// only when the send batch completed it, so a batch cut short leaves the rest for the next poll.
#include "poll/session.h"

#include "common/msgconfig.h"
#include "common/runlog.h"
#include "platform/dosdir.h"
#include "platform/stops.h"
#include "poll/idfile.h"
#include "poll/modem.h"
#include "poll/poller.h"
#include "poll/pollwin.h"
#include "poll/xfer.h"
#include "serial/ticks.h"
#include "zmodem/zmodem.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <unistd.h>

namespace {

constexpr std::size_t UPLOAD_LINE_MAX = 126;
constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t ENQ = 0x05;

// The bytes a list of names takes as the text it stands for: a newline before each entry.
std::size_t list_size(const std::vector<std::string>& list)
{
    std::size_t size = 0;
    for (const std::string& entry : list)
        size += 1 + entry.size();
    return size;
}

// Appends an entry when it fits in the list's 5000 bytes (the terminator included).
void list_add(std::vector<std::string>& list, const std::string& entry)
{
    if (list_size(list) + 1 + entry.size() + 1 <= SEND_LIST_MAX)
        list.push_back(entry);
}

void enter_root() { (void)::chdir(poller().root.c_str()); }

// Ends the session with a result shown on the status row.
void finish(SystemRecord& sys, const char* result)
{
    enter_root();
    text_put(sys.lastResult, result);
    pollwin_clear_show(result);
    runlog_line(result);
}

// Whether Esc (or a stop) ended the last transfer batch: the session ends there, and the poll loop
// after this system, as Esc typed in any other wait of the call.
bool stopped_in_batch(SystemRecord& sys)
{
    if (!xfer_escaped())
        return false;
    poller().lastKey = TK_ESC;
    finish(sys, "Local Abort");
    return true;
}

// Deletes the files of ./SEND/ that the send batch delivered, all of them or none when stopped.
void delete_sent_mail()
{
    StopsHeld held;
    const auto& done = delivered_files();
    for (const std::string& name : dir_find(std::string(SEND_DIR), "*")) {
        std::string path = std::string(SEND_DIR) + name;
        if (std::find(done.begin(), done.end(), path) != done.end())
            (void)::unlink(path.c_str());
    }
}

// The reply of an earlier session goes before the reply batch, so that the new one takes its name.
void remove_old_reply()
{
    for (const char* reply : {REPLY_OK, REPLY_BAD})
        for (const std::string& name : dir_find(RCV_DIR, reply))
            (void)::unlink((std::string(RCV_DIR) + name).c_str());
}

} // namespace

std::vector<std::string> build_send_list()
{
    std::vector<std::string> list;
    std::ifstream uploads(UPLOAD_LIST);
    std::string line;
    while (list_size(list) <= SEND_LIST_FULL && std::getline(uploads, line)) {
        if (line.size() > UPLOAD_LINE_MAX)
            line.resize(UPLOAD_LINE_MAX);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        line = trim_blanks(line);
        if (!line.empty())
            list_add(list, line);
    }
    for (const std::string& name : dir_find(std::string(SEND_DIR), "*")) {
        if (list_size(list) > SEND_LIST_FULL)
            break;
        if (!name.starts_with('.'))
            list_add(list, std::string(SEND_DIR) + name);
    }
    return list;
}

// One poll, point side:
//
//   per-system dir, RCV, ID file ─> dial ──CONNECT──> token wait (50 x: 1 s, ESC, 1 s) ──{Tnwqjimu}──> ENQ ENQ
//        │ missing                  │ failed            │ Esc / carrier lost / 50 tries
//        v                          v                   v
//      Esc, end                   end                 end with the reason
//
//   ─> send Marvolin.ID ─> receive reply ──MARVOLIN.BAD──> dequeued, end
//                               │ MARVOLIN.OK, other, none (carrier there)
//                               v
//      send uploads + ./SEND/* (or NoUpLd.000) ─> delete the delivered ./SEND/ files
//   ─> receive mail ──at least one file──> dequeued and the record saved, then ID file and upload
//                                          list gone
void poll_system(SystemRecord& sys, const std::function<void(const SystemRecord&)>& save_record)
{
    Poller& p = poller();
    std::string dir = sys_dir(p.root, sys.systemNumber);
    if (!dir_exists(dir)) {
        poll_message(("Subdirectory " + dir + " not found").c_str());
        p.lastKey = TK_ESC;
        return;
    }
    // Without RCV nothing the boss sends could be kept: the call is not made.
    const std::string no_rcv = "Subdirectory " + dir + "/RCV not found";
    if (!dir_exists(dir + "/RCV")) {
        poll_message(no_rcv.c_str());
        p.lastKey = TK_ESC;
        return;
    }
    // A queued system without its ID file (removed by hand, or left by a run that was killed) would
    // send an empty ID batch: the call is not made, and the message says how to mend it.
    if (!file_exists(dir + "/" + ID_FILE)) {
        poll_message((dir + "/" + ID_FILE + " not found: queue the system again with Initialize").c_str());
        p.lastKey = TK_ESC;
        return;
    }
    enter_root();
    if (::chdir(dir.c_str()) != 0)
        return;
    std::time_t start = std::time(nullptr);
    std::int32_t rate = call_rate(sys);
    zm_settings().lineSpeed = static_cast<std::uint32_t>(std::max<std::int32_t>(rate, 0));
    xfer_set_reference_rate(rate * 10 / 105);
    p.lastKey = 0;

    if (!dial_system(sys))
        return enter_root();
    port_purge_rx(p.port);
    port_purge_tx(p.port);

    const char* token[] = {HANDSHAKE_TOKEN, nullptr};
    for (int attempt = 1;; ++attempt) {
        int r = wait_for_strings(18, true, token);
        if (r == 0) {
            runlog_printf("Handshake: %s after %d attempt%s", HANDSHAKE_TOKEN, attempt, attempt == 1 ? "" : "s");
            break;
        }
        if (r == WAIT_ESC) {
            p.lastKey = TK_ESC;
            return finish(sys, "Local Abort");
        }
        if (r == WAIT_NO_CARRIER)
            return finish(sys, "Carrier Lost");
        port_put_byte(p.port, ESC);
        poll_delay(18);
        char text[40];
        std::snprintf(text, sizeof text, "Wait for {Tnwqjimu} [%d]", attempt);
        pollwin_show(text);
        if (attempt == HANDSHAKE_ATTEMPTS) {
            modem_hang_up();
            return finish(sys, "{Tnwqjimu} Failure");
        }
    }

    pollwin_clear_show("Attempting Handshake");
    port_put_byte(p.port, ENQ);
    poll_delay(9);
    port_put_byte(p.port, ENQ);
    port_purge_rx(p.port);

    pollwin_clear_show("Sending Marvolin.ID");
    send_files({ID_FILE});
    if (stopped_in_batch(sys))
        return;
    remove_old_reply();
    if (!receive_files())
        return finish(sys, no_rcv.c_str());
    if (stopped_in_batch(sys))
        return;
    const std::string reply = completed_files().empty() ? "" : completed_base_name(completed_files().front());
    runlog_printf("Verdict: %s", reply.empty() ? "no reply" : reply.c_str());
    if (reply == REPLY_OK) {
        pollwin_clear_show("Starting Marvolin Session");
    } else if (reply == REPLY_BAD) {
        finish(sys, RESULT_DENIED);
        sys_set_queued(sys, false);
        return;
    }
    if (!port_carrier(p.port))
        return finish(sys, "Carrier Lost");

    std::vector<std::string> list = build_send_list();
    if (list.empty()) {
        (void)write_text_lines(NO_UPLOAD_FILE, marker_lines(sys.pointNumber, text_get(p.cfg.userName), start));
        list = {NO_UPLOAD_FILE};
    }
    send_files(list);
    delete_sent_mail();
    if (stopped_in_batch(sys))
        return;

    if (port_carrier(p.port)) {
        if (!receive_files())
            return finish(sys, no_rcv.c_str());
        if (completed_any()) { // with Esc too: the mail received so far counts
            // The record says the system is done before the files it names go, and a stop waits
            // for both: stopped between them, the next poll would send an empty ID batch.
            StopsHeld held;
            sys_set_queued(sys, false);
            sys.tryNumber = 0;
            text_put(sys.lastResult, "");
            if (save_record)
                save_record(sys);
            (void)::unlink(ID_FILE);
            (void)::unlink(UPLOAD_LIST);
        }
        if (xfer_escaped()) {
            p.lastKey = TK_ESC;
            if (!completed_any())
                text_put(sys.lastResult, "Local Abort");
        }
    } else {
        runlog_line("Carrier Lost before the mail batch");
    }
    enter_root();
}
