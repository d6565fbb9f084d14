// ZMODEM framing: what the sender and the receiver share.
// Transfer module, on the serial port layer and the tick timer only: it never touches a screen or a
// keyboard itself (the application's status callback and key hook do), and it measures time only in
// ticks. Headers come in three kinds on the line:
//
//   hex     '*' '*' ZDLE 'B'  type ZP0 ZP1 ZP2 ZP3 crc16-hi crc16-lo  (14 lower-case hex digits)
//           CR LF [XON unless ZFIN or ZACK]
//   binary  '*' ZDLE 'A'  type ZP0..ZP3 crc16-hi crc16-lo             (through the escaper)
//   binary  '*' ZDLE 'C'  type ZP0..ZP3 ~crc32, low byte first        (through the escaper)
//
// A data subpacket is the escaped data, ZDLE and the frame-end letter (unescaped), then the CRC of
// data and letter through the escaper, and an XON after ZCRCW. ZDLE x means x ^ 0x40; five CANs in a
// row are a cancel from the other side.
#include "zmodem/zmframe.h"

#include "serial/ticks.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

ZmContext g_zm;

namespace {

// Result codes and frame types, each with its display name and its class bits, indexed by code + 12.
struct ZmCodeInfo {
    int code;
    const char* name;
    std::uint8_t classBits;
};
constexpr std::uint8_t FATAL = ZM_CLASS_FATAL, RETRY = ZM_CLASS_RETRY, TIMEOUT = ZM_CLASS_TIMEOUT,
                       CANCEL = ZM_CLASS_CANCEL, READY = ZM_CLASS_READY, FINISH = ZM_CLASS_FINISH;
constexpr ZmCodeInfo CODES[] = {
    {.code = -12, .name = "Garbage Count", .classBits = RETRY},
    {.code = -11, .name = "Long Packet", .classBits = RETRY},
    {.code = -10, .name = "Garbled Packet", .classBits = RETRY},
    {.code = -9, .name = "Bad Crc", .classBits = RETRY},
    {.code = -8, .name = "Timed Out", .classBits = TIMEOUT},
    {.code = -7, .name = "Unknown Hdr", .classBits = 0},
    {.code = -6, .name = "Sync Error", .classBits = FATAL | CANCEL},
    {.code = -5, .name = "Memory Error", .classBits = FATAL | CANCEL},
    {.code = -4, .name = "File Error", .classBits = FATAL | CANCEL},
    {.code = -3, .name = "Lost Carrier", .classBits = FATAL},
    {.code = -2, .name = "Remote Abort", .classBits = FATAL},
    {.code = -1, .name = "Local Abort", .classBits = FATAL | CANCEL},
    {.code = ZRQINIT, .name = "", .classBits = 0}, // and success
    {.code = ZRINIT, .name = "", .classBits = READY},
    {.code = ZSINIT, .name = "", .classBits = 0},
    {.code = ZACK, .name = "", .classBits = 0},
    {.code = ZFILE, .name = "", .classBits = 0},
    {.code = ZSKIP, .name = "", .classBits = READY},
    {.code = ZNAK, .name = "", .classBits = 0},
    {.code = ZABORT, .name = "", .classBits = FATAL},
    {.code = ZFIN, .name = "", .classBits = FINISH},
    {.code = ZRPOS, .name = "", .classBits = 0},
    {.code = ZDATA, .name = "", .classBits = 0},
    {.code = ZEOF, .name = "", .classBits = 0},
    {.code = ZFERR, .name = "", .classBits = 0},
    {.code = ZCRC, .name = "", .classBits = 0},
    {.code = ZCHALLENGE, .name = "", .classBits = 0},
    {.code = ZCOMPL, .name = "", .classBits = 0},
    {.code = ZCAN, .name = "", .classBits = FATAL},
    {.code = ZFREECNT, .name = "", .classBits = 0},
    {.code = ZCOMMAND, .name = "", .classBits = 0},
    {.code = ZSTDERR, .name = "", .classBits = 0},
};
constexpr int CODE_FIRST = -12;
static_assert(std::size(CODES) == 32);
constexpr bool codes_in_order()
{
    for (std::size_t i = 0; i < std::size(CODES); ++i)
        if (CODES[i].code != CODE_FIRST + static_cast<int>(i))
            return false;
    return true;
}
static_assert(codes_in_order());

const ZmCodeInfo* code_info(int code)
{
    int i = code - CODE_FIRST;
    return i >= 0 && i < static_cast<int>(std::size(CODES)) ? &CODES[i] : nullptr;
}

// CRC tables, computed by the compiler. CRC-32 has eight: table k gives the CRC of a byte followed
// by k zero bytes, so that eight bytes are folded in at once.
constexpr std::array<std::uint16_t, 256> make_crc16_table()
{
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        t[i] = static_cast<std::uint16_t>(crc);
    }
    return t;
}
using Crc32Table = std::array<std::uint32_t, 256>;
constexpr std::array<Crc32Table, 8> make_crc32_tables()
{
    std::array<Crc32Table, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        t[0][i] = crc;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
constexpr auto CRC16_TABLE = make_crc16_table();
constexpr auto CRC32_TABLES = make_crc32_tables();

inline std::uint16_t crc16_step(std::uint16_t crc, std::uint8_t b)
{
    return static_cast<std::uint16_t>((crc << 8) ^ CRC16_TABLE[((crc >> 8) ^ b) & 0xFF]);
}
inline std::uint32_t crc32_step(std::uint32_t crc, std::uint8_t b) { return CRC32_TABLES[0][(crc ^ b) & 0xFF] ^ (crc >> 8); }
constexpr std::uint32_t CRC32_RESIDUE = 0xDEBB20E3u;

// How each byte goes out: plain, always escaped, or escaped only right after '@' (the low seven
// bits of the last byte on the line), so that "@\r" never reaches a telnet-style link. In normal
// mode the flow-control bytes and ZDLE with their high-bit twins are escaped, CR and CR|0x80 after
// '@'; in escape-all mode every C0 and C1 control byte, CR included, since a receiver that asked
// for it drops every raw control byte.
enum class Escape : std::uint8_t { PLAIN, ALWAYS, AFTER_AT };
constexpr std::array<Escape, 256> make_escape_table(bool all)
{
    std::array<Escape, 256> t{};
    for (int c : {0x0D, 0x8D})
        t[c] = Escape::AFTER_AT;
    for (int c : {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93})
        t[c] = Escape::ALWAYS;
    if (all)
        for (int c = 0; c < 256; ++c)
            if ((c & 0x7F) < 0x20)
                t[c] = Escape::ALWAYS;
    return t;
}
constexpr auto ESCAPE_NORMAL = make_escape_table(false);
constexpr auto ESCAPE_ALL = make_escape_table(true);

// Decoder results beyond 0..255.
constexpr int GOT_FRAME = 0x100; // | frame-end letter
constexpr int GOT_CAN = 0x200;   // five CANs in a row

constexpr char HEX[] = "0123456789abcdef";
constexpr std::uint16_t CANCEL_PAUSE = 9;
constexpr std::uint16_t STALL_TICKS = 4;
constexpr unsigned WAIT_SLICE_MS = 10;
constexpr unsigned LOOK_REFILLS = 65536 / sizeof g_zm.stage;

bool carrier_lost() { return !(g_zm.settings.options & ZM_OPT_IGNORE_CARRIER) && !port_carrier(*g_zm.port); }

// Esc and the carrier, looked at while waiting for the line: the line error they make, else 0.
// Line settings changed behind the port's back are put back at the same time.
int look_at_line()
{
    port_keep_settings(*g_zm.port);
    if (zm_escape_pressed())
        g_zm.lineError = ZM_LOCAL_ABORT;
    else if (carrier_lost())
        g_zm.lineError = ZM_LOST_CARRIER;
    return g_zm.lineError;
}

// Reports changes of CTS (line states 2 and 3) and of an XOFF hold (1 and 0) through event 7, and
// releases a hold that has outlasted the transmit-hold limit.
void report_line_state(SerialPort& port)
{
    bool cts = port_cts(port);
    if (cts != g_zm.lastCts) {
        zm_event(ZM_EV_LINE_STATE, cts ? 2 : 3);
        g_zm.lastCts = cts;
    }
    bool held = port_tx_held(port);
    if (held && g_zm.lastHeld && deadline_passed(g_zm.holdDeadline)) {
        port_resume_tx(port);
        held = port_tx_held(port);
    }
    if (held != g_zm.lastHeld) {
        zm_event(ZM_EV_LINE_STATE, held ? 1 : 0);
        g_zm.lastHeld = held;
        if (held)
            deadline_set(g_zm.holdDeadline, g_zm.settings.txHoldLimit);
    }
}
// A subpacket or binary header is built whole in the context's line buffer and queued with one
// write: escaped bytes are appended at `at`, which comes back moved past them.
std::uint8_t* escape_into(std::uint8_t* at, const std::uint8_t* src, std::size_t len)
{
    const auto& how = g_zm.escapeAll ? ESCAPE_ALL : ESCAPE_NORMAL;
    for (const std::uint8_t* end = src + len; src < end; ++src) {
        std::uint8_t c = *src;
        if (Escape e = how[c]; e != Escape::PLAIN) {
            std::uint8_t last = at > g_zm.lineOut ? at[-1] : g_zm.lastSent;
            if (e == Escape::ALWAYS || (last & 0x7F) == '@') {
                *at++ = ZDLE;
                c ^= 0x40;
            }
        }
        *at++ = c;
    }
    return at;
}

// Queues what was built in the line buffer up to `end`; its last byte is the last one sent.
void put_line_out(const std::uint8_t* end)
{
    if (end == g_zm.lineOut)
        return;
    g_zm.lastSent = end[-1];
    zm_put(g_zm.lineOut, static_cast<std::size_t>(end - g_zm.lineOut));
}

// One byte through the ZDLE decoder: data 0..255, GOT_FRAME | letter, GOT_CAN or a read error.
int read_decoded()
{
    int c;
    for (;;) {
        c = zm_read_byte();
        if (c < 0)
            return c;
        if (c == ZDLE)
            break;
        if (c != XON && c != XOFF && c != (XON | 0x80) && c != (XOFF | 0x80))
            return c;
    }
    int cans = 1;
    for (;;) {
        c = zm_read_byte();
        if (c < 0)
            return c;
        if (c == CAN) {
            if (++cans >= 5)
                return GOT_CAN;
            continue;
        }
        if (c == XON || c == XOFF || c == (XON | 0x80) || c == (XOFF | 0x80))
            continue;
        if (c >= ZCRCE && c <= ZCRCW)
            return GOT_FRAME | c;
        if ((c & 0x60) == 0x40)
            return c ^ 0x40;
        if (c == 'l')
            return 0x7F;
        if (c == 'm')
            return 0xFF;
        return ZM_GARBAGE_COUNT;
    }
}

// One byte with bit 7 removed, flow-control bytes (all control bytes but CR, LF and CAN, and DEL,
// in escape-all mode) dropped.
int read_7bit()
{
    for (;;) {
        int c = zm_read_byte();
        if (c < 0)
            return c;
        c &= 0x7F;
        if (g_zm.escapeAll) {
            if ((c < 0x20 && c != '\r' && c != '\n' && c != CAN) || c == 0x7F)
                continue;
        } else if (c == XON || c == XOFF) {
            continue;
        }
        return c;
    }
}

int read_hex_byte()
{
    int v = 0;
    for (int i = 0; i < 2; ++i) {
        int c = read_7bit();
        if (c < 0)
            return c;
        if (c >= '0' && c <= '9')
            v = v << 4 | (c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v << 4 | (c - 'a' + 10);
        else
            return ZM_GARBLED_PACKET;
    }
    return v;
}

// The body of a header after '*' ZDLE kind: the type, or a read error, GOT_FRAME or GOT_CAN.
int read_header_body(char kind)
{
    std::uint8_t b[9];
    int n = kind == 'C' ? 9 : 7;
    for (int i = 0; i < n; ++i) {
        int c = kind == 'B' ? read_hex_byte() : read_decoded();
        if (c < 0 || c > 0xFF)
            return c;
        b[i] = static_cast<std::uint8_t>(c);
    }
    if (kind == 'C' ? zm_crc32(b, 9) != CRC32_RESIDUE : zm_crc16(b, 7) != 0)
        return ZM_BAD_CRC;
    std::memcpy(g_zm.hdr, b + 1, 4);
    g_zm.rxCrc32 = kind == 'C';
    if (kind == 'C')
        g_zm.binKind = 'C';
    if (kind == 'B') {
        // The CR LF after a hex header, read with a short time-out.
        std::uint16_t saved = g_zm.rxTimeout;
        g_zm.rxTimeout = 2;
        if ((zm_read_byte() & 0x7F) == '\r')
            (void)zm_read_byte();
        g_zm.rxTimeout = saved;
    }
    return b[0];
}

} // namespace

// Module interface

const char* zm_result_name(int code)
{
    const ZmCodeInfo* info = code < 0 ? code_info(code) : nullptr;
    return info ? info->name : "";
}

std::uint8_t zm_class(int code)
{
    const ZmCodeInfo* info = code_info(code);
    return info ? info->classBits : 0;
}

ZmSettings& zm_settings() { return g_zm.settings; }
void zm_set_status_callback(ZmStatusFn fn) { g_zm.status = fn; }
void zm_set_key_hook(ZmKeyFn fn) { g_zm.keys = fn; }
const ZmFileStatus& zm_file_status() { return g_zm.file; }

void zm_reset()
{
    g_zm.~ZmContext();
    new (&g_zm) ZmContext{};
}

void zm_event(int event, int code, int kind)
{
    if (g_zm.status)
        g_zm.status(event, code, kind);
}

bool zm_escape_pressed()
{
    if (!g_zm.keys)
        return false;
    for (int k; (k = g_zm.keys()) >= 0;)
        if (k == 0x1B)
            return true;
    return false;
}

std::int32_t zm_hdr_pos() { return static_cast<std::int32_t>(le32(g_zm.hdr)); }
void zm_set_hdr_pos(std::int32_t pos) { put_le32(g_zm.hdr, static_cast<std::uint32_t>(pos)); }

std::uint16_t zm_crc16(const std::uint8_t* p, std::size_t len, std::uint16_t crc)
{
    for (std::size_t i = 0; i < len; ++i)
        crc = crc16_step(crc, p[i]);
    return crc;
}

std::uint32_t zm_crc32(const std::uint8_t* p, std::size_t len, std::uint32_t crc)
{
    const auto& t = CRC32_TABLES;
    for (; len >= 8; p += 8, len -= 8) {
        std::uint32_t lo = crc ^ le32(p), hi = le32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
              t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; len > 0; ++p, --len)
        crc = crc32_step(crc, *p);
    return crc;
}

// Sending

// Waiting for room is waiting for the transmitter (flow control, stalls, Esc, carrier); output that
// does not move at all for the receive time-out ends the wait.
void zm_put(const void* buf, std::size_t len)
{
    SerialPort& port = *g_zm.port;
    std::size_t least = SIZE_MAX;
    std::uint32_t give_up = 0;
    while (g_zm.lineError == 0 && port_write(port, buf, len) < 0) {
        if (std::size_t pending = port_tx_pending(port); pending < least) {
            least = pending;
            deadline_set(give_up, g_zm.settings.rxTimeout);
        } else if (deadline_passed(give_up)) {
            g_zm.lineError = ZM_TIMED_OUT;
            break;
        }
        (void)zm_wait_transmit(PORT_RING_LEN - len);
    }
}

void zm_send_header(int type, char kind)
{
    std::uint8_t b[9] = {static_cast<std::uint8_t>(type), g_zm.hdr[0], g_zm.hdr[1], g_zm.hdr[2], g_zm.hdr[3]};
    if (kind == 'B') {
        std::uint16_t crc = zm_crc16(b, 5);
        b[5] = static_cast<std::uint8_t>(crc >> 8);
        b[6] = static_cast<std::uint8_t>(crc);
        std::uint8_t* at = g_zm.lineOut;
        for (std::uint8_t lead : {ZPAD, ZPAD, ZDLE, std::uint8_t{'B'}})
            *at++ = lead;
        for (int i = 0; i < 7; ++i) {
            *at++ = static_cast<std::uint8_t>(HEX[b[i] >> 4]);
            *at++ = static_cast<std::uint8_t>(HEX[b[i] & 15]);
        }
        *at++ = '\r';
        *at++ = '\n';
        if (type != ZFIN && type != ZACK)
            *at++ = XON;
        put_line_out(at);
        g_zm.txCrc32 = false;
    } else {
        std::uint8_t* at = g_zm.lineOut;
        *at++ = ZPAD;
        *at++ = ZDLE;
        *at++ = static_cast<std::uint8_t>(kind);
        std::size_t n = 7;
        if (kind == 'C') {
            put_le32(b + 5, ~zm_crc32(b, 5));
            n = 9;
        } else {
            std::uint16_t crc = zm_crc16(b, 5);
            b[5] = static_cast<std::uint8_t>(crc >> 8);
            b[6] = static_cast<std::uint8_t>(crc);
        }
        put_line_out(escape_into(at, b, n));
        g_zm.txCrc32 = kind == 'C';
    }
    zm_event(ZM_EV_HEADER_OUT, type, kind);
    zm_drain();
}

void zm_send_data(int frame_end, std::size_t len, const std::uint8_t* buf)
{
    std::uint8_t* at = escape_into(g_zm.lineOut, buf, len);
    *at++ = ZDLE;
    *at++ = static_cast<std::uint8_t>(frame_end);
    std::uint8_t crc[4];
    if (g_zm.txCrc32) {
        std::uint32_t c = zm_crc32(buf, len);
        c = crc32_step(c, static_cast<std::uint8_t>(frame_end));
        put_le32(crc, ~c);
        at = escape_into(at, crc, 4);
    } else {
        std::uint16_t c = crc16_step(zm_crc16(buf, len), static_cast<std::uint8_t>(frame_end));
        crc[0] = static_cast<std::uint8_t>(c >> 8);
        crc[1] = static_cast<std::uint8_t>(c);
        at = escape_into(at, crc, 2);
    }
    if (frame_end == ZCRCW)
        *at++ = XON;
    put_line_out(at);
}

// A queue that does not move for 4 ticks while nothing holds it is restarted.
int zm_wait_transmit(std::size_t low_water)
{
    SerialPort& port = *g_zm.port;
    if (g_zm.lineError)
        return g_zm.lineError;
    report_line_state(port);
    std::size_t pending = port_tx_pending(port);
    if (pending <= low_water)
        return 1;
    if (look_at_line())
        return g_zm.lineError;
    std::uint32_t stall;
    deadline_set(stall, STALL_TICKS);
    for (;;) {
        port_wait(port, WAIT_SLICE_MS);
        std::size_t now = port_tx_pending(port);
        if (now != pending || now <= low_water || port_tx_held(port) || !port_cts(port))
            break;
        if (deadline_passed(stall)) {
            zm_event(ZM_EV_LINE_STATE, 4);
            port_restart(port);
            return 1;
        }
    }
    report_line_state(port);
    if (port_tx_pending(port) > low_water) {
        zm_event(ZM_EV_IDLE);
        return 0;
    }
    return 1;
}

void zm_drain()
{
    while (zm_wait_transmit(0) == 0) {
    }
}

void zm_send_cancel()
{
    static constexpr std::uint8_t SEQ[16] = {CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, 8, 8, 8, 8, 8, 8, 8, 8};
    // Sent whatever failed before: the purged ring takes it whole.
    port_purge_tx(*g_zm.port);
    (void)port_write(*g_zm.port, SEQ, sizeof SEQ);
    zm_event(ZM_EV_HEADER_OUT, -1, 3);
    zm_pause(CANCEL_PAUSE);
    zm_clear_stage();
    port_purge_rx(*g_zm.port);
}

void zm_pause(std::uint16_t ticks)
{
    std::uint32_t d;
    deadline_set(d, ticks);
    while (!deadline_passed(d)) {
        zm_event(ZM_EV_IDLE);
        port_wait(*g_zm.port, WAIT_SLICE_MS);
    }
}

// Receiving

int zm_read_byte()
{
    if (g_zm.stageLeft > 0) {
        --g_zm.stageLeft;
        return g_zm.stage[g_zm.stageOfs++];
    }
    if (g_zm.lineError)
        return g_zm.lineError;
    SerialPort& port = *g_zm.port;
    // The keys and the carrier are looked at even while bytes keep coming: once a tick, and at
    // least every 64 KB of input however fast it comes.
    if (std::uint32_t now = tick_count(); now != g_zm.lastLook || ++g_zm.refills == LOOK_REFILLS) {
        g_zm.lastLook = now;
        g_zm.refills = 0;
        if (look_at_line())
            return g_zm.lineError;
    }
    g_zm.stageOfs = 0;
    g_zm.stageLeft = port_read(port, g_zm.stage, sizeof g_zm.stage);
    if (g_zm.stageLeft > 0) {
        --g_zm.stageLeft;
        return g_zm.stage[g_zm.stageOfs++];
    }
    std::uint32_t rx_deadline, xon_deadline;
    deadline_set(rx_deadline, g_zm.rxTimeout);
    deadline_set(xon_deadline, g_zm.settings.xonRepeat);
    for (;;) {
        zm_event(ZM_EV_IDLE);
        if (look_at_line())
            return g_zm.lineError;
        g_zm.stageLeft = port_read(port, g_zm.stage, sizeof g_zm.stage);
        if (g_zm.stageLeft > 0) {
            --g_zm.stageLeft;
            return g_zm.stage[g_zm.stageOfs++];
        }
        if (deadline_passed(rx_deadline))
            return ZM_TIMED_OUT;
        if ((port_flow_mode(port) & PORT_FLOW_XON) && deadline_passed(xon_deadline)) {
            zm_put(&XON, 1);
            deadline_set(xon_deadline, g_zm.settings.xonRepeat);
        }
        port_wait(port, WAIT_SLICE_MS);
    }
}

void zm_unread_byte()
{
    if (g_zm.stageOfs > 0) {
        --g_zm.stageOfs;
        ++g_zm.stageLeft;
    }
}

void zm_clear_stage()
{
    g_zm.stageOfs = 0;
    g_zm.stageLeft = 0;
}

int zm_get_header()
{
    std::uint16_t countdown = g_zm.garbageLimit;
    int result = 0;
    for (;;) {
        if (--countdown == 0)
            result = ZM_GARBAGE_COUNT;
        if (result < 0 || result == GOT_CAN) {
            if (result == GOT_CAN)
                result = ZM_REMOTE_ABORT;
            zm_event(ZM_EV_HEADER_IN, result, 3);
            return result;
        }
        int c = zm_read_byte();
        if (c == CAN) {
            int run = 1;
            while (run < 5 && (c = zm_read_byte()) == CAN)
                ++run;
            if (run == 5) {
                result = GOT_CAN;
                continue;
            }
            if (c == ZCRCW) {
                result = ZM_GARBLED_PACKET;
                continue;
            }
        }
        if (c < 0) {
            result = c;
            continue;
        }
        if ((c & 0x7F) != ZPAD)
            continue;
        // Further pads count as garbage: an endless run of them is not a header.
        do
            c = read_7bit();
        while (c == ZPAD && --countdown != 0);
        if (c == ZPAD) {
            result = ZM_GARBAGE_COUNT;
            continue;
        }
        if (c == ZDLE)
            c = read_7bit();
        else if (c >= 0)
            continue;
        if (c < 0) {
            result = c;
            continue;
        }
        if (c != 'A' && c != 'B' && c != 'C')
            continue;
        char kind = static_cast<char>(c);
        result = read_header_body(kind);
        if (result < 0 || result > 0xFF)
            continue;
        zm_event(ZM_EV_HEADER_IN, result, kind);
        return result;
    }
}

int zm_receive_data(std::uint8_t* buf, std::size_t max)
{
    std::size_t len = 0;
    g_zm.rxDataLen = 0;
    for (;;) {
        int c = read_decoded();
        if (c < 0)
            return c;
        if (c == GOT_CAN)
            return ZCAN;
        if (c & GOT_FRAME) {
            int frame_end = c & 0xFF;
            auto letter = static_cast<std::uint8_t>(frame_end);
            int n = g_zm.rxCrc32 ? 4 : 2;
            for (int i = 0; i < n; ++i) {
                int d = read_decoded();
                if (d < 0)
                    return d;
                if (d == GOT_CAN)
                    return ZCAN;
                if (d & GOT_FRAME)
                    return ZM_GARBAGE_COUNT;
                g_zm.rxCrc[i] = static_cast<std::uint8_t>(d);
            }
            // One CRC, over the data in one pass, then the letter and the CRC bytes.
            bool good = g_zm.rxCrc32
                            ? zm_crc32(g_zm.rxCrc, 4, crc32_step(zm_crc32(buf, len), letter)) == CRC32_RESIDUE
                            : zm_crc16(g_zm.rxCrc, 2, crc16_step(zm_crc16(buf, len), letter)) == 0;
            if (!good)
                return ZM_GARBLED_PACKET;
            g_zm.rxDataLen = static_cast<int>(len);
            return frame_end;
        }
        if (len > max)
            return ZM_LONG_PACKET;
        buf[len++] = static_cast<std::uint8_t>(c);
    }
}

// Start and end

// Transfer mode: the line text gets "N81" and XON/XOFF is on while any transfer runs; the outermost
// setup saves what the port had and the matching finish puts it back.
int zm_setup(SerialPort& port, bool receiving)
{
    g_zm.port = &port;
    g_zm.work.reset(new (std::nothrow) ZmWork{});
    if (!g_zm.work)
        return ZM_MEMORY_ERROR;
    if (g_zm.nesting++ == 0) {
        std::strcpy(g_zm.savedLine, port.line);
        g_zm.savedFlow = port_flow_mode(port) & PORT_FLOW_XON;
    }
    char line[PORT_LINE_MAX + 1];
    std::strcpy(line, port.line);
    if (std::size_t n = std::strlen(line); n >= 3)
        std::memcpy(line + n - 3, "N81", 3);
    port_set_xon_xoff(port, PORT_FLOW_XON_OUT);
    (void)port_set_line(port, line);

    ZmSettings& s = g_zm.settings;
    g_zm.receiving = receiving;
    g_zm.escapeAll = (s.options & ZM_OPT_ESCAPE_ALL) != 0;
    g_zm.rxCaps = g_zm.escapeAll ? s.rxFlags | ESCCTL : s.rxFlags & ~ESCCTL;
    g_zm.zsinit = g_zm.escapeAll ? s.zsinitFlags | TESCCTL : s.zsinitFlags & ~TESCCTL;
    g_zm.file = ZmFileStatus{};
    g_zm.lastSent = 0;
    g_zm.rposRepeats = 0;
    g_zm.binKind = 'A';
    g_zm.rxCrc32 = g_zm.txCrc32 = false;
    g_zm.blockSize = 1024;
    g_zm.rxTimeout = s.rxTimeout;
    g_zm.eof = false;
    g_zm.lastCts = port_cts(port);
    g_zm.lastHeld = false;
    g_zm.lineError = 0;
    zm_clear_stage();
    g_zm.window = 0;
    if (s.windowSize) {
        g_zm.window = std::max<std::uint32_t>(128, s.windowSize / 128 * 128);
        g_zm.blockSize = static_cast<int>(std::min<std::uint32_t>(1024, g_zm.window / 4));
    }
    if (s.lineSpeed == 0)
        s.lineSpeed = static_cast<std::uint32_t>(std::strtoul(port.line, nullptr, 10));
    g_zm.garbageLimit =
        s.lineSpeed <= 38400 ? static_cast<std::uint16_t>(g_zm.blockSize + static_cast<int>(s.lineSpeed)) : 0;
    g_zm.file.blockSize = g_zm.blockSize;
    return 0;
}

int zm_finish(int result)
{
    if (result == ZCOMPL || result == ZFIN)
        result = 0;
    else if (result == ZCAN || result == ZABORT)
        result = ZM_REMOTE_ABORT;
    else if (result > 0 || result < ZM_SYNC_ERROR)
        result = ZM_SYNC_ERROR;
    if (zm_class(result) & ZM_CLASS_CANCEL)
        zm_send_cancel();
    (void)zm_close_file();
    g_zm.work.reset();
    if (g_zm.nesting > 0 && --g_zm.nesting == 0) {
        port_set_xon_xoff(*g_zm.port, g_zm.savedFlow);
        (void)port_set_line(*g_zm.port, g_zm.savedLine);
    }
    while (g_zm.keys && g_zm.keys() >= 0) {
    }
    return result;
}
