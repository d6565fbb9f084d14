// The ZMODEM receiver: a batch of files into the receive directory.
// Transfer module, on the framing layer. A received name is outside input: only its last component
// is used ("", "." and ".." are refused, control bytes become '_'), or with kept paths a relative
// path without "..", so no file is ever written outside the receive directory. With partial files
// a file is written under its partial name and named only when complete, never over another file.
#include "zmodem/zmfile.h"
#include "zmodem/zmframe.h"

#include "platform/dosdir.h"
#include "serial/ticks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr int AWAIT_RETRIES = 10;
constexpr int DATA_RETRIES = 10;
constexpr int COMMAND_TRIES = 6;
constexpr int FIN_TRIES = 3;
constexpr std::uint16_t FIN_WAIT = 100;
constexpr std::uint16_t OVER_WAIT = 2;
constexpr std::size_t FILE_INFO_MAX = 1024;
constexpr std::size_t ATTN_MAX = 34;
constexpr std::uint8_t ATTN_BREAK = 0xDD;
constexpr std::uint8_t ATTN_PAUSE = 0xDE;

// What the sender told about the current file.
struct RecvFile {
    bool nameRefused = false;
    std::string finalPath; // the name the file takes when complete (its data may go to a partial)
    std::int32_t serial = 0;
    std::uint8_t options[4] = {}; // the sender's ZFILE ZF0..ZF3, kept, not consulted
};
RecvFile g_recv;

void upper(std::string& s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The safe form of a received name: the last component, or with kept paths the relative path;
// "" when the name must be refused.
std::string safe_name(std::string name, bool keep_path)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    if (!keep_path) {
        auto cut = name.find_last_of("/:");
        if (cut != std::string::npos)
            name.erase(0, cut + 1);
        return name == "." || name == ".." ? "" : name;
    }
    if (name.size() >= 2 && name[1] == ':')
        name.erase(0, 2);
    if (!name.empty() && name[0] == '/')
        name.erase(0, 1);
    if (name.empty() || name[0] == '/' || name.back() == '/')
        return "";
    for (std::size_t at = 0; at <= name.size();) {
        std::size_t end = std::min(name.find('/', at), name.size());
        std::string_view part(name.data() + at, end - at);
        if (part == ".." || part == ".")
            return "";
        at = end + 1;
    }
    return name;
}

// Makes every missing folder of a kept path.
void make_folders(const std::string& full, std::size_t from)
{
    for (std::size_t at = full.find('/', from); at != std::string::npos; at = full.find('/', at + 1))
        (void)::mkdir(full.substr(0, at).c_str(), 0755);
}

// Reads the numbers after the name: length, octal time, octal mode, octal serial number, files and
// bytes remaining; reading stops where a separating space is missing.
void parse_numbers(const char* p, const char* end)
{
    long values[6] = {};
    const int bases[6] = {10, 8, 8, 8, 10, 10};
    std::string text(p, end);
    const char* at = text.c_str();
    for (int i = 0; i < 6; ++i) {
        char* stop = nullptr;
        values[i] = std::strtol(at, &stop, bases[i]);
        if (*stop != ' ')
            break;
        at = stop + 1;
    }
    g_zm.file.length = static_cast<std::int32_t>(values[0]);
    g_zm.mtime = static_cast<std::int32_t>(values[1]);
    g_zm.mode = static_cast<std::uint8_t>(values[2]);
    g_recv.serial = static_cast<std::int32_t>(values[3]);
    g_zm.file.filesLeft = static_cast<std::int32_t>(values[4]);
    g_zm.file.bytesLeft = static_cast<std::int32_t>(values[5]);
}

// The ZFILE subpacket of `len` bytes: the name (made safe, in upper case, in the receive
// directory) and the numbers.
void parse_file_info(std::size_t len)
{
    const char* data = reinterpret_cast<const char*>(g_zm.work->data);
    const char* nul = static_cast<const char*>(std::memchr(data, 0, len));
    const char* name_end = nul ? nul : data + len;
    g_zm.file.length = g_zm.mtime = g_zm.file.filesLeft = g_zm.file.bytesLeft = 0;
    g_zm.mode = 0;
    g_recv.serial = 0;

    std::string dir = g_zm.settings.receiveDir;
    if (dir.empty()) {
        char cwd[4096];
        dir = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    }
    if (dir.back() != '/')
        dir += '/';
    bool keep = (g_zm.settings.pathOptions & ZM_PATH_KEEP) != 0;
    std::string name = safe_name(std::string(data, name_end), keep);
    g_recv.nameRefused = name.empty();
    if (dir.size() + name.size() > ZM_NAME_MAX) {
        dir.clear();
        name = name.substr(name.find_last_of('/') + 1);
    }
    name.resize(std::min(name.size(), ZM_NAME_MAX));
    upper(name);
    g_zm.path = dir + name;
    g_zm.file.name = g_zm.path;
    std::snprintf(g_zm.work->name, ZM_NAME_LEN, "%s", g_zm.path.substr(0, ZM_NAME_MAX).c_str());
    if (keep && !g_recv.nameRefused)
        make_folders(g_zm.path, dir.size());
    if (nul)
        parse_numbers(nul + 1, data + len);
    zm_event(ZM_EV_FILE_INFO);
}

