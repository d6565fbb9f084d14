// The ZMODEM sender: a batch of files named by a list of paths and wildcards.
// Transfer module, on the framing layer. It reads files and never writes them; everything a user
// may want to see goes through the status callback.
#include "zmodem/zmfile.h"
#include "zmodem/zmframe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <vector>

namespace {

constexpr int NEGOTIATE_RETRIES = 5;
constexpr int SYNC_RETRIES = 5;
constexpr int HANDSHAKE_RETRIES = 10;
constexpr int FIN_TRIES = 10;
constexpr int STRAY_LIMIT = 20;
constexpr std::uint16_t ZRINIT_STAR_WAIT = 54;
constexpr std::int32_t SERIAL_NUMBER = 46504;

struct SendState {
    ZmFinder finder;
    std::int32_t lastAck = 0;
    std::size_t lowWater = 0;
    int stray = 0;
    bool cut = false; // the receiver ended the current file before its ZEOF at the full length
};
SendState g_send;

bool hidden_is_ordinary() { return (g_zm.settings.pathOptions & ZM_PATH_HIDDEN) != 0; }

// Moves the open file to where the receiver asked and makes that the current position; a place
// past the end is the end (the rest of the file is empty, as a DOS seek there gives). False for a
// negative position.
bool seek_file(std::int32_t pos)
{
    if (pos < 0)
        return false;
    g_zm.file.position = std::min(pos, g_zm.file.length);
    g_zm.reader->seek(g_zm.file.position);
    return true;
}

// The ZFILE data subpacket: name, NUL, then length, octal time, octal mode, serial number, files
// and bytes remaining. Returns its length, the final NUL included.
std::size_t make_file_info()
{
    std::uint8_t* data = g_zm.work->data;
    std::memset(data, 0, 1024);
    std::string name = (g_zm.settings.pathOptions & ZM_PATH_KEEP) ? g_zm.path : g_send.finder.name;
    if (name.size() > 2 && name[1] == ':')
        name.erase(0, 2);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    name.resize(std::min<std::size_t>(name.size(), ZM_NAME_MAX));
    unsigned mode = (g_zm.settings.pathOptions & ZM_PATH_ATTRIBUTES) ? g_zm.mode : 0;
    int n = std::snprintf(reinterpret_cast<char*>(data), 1024, "%s%c%ld %lo %o %d %d %ld", name.c_str(), 0,
                          static_cast<long>(g_zm.file.length), static_cast<unsigned long>(g_zm.mtime), mode,
                          SERIAL_NUMBER, g_zm.file.filesLeft, static_cast<long>(g_zm.file.bytesLeft));
    zm_event(ZM_EV_FILE_INFO);
    return static_cast<std::size_t>(std::min(n, 1023)) + 1;
}

// Reads headers until the receiver acknowledges: `exact` wants a ZACK for the current position,
// else any ZACK does. A ZRPOS moves the file back and returns at once.
int sync(bool exact)
{
    for (int retries = SYNC_RETRIES;;) {
        int c = zm_get_header();
        if (c == ZACK) {
            g_send.lastAck = zm_hdr_pos();
            if (!exact || g_send.lastAck == g_zm.file.position)
                return ZACK;
            continue;
        }
        if (c == ZRPOS) {
            std::int32_t pos = zm_hdr_pos();
            port_purge_tx(*g_zm.port);
            if (!seek_file(pos))
                return ZM_FILE_ERROR;
            g_send.lastAck = pos = g_zm.file.position;
            g_zm.eof = false;
            if (pos == g_zm.lastRpos && ++g_zm.rposRepeats >= 2 && g_zm.blockSize > 32) {
                g_zm.blockSize /= 2;
                g_zm.file.blockSize = g_zm.blockSize;
                g_zm.rposRepeats = 0;
            }
            g_zm.lastRpos = pos;
            return ZRPOS;
        }
        if (zm_fatal(c) || c == ZRINIT || c == ZSKIP)
            return c;
        if (c == ZFIN)
            return ZM_SYNC_ERROR;
        if (--retries < 0)
            return ZM_SYNC_ERROR;
        // A receiver that lost a frame end is still reading that subpacket and answers nothing;
        // an empty subpacket closes it (its CRC fails there, and the receiver asks again).
        if (c == ZM_TIMED_OUT)
            zm_send_data(ZCRCE, 0, g_zm.work->data);
        zm_set_hdr_pos(0);
        zm_send_header(ZNAK, g_zm.binKind);
    }
}

// The frame end for the next block of `len` bytes.
int choose_frame_end(std::size_t len, long& rx_buf_left, long& window_left)
{
    if (len < static_cast<std::size_t>(g_zm.blockSize)) {
        g_zm.eof = true;
        return ZCRCE;
    }
    if (g_send.stray > STRAY_LIMIT || g_zm.file.position == g_zm.lastRpos)
        return ZCRCW;
    if (g_zm.peerBufSize && (rx_buf_left -= static_cast<long>(len)) <= 0)
        return ZCRCW;
    if (g_zm.window && (window_left -= static_cast<long>(len)) <= 0) {
        window_left = g_zm.window / 4;
        return ZCRCQ;
    }
    return ZCRCG;
}

// While the queue drains to the low-water mark, looks at what the receiver sends back: a header
// (its '*' or a CAN) is read and anything but a ZACK ends the streaming. 0 while streaming goes on,
// else the header or error that stopped it.
int watch_reverse_channel(int frame_end)
{
    for (;;) {
        if (g_zm.stageLeft > 0 || port_rx_count(*g_zm.port) > 0) {
            int c = zm_read_byte();
            if (c == ZPAD || c == CAN) {
                zm_unread_byte();
                int r = sync(false);
                if (r != ZACK)
                    return r;
            } else {
                ++g_send.stray;
            }
            continue;
        }
        int w = zm_wait_transmit(g_send.lowWater);
        if (w < 0)
            return w;
        if (w == 1) {
            zm_event(ZM_EV_PROGRESS, frame_end);
            return 0;
        }
    }
}

// Streams the open file from the position the receiver asked for, until it takes the whole file
// (ZRINIT) or the batch must stop.
int stream_file()
{
    std::uint8_t* block = g_zm.work->data;
    for (;;) {
        zm_set_hdr_pos(g_zm.file.position);
        zm_send_header(ZDATA, g_zm.binKind);
        g_send.stray = 0;
        long window_left = g_zm.window / 4;
        long rx_buf_left = g_zm.peerBufSize;
        int stopped = 0, frame_end = 0;
        for (;;) {
            auto want = static_cast<std::size_t>(g_zm.blockSize);
            std::size_t len = g_zm.reader->read(block, want);
            if (len < want && g_zm.file.position + static_cast<std::int64_t>(len) < file_length(g_zm.fileFd.get()))
                return ZM_FILE_ERROR;
            frame_end = choose_frame_end(len, rx_buf_left, window_left);
            g_zm.file.position += static_cast<std::int32_t>(len);
            zm_send_data(frame_end, len, block);
            if (frame_end == ZCRCW)
                break;
            if ((stopped = watch_reverse_channel(frame_end)) != 0)
                break;
            while (g_zm.window && g_zm.file.position - g_send.lastAck >= static_cast<std::int32_t>(g_zm.window)) {
                if (frame_end != ZCRCQ) {
                    frame_end = ZCRCQ;
                    zm_send_data(ZCRCQ, 0, block);
                }
                zm_drain();
                int r = sync(false);
                if (r != ZACK) {
                    stopped = r;
                    break;
                }
            }
            if (stopped)
                break;
            if (g_zm.eof) {
                zm_set_hdr_pos(g_zm.file.position);
                zm_send_header(ZEOF, g_zm.binKind);
                break;
            }
        }
        int r;
        if (stopped) {
            ++g_zm.file.errorCount;
            zm_send_data(ZCRCE, 0, block);
            r = stopped;
            // A ZRINIT in the middle of the file ends it for the protocol, but the receiver does
            // not hold it whole: the batch goes on with the next file, and this one is not delivered.
            if (r == ZRINIT)
                g_send.cut = true;
        } else {
            r = sync(true);
            if (frame_end == ZCRCW)
                zm_event(ZM_EV_PROGRESS, ZCRCW);
        }
        if (r == ZACK || r == ZRPOS)
            continue;
        if (r == ZRINIT) {
            // What the receiver sent besides is dropped; the line is watched again only while
            // there was something to drop.
            for (;;) {
                zm_clear_stage();
                bool quiet = port_rx_count(*g_zm.port) == 0;
                port_purge_rx(*g_zm.port);
                if (quiet)
                    break;
                zm_pause(2);
            }
        }
        port_purge_tx(*g_zm.port);
        return r;
    }
}

// Offers the open file with ZFILE until the receiver asks for data or skips it.
int send_one_file()
{
    bool header_started = false;
    for (int retries = NEGOTIATE_RETRIES;;) {
        if (!header_started) {
            std::memcpy(g_zm.hdr, g_zm.settings.zfileOptions, 4);
            std::reverse(g_zm.hdr, g_zm.hdr + 4); // ZF0 travels in ZP3
            zm_send_header(ZFILE, g_zm.binKind);
            std::size_t len = make_file_info();
            zm_send_data(ZCRCW, len, g_zm.work->data);
            zm_drain();
        }
        header_started = false;
        int c = zm_get_header();
        if (c == ZRPOS) {
            if (!seek_file(zm_hdr_pos()))
                return ZM_FILE_ERROR;
            std::int32_t pos = g_send.lastAck = g_zm.file.position;
            g_zm.file.errorCount = 0;
            g_zm.eof = false;
            g_zm.lastRpos = pos - 1;
            zm_event(ZM_EV_DATA_START);
            return stream_file();
        }
        if (zm_fatal(c) || c == ZSKIP)
            return c;
        if (--retries < 0)
            return ZM_SYNC_ERROR;
        if (c == ZRINIT) {
            // The receiver may still be answering an earlier ZFILE: a header that starts within
            // three seconds is read before offering the file again.
            std::uint16_t saved = g_zm.rxTimeout;
            g_zm.rxTimeout = ZRINIT_STAR_WAIT;
            int b;
            do
                b = zm_read_byte();
            while (b > 0 && b != ZPAD);
            g_zm.rxTimeout = saved;
            if (b < 0 && b != ZM_TIMED_OUT)
                return b;
            if (b == ZPAD) {
                zm_unread_byte();
                header_started = true;
            }
        }
    }
}

// What the end of a file tells the status callback: ZRINIT only for a file delivered whole (its
// ZEOF at the full length answered by ZRINIT); a file the receiver ended early counts as skipped.
int delivered_or_skipped(int result)
{
    if (result != ZRINIT)
        return result;
    bool whole = !g_send.cut && g_zm.eof && g_zm.file.position == g_zm.file.length;
    return whole ? ZRINIT : ZSKIP;
}

// Waits for the receiver's ZRINIT after ZRQINIT and adopts what it offers.
int handshake()
{
    static constexpr std::uint8_t WAKE[4] = {'\r', 'r', 'z', '\r'};
    zm_put(WAKE, sizeof WAKE);
    zm_set_hdr_pos(0);
    zm_send_header(ZRQINIT, 'B');
    for (int retries = HANDSHAKE_RETRIES;;) {
        int c = zm_get_header();
        if (c == ZRINIT)
            break;
        if (c == ZCHALLENGE) {
            zm_send_header(ZACK, 'B');
            continue;
        }
        if (c == ZRQINIT && g_zm.hdr[3] == ZCOMMAND)
            continue;
        if (c == ZRQINIT || c == ZCOMMAND)
            c = ZM_TIMED_OUT;
        if (zm_fatal(c))
            return c;
        if (--retries < 0)
            return ZM_SYNC_ERROR;
        zm_set_hdr_pos(0);
        zm_send_header(c == ZM_TIMED_OUT ? ZRQINIT : ZNAK, 'B');
    }
    std::uint8_t caps = g_zm.hdr[3];
    g_zm.binKind = (caps & CANFC32) && (g_zm.rxCaps & CANFC32) ? 'C' : 'A';
    if (caps & ESCCTL)
        g_zm.escapeAll = true;
    if (!(caps & CANFDX))
        g_zm.window = 0;
    g_zm.peerBufSize = static_cast<std::uint16_t>(g_zm.hdr[0] | g_zm.hdr[1] << 8);
    if (g_zm.peerBufSize && g_zm.peerBufSize < g_zm.blockSize)
        g_zm.blockSize = g_zm.peerBufSize;
    g_zm.file.blockSize = g_zm.blockSize;

    if ((g_zm.zsinit & TESCCTL) && !(caps & ESCCTL)) {
        for (int retries = HANDSHAKE_RETRIES;;) {
            zm_set_hdr_pos(0);
            g_zm.hdr[3] = g_zm.zsinit;
            zm_send_header(ZSINIT, 'B');
            const std::uint8_t empty_attn = 0;
            zm_send_data(ZCRCW, 1, &empty_attn);
            zm_drain();
            int c = zm_get_header();
            if (c == ZACK)
                break;
            if (zm_fatal(c))
                return c;
            if (--retries < 0)
                return ZM_SYNC_ERROR;
        }
    }
    return 0;
}

// ZFIN until the receiver answers ZFIN, then "OO". Returns the last answer.
int fin_exchange()
{
    int c = ZM_SYNC_ERROR;
    for (int tries = 0; tries < FIN_TRIES; ++tries) {
        zm_set_hdr_pos(0);
        zm_send_header(ZFIN, 'B');
        c = zm_get_header();
        if (zm_fatal(c) || c == ZM_TIMED_OUT || c == ZFIN)
            break;
    }
    if (c == ZFIN) {
        static constexpr std::uint8_t OVER[2] = {'O', 'O'};
        zm_put(OVER, 2);
        zm_drain(); // the driver has "OO": no pause is needed before the port changes
    }
    return c;
}

// A batch over the files the finder started by `find_start` walks:
//
//   setup ──> "\rrz\r" ZRQINIT ──> ZRINIT ──> [ZSINIT ──> ZACK] ──┐
//                                                                  v
//        ┌──────────────────── next file ─────────────────── ZFILE ──> ZRPOS / ZSKIP
//        │                                                            │
//        │         ┌─────────────────────────────────────────┐        v
//        │         v                                         │   ZDATA ─> subpackets (G,Q,W,E)
//        │       ZACK/ZRPOS (from the position now current) <┘        │
//        │                                                            v
//        └──────────────────────── ZRINIT <─────────────────────── ZEOF
//   no file left ──> ZFIN ──> ZFIN ──> "OO" ──> finish
//
// Within one ZDATA frame each block ends in ZCRCG while streaming, ZCRCQ when a window asks for an
// acknowledgement, ZCRCW when the receiver's buffer is full, after line trouble or right after a
// ZRPOS, and ZCRCE at the end of the file. Repeated ZRPOS for one position halve the block size.
int send_batch(SerialPort& port, const std::function<void(ZmFinder&)>& find_start)
{
    if (zm_setup(port, false) != 0)
        return ZM_MEMORY_ERROR;
    g_send = SendState{};
    // A hundredth of a second of output, but never more than half the ring: above it a fast line
    // could never wait, and blocks would meet a full ring.
    g_send.lowWater = std::min<std::size_t>(g_zm.settings.lineSpeed / 100, PORT_RING_LEN / 2);

    find_start(g_send.finder);
    while (zm_find_next(g_send.finder, hidden_is_ordinary())) {
        ++g_zm.file.filesLeft;
        g_zm.file.bytesLeft += static_cast<std::int32_t>(g_send.finder.entry.length);
    }
    if (g_zm.file.filesLeft == 0) {
        (void)fin_exchange();
        return zm_finish(0);
    }
    int result = handshake();
    if (result != 0)
        return zm_finish(result);

    find_start(g_send.finder);
    while (zm_find_next(g_send.finder, hidden_is_ordinary())) {
        const ZmEntry& e = g_send.finder.entry;
        g_zm.path = e.path;
        g_zm.file.name = e.path;
        g_zm.file.length = static_cast<std::int32_t>(e.length);
        g_zm.file.position = 0;
        g_zm.mtime = zm_time_to_line(e.mtime);
        g_zm.mode = e.attributes;
        g_zm.fileFd.reset(::open(e.path.c_str(), O_RDONLY | O_CLOEXEC));
        if (g_zm.fileFd.valid()) {
            g_zm.reader = std::make_unique<FileReader>(g_zm.fileFd.get(), 0, std::max<std::size_t>(512, g_zm.settings.fileBufferSize));
            g_send.cut = false;
            result = send_one_file();
            (void)zm_close_file();
            zm_event(ZM_EV_FILE_END, delivered_or_skipped(result));
        }
        g_zm.file.filesLeft = std::max(0, g_zm.file.filesLeft - 1);
        g_zm.file.bytesLeft = std::max<std::int32_t>(0, g_zm.file.bytesLeft - g_zm.file.length);
        if (result < 0 || zm_fatal(result))
            break;
    }
    if (result >= 0 && !zm_fatal(result))
        result = fin_exchange();
    return zm_finish(result);
}

} // namespace

int zmodem_send(SerialPort& port, const char* list)
{
    return send_batch(port, [list](ZmFinder& f) { zm_find_start(f, list); });
}

int zmodem_send_names(SerialPort& port, const std::vector<std::string>& names)
{
    return send_batch(port, [&names](ZmFinder& f) { zm_find_start(f, names); });
}