bool partial_files() { return (g_zm.settings.options & ZM_OPT_PARTIAL) != 0; }

// The decision with partial files: the partial name to write, "" to skip. A partial of the same
// file (name, length and time) is resumed from its length; a complete file of the name is kept,
// and the new one skipped only when no free name is left for it.
std::string decide_partial(bool& resume)
{
    if (!path_find_existing(g_zm.path).empty()) {
        std::string other = g_zm.settings.freeName ? g_zm.settings.freeName(g_zm.path) : zm_numbered_name(g_zm.path);
        if (other.empty())
            return {};
    }
    std::string partial = zm_partial_name(g_zm.path, g_zm.file.length, g_zm.mtime);
    ZmEntry e = zm_entry(partial, false);
    if (e.entryClass == ZM_ENTRY_FILE && e.length <= g_zm.file.length) {
        resume = true;
        g_zm.file.position = static_cast<std::int32_t>(e.length);
        return e.path;
    }
    return e.entryClass == 0 || e.entryClass == ZM_ENTRY_FILE ? partial : std::string();
}

// The existing-file decision: the path to open, "" to skip; `resume` is set for a resumed file.
std::string decide(bool& resume)
{
    resume = false;
    if (g_recv.nameRefused)
        return {};
    if (partial_files())
        return decide_partial(resume);
    ZmEntry e = zm_entry(g_zm.path, (g_zm.settings.pathOptions & ZM_PATH_HIDDEN) != 0);
    if (e.entryClass == 0)
        return g_zm.path;
    switch (g_zm.settings.options & ZM_OPT_POLICY) {
    case 0:
        return {};
    case 1:
        if (e.entryClass != ZM_ENTRY_FILE || e.length >= g_zm.file.length)
            return {};
        resume = true;
        g_zm.file.position = static_cast<std::int32_t>(e.length);
        return e.path;
    case 2:
        return zm_numbered_name(g_zm.path);
    case 3:
        return e.entryClass == ZM_ENTRY_FILE ? e.path : std::string();
    default:
        return e.path;
    }
}

void send_attn()
{
    SerialPort& port = *g_zm.port;
    port_purge_tx(port);
    for (const std::uint8_t* a = g_zm.work->attn; *a; ++a) {
        if (*a == ATTN_PAUSE) {
            zm_pause(18);
        } else if (*a == ATTN_BREAK) {
            delay_ticks(1);
            port_set_break(port, true);
            delay_ticks(2);
            port_set_break(port, false);
        } else {
            zm_put(a, 1);
            zm_pause(1);
        }
    }
    zm_drain();
}

void send_hex(int type, std::int32_t pos)
{
    zm_set_hdr_pos(pos);
    zm_send_header(type, 'B');
}

// The data of the open file, from the current position: ZEOF when it is complete, ZSKIP when the
// sender skips it, else an error.
int receive_file_data()
{
    std::uint8_t* data = g_zm.work->data;
    for (int retries = DATA_RETRIES;;) {
        send_hex(ZRPOS, g_zm.file.position);
        bool resend = false;
        while (!resend) {
            int c = zm_get_header();
            if (c == ZDATA && zm_hdr_pos() != g_zm.file.position) {
                // Data from another position answers an earlier request (the sender sees each
                // ZRPOS it was sent, and resends each time); asking again would feed that loop, so
                // the answer to the request now outstanding is awaited.
                if (--retries < 0)
                    return ZM_SYNC_ERROR;
            } else if (c == ZDATA) {
                for (bool more = true; more;) {
                    int r = zm_receive_data(data, 1024);
                    if (r < ZCRCE || r > ZCRCW) {
                        zm_event(ZM_EV_HEADER_IN, r);
                        ++g_zm.file.errorCount;
                        if (zm_fatal(r))
                            return r;
                        if (r != ZM_TIMED_OUT)
                            send_attn();
                        resend = true;
                        break;
                    }
                    retries = DATA_RETRIES;
                    g_zm.writer->write(data, static_cast<std::size_t>(g_zm.rxDataLen));
                    if (g_zm.writer->failed())
                        return ZM_FILE_ERROR;
                    g_zm.file.position += g_zm.rxDataLen;
                    zm_event(ZM_EV_PROGRESS, r);
                    if (r == ZCRCQ) {
                        send_hex(ZACK, g_zm.file.position);
                    } else if (r == ZCRCW) {
                        if (!g_zm.writer->flush())
                            return ZM_FILE_ERROR;
                        send_hex(ZACK, g_zm.file.position);
                        zm_put(&XON, 1);
                        more = false;
                    } else if (r == ZCRCE) {
                        more = false;
                    }
                }
            } else if (c == ZFILE) {
                (void)zm_receive_data(data, 1024);
                resend = true;
            } else if (c == ZNAK || c == ZM_TIMED_OUT) {
                if (c == ZNAK)
                    ++g_zm.file.errorCount;
                if (--retries < 0)
                    return ZM_SYNC_ERROR;
                resend = true;
            } else if (c == ZSKIP) {
                return ZSKIP;
            } else if (c == ZEOF) {
                if (zm_hdr_pos() == g_zm.file.position)
                    return ZEOF;
            } else {
                ++g_zm.file.errorCount;
                if ((zm_class(c) & ZM_CLASS_RETRY) && retries-- > 0) {
                    send_attn();
                    resend = true;
                } else {
                    return zm_fatal(c) ? c : ZM_SYNC_ERROR;
                }
            }
        }
    }
}

// ZFIN until "OO" arrives (or the line says it will not).
void end_exchange()
{
    for (int i = 0; i < FIN_TRIES; ++i) {
        send_hex(ZFIN, 0);
        g_zm.rxTimeout = FIN_WAIT;
        int c = zm_read_byte();
        if (c == 'O') {
            g_zm.rxTimeout = OVER_WAIT;
            c = zm_read_byte();
            if (c == 'O')
                break;
        }
        if (c < 0 && c != ZM_TIMED_OUT)
            break;
    }
    g_zm.rxTimeout = g_zm.settings.rxTimeout;
}

// Free bytes where received files go, at most what 32 bits hold.
std::int32_t free_space()
{
    struct statvfs vfs;
    std::string dir = g_zm.settings.receiveDir.empty() ? "." : g_zm.settings.receiveDir;
    if (::statvfs(dir.c_str(), &vfs) != 0)
        return 0;
    unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    return static_cast<std::int32_t>(std::min<unsigned long long>(bytes, 0x7FFFFFFF));
}

// A ZCOMMAND is acknowledged without running anything.
int answer_command()
{
    for (int i = 0; i < COMMAND_TRIES; ++i) {
        send_hex(ZCOMPL, 0);
        int c = zm_get_header();
        if (zm_fatal(c))
            return c;
        if (c == ZFIN) {
            send_hex(ZFIN, 0);
            return 0;
        }
    }
    return ZM_SYNC_ERROR;
}

// Invites the sender with `next` (ZRINIT, or ZSKIP for a skipped file) and handles what comes until
// a file is offered (ZFILE) or the batch ends (ZCOMPL, or an error).
int await_file(int next)
{
    std::uint8_t* data = g_zm.work->data;
    for (int retries = AWAIT_RETRIES;;) {
        g_zm.hdr[0] = static_cast<std::uint8_t>(g_zm.settings.rxBufferSize);
        g_zm.hdr[1] = static_cast<std::uint8_t>(g_zm.settings.rxBufferSize >> 8);
        g_zm.hdr[2] = g_zm.settings.rxZf1;
        g_zm.hdr[3] = g_zm.rxCaps;
        zm_send_header(next, 'B');
        for (bool invite_again = false; !invite_again;) {
            int c = zm_get_header();
            if (next == ZSKIP && c != ZNAK)
                next = ZRINIT;
            int r;
            switch (c) {
            case ZFILE:
                std::memcpy(g_recv.options, g_zm.hdr, 4);
                std::reverse(g_recv.options, g_recv.options + 4);
                r = zm_receive_data(data, FILE_INFO_MAX);
                if (r == ZCRCW) {
                    parse_file_info(static_cast<std::size_t>(g_zm.rxDataLen));
                    return ZFILE;
                }
                if (zm_fatal(r))
                    return r;
                send_hex(ZNAK, 0);
                break;
            case ZSINIT:
                if (g_zm.hdr[3] & TESCCTL)
                    g_zm.escapeAll = true;
                std::memset(g_zm.work->attn, 0, ZM_ATTN_LEN);
                r = zm_receive_data(g_zm.work->attn, ATTN_MAX);
                if (zm_fatal(r))
                    return r;
                send_hex(r == ZCRCW ? ZACK : ZNAK, r == ZCRCW ? 1 : 0);
                break;
            case ZFREECNT:
                send_hex(ZACK, free_space());
                break;
            case ZCOMMAND:
                zm_set_hdr_pos(0);
                r = zm_receive_data(data, FILE_INFO_MAX);
                if (zm_fatal(r))
                    return r;
                if (r != ZCRCW) {
                    send_hex(ZNAK, 0);
                    break;
                }
                if ((r = answer_command()) != 0)
                    return r;
                break;
            case ZFIN:
                end_exchange();
                return ZCOMPL;
            case ZCOMPL:
                break;
            default:
                if (zm_fatal(c))
                    return c;
                if (--retries < 0)
                    return ZM_SYNC_ERROR;
                invite_again = true;
            }
        }
    }
}

// Opens the file to receive at the decided path; false when it cannot be created or positioned.
bool open_target(const std::string& path, bool resume)
{
    int flags = resume ? O_RDWR : O_WRONLY | O_CREAT | O_TRUNC;
    g_zm.fileFd.reset(::open(path.c_str(), flags | O_CLOEXEC, 0644));
    if (!g_zm.fileFd.valid() || ::lseek(g_zm.fileFd.get(), g_zm.file.position, SEEK_SET) < 0) {
        g_zm.fileFd.reset();
        return false;
    }
    g_zm.path = path;
    g_zm.writer = std::make_unique<FileWriter>(g_zm.fileFd.get(), std::max<std::size_t>(512, g_zm.settings.fileBufferSize));
    return true;
}

// A complete partial file takes its own name, or a free one when that is taken (noted in
// savedAs); ZEOF, or a file error when it can have no name.
int name_complete_file()
{
    std::string placed = zm_place_complete(g_zm.path, g_recv.finalPath, g_zm.settings.freeName);
    if (placed.empty())
        return ZM_FILE_ERROR;
    if (placed != g_recv.finalPath)
        g_zm.file.savedAs = placed;
    g_zm.path = placed;
    return ZEOF;
}

} // namespace

bool zm_close_file(bool stamp)
{
    bool ok = true;
    if (g_zm.writer) {
        ok = g_zm.writer->flush();
        if (stamp && (g_zm.settings.options & ZM_OPT_SET_DATE)) {
            timespec times[2] = {{0, UTIME_OMIT}, {zm_time_from_line(g_zm.mtime), 0}};
            ::futimens(g_zm.fileFd.get(), times);
        }
        if (g_zm.settings.pathOptions & ZM_PATH_ATTRIBUTES && (g_zm.mode & DOS_READ_ONLY))
            ::fchmod(g_zm.fileFd.get(), 0444);
    }
    if (g_zm.fileFd.valid() && !g_zm.fileFd.reset())
        ok = false;
    g_zm.writer.reset();
    g_zm.reader.reset();
    return ok;
}

// A batch:
//
//            ┌── ZSINIT ─> ZACK, ZFREECNT ─> ZACK, ZCOMMAND ─> ZCOMPL ──┐
//            v                                                          │
//   setup ─> ZRINIT ──────────────────────────────────────> (header) ──┘
//            ^  ^                                               │ ZFILE
//            │  │ skip: ZSKIP  <──── existing-file decision <───┘
//            │  │                              │ write
//            │  │                              v
//            │  └────────────── ZEOF <── ZRPOS ─> ZDATA subpackets ─┐
//            │                                   ^  (ZCRCQ/W: ZACK) │
//            │                                   └── damage: Attn ──┘
//            └── ZFIN ─> ZFIN ─> "OO" ─> finish
int zmodem_receive(SerialPort& port)
{
    if (zm_setup(port, true) != 0)
        return ZM_MEMORY_ERROR;
    if (partial_files())
        zm_remove_stale_partials(g_zm.settings.receiveDir, ZM_PARTIAL_KEEP_DAYS);
    int next = ZRINIT;
    for (;;) {
        int c = await_file(next);
        next = c;
        if (c == ZFILE) {
            g_zm.eof = false;
            g_zm.file.position = 0;
            g_zm.file.savedAs.clear();
            g_recv.finalPath = g_zm.path;
            bool resume = false;
            std::string target = decide(resume);
            zm_event(ZM_EV_DECISION);
            if (target.empty()) {
                zm_event(ZM_EV_FILE_END, ZSKIP);
                next = ZSKIP;
            } else if (!open_target(target, resume)) {
                zm_event(ZM_EV_FILE_END, ZM_FILE_ERROR);
                next = ZSKIP;
            } else {
                zm_event(ZM_EV_DATA_START);
                g_zm.file.errorCount = 0;
                int r = receive_file_data();
                bool cut = partial_files() && r != ZEOF; // stays for the next offer, unstamped
                if (!zm_close_file(!cut) && !zm_fatal(r))
                    r = ZM_FILE_ERROR;
                if (partial_files() && r == ZEOF)
                    r = name_complete_file();
                zm_event(ZM_EV_FILE_END, r);
                next = r;
            }
        }
        if (next == ZEOF)
            next = ZRINIT;
        else if (next != ZSKIP)
            return zm_finish(next);
    }
}
