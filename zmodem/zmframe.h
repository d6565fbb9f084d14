// ZMODEM framing shared by the sender and the receiver: frame types, the transfer context, headers,
// escaping, data subpackets, CRCs, the buffered reader, the transmit wait, cancel, setup and finish.
// Module-internal: the rest of the suite uses zmodem.h.
#pragma once

#include "platform/fileio.h"
#include "common/record.h"
#include "zmodem/zmodem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Frame types
enum ZmFrame : int {
    ZRQINIT = 0, ZRINIT = 1, ZSINIT = 2, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6, ZABORT = 7,
    ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11, ZFERR = 12, ZCRC = 13, ZCHALLENGE = 14,
    ZCOMPL = 15, ZCAN = 16, ZFREECNT = 17, ZCOMMAND = 18, ZSTDERR = 19,
};
// Frame ends of a data subpacket
constexpr int ZCRCE = 'h'; // end of frame, header follows
constexpr int ZCRCG = 'i'; // frame goes on
constexpr int ZCRCQ = 'j'; // frame goes on, ZACK expected
constexpr int ZCRCW = 'k'; // end of frame, ZACK expected
// Special bytes
constexpr std::uint8_t ZDLE = 0x18;
constexpr std::uint8_t CAN = 0x18;
constexpr std::uint8_t XON = 0x11;
constexpr std::uint8_t XOFF = 0x13;
constexpr std::uint8_t ZPAD = '*';
// Capability flags
constexpr std::uint8_t CANFDX = 0x01;
constexpr std::uint8_t CANFC32 = 0x20;
constexpr std::uint8_t ESCCTL = 0x40;
constexpr std::uint8_t TESCCTL = 0x40;

// Classes of result codes and frame types
constexpr std::uint8_t ZM_CLASS_FATAL = 0x01;   // ends the current loop at once
constexpr std::uint8_t ZM_CLASS_RETRY = 0x02;   // damage worth a retry
constexpr std::uint8_t ZM_CLASS_TIMEOUT = 0x04;
constexpr std::uint8_t ZM_CLASS_CANCEL = 0x08;  // send the cancel sequence at the end
constexpr std::uint8_t ZM_CLASS_READY = 0x10;   // receiver ready or skip
constexpr std::uint8_t ZM_CLASS_FINISH = 0x20;
std::uint8_t zm_class(int code);
inline bool zm_fatal(int code) { return (zm_class(code) & ZM_CLASS_FATAL) != 0; }

// Layout of the work buffer
constexpr std::size_t ZM_DATA_LEN = 1032;
constexpr std::size_t ZM_ATTN_LEN = 36;
constexpr std::size_t ZM_NAME_LEN = 154;
constexpr std::size_t ZM_NAME_MAX = 147;
struct ZmWork {
    std::uint8_t data[ZM_DATA_LEN]; // one subpacket of up to 1025 bytes
    std::uint8_t attn[ZM_ATTN_LEN]; // the receiver's Attn string
    char name[ZM_NAME_LEN];         // current file name
};
static_assert(sizeof(ZmWork) == 1222);
static_assert(offsetof(ZmWork, attn) == 1032 && offsetof(ZmWork, name) == 1068);

// The transfer context: all state of the one transfer that runs at a time.
struct ZmContext {
    ZmSettings settings;
    ZmStatusFn status = nullptr;
    ZmKeyFn keys = nullptr;

    SerialPort* port = nullptr;
    std::unique_ptr<ZmWork> work;
    std::uint8_t stage[128];  // receive staging buffer
    std::size_t stageOfs = 0;
    std::size_t stageLeft = 0;
    // A subpacket of up to ZM_DATA_LEN bytes as it goes on the line: each byte may be escaped, then
    // ZDLE, the frame end, four CRC bytes (escaped too) and an XON.
    std::uint8_t lineOut[2 * ZM_DATA_LEN + 11];
    std::uint8_t rxCrc[4]; // CRC bytes of a received subpacket
    std::uint8_t hdr[4] = {}; // ZP0..ZP3 of the last header in and the next header out
    bool rxCrc32 = false;
    bool txCrc32 = false;
    char binKind = 'A';
    bool escapeAll = false;
    std::uint8_t lastSent = 0;
    bool receiving = false;
    std::uint8_t rxCaps = 0;   // effective ZRINIT ZF0
    std::uint8_t zsinit = 0;   // effective ZSINIT ZF0
    std::uint32_t window = 0;  // effective window
    std::uint16_t rxTimeout = 182;
    int rxDataLen = 0;
    // The line failed while the module waited for it (Esc, carrier lost, output that no longer
    // moves): from then on every read and wait reports that code, and output is dropped.
    int lineError = 0;
    std::uint32_t lastLook = 0; // tick of the last look at the keys and the carrier while reading
    unsigned refills = 0;       // refills of the staging buffer since then

    // Current file
    UniqueFd fileFd;
    std::unique_ptr<FileReader> reader; // sending
    std::unique_ptr<FileWriter> writer; // receiving
    std::string path;         // where the file lies on this system
    std::int32_t mtime = 0;   // Unix time as sent or received
    std::uint8_t mode = 0;    // DOS attributes
    bool eof = false;
    ZmFileStatus file;

    int blockSize = 1024;
    std::uint16_t garbageLimit = 0; // 0 counts 65536
    std::int32_t lastRpos = 0;
    int rposRepeats = 0;
    std::uint16_t peerBufSize = 0; // receiver buffer size from ZRINIT

    // Transmit-wait memory
    bool lastCts = true;
    bool lastHeld = false;
    std::uint32_t holdDeadline = 0;

    // Port settings saved while in transfer mode
    char savedLine[PORT_LINE_MAX + 1] = {};
    unsigned savedFlow = 0;
    int nesting = 0;
};
extern ZmContext g_zm;
// A whole subpacket is queued with one port write, so the transmit ring must take it.
static_assert(sizeof(ZmContext::lineOut) <= PORT_RING_LEN);

// Status
void zm_event(int event, int code = 0, int kind = 0);
// Esc waiting among the keys? Other keys are read and dropped.
bool zm_escape_pressed();

// Header data as a position, and a position into the header data.
std::int32_t zm_hdr_pos();
void zm_set_hdr_pos(std::int32_t pos);

// CRCs
std::uint16_t zm_crc16(const std::uint8_t* p, std::size_t len, std::uint16_t crc = 0);
std::uint32_t zm_crc32(const std::uint8_t* p, std::size_t len, std::uint32_t crc = 0xFFFFFFFFu);

// Sending
// Queues bytes on the port, waiting for room in the transmit ring as long as the line moves: a
// block is never dropped. When the wait fails, the block is dropped and the line error kept.
void zm_put(const void* buf, std::size_t len);
void zm_send_header(int type, char kind);
void zm_send_data(int frame_end, std::size_t len, const std::uint8_t* buf);
// 1 done, 0 still above the low-water mark, or the line error (-1 Esc, -3 carrier lost, -8 output
// that stopped moving).
int zm_wait_transmit(std::size_t low_water);
// Waits until the transmit queue is empty.
void zm_drain();
void zm_send_cancel();
void zm_pause(std::uint16_t ticks);

// Receiving
int zm_read_byte();
// Puts the byte just read back in front of the staging buffer.
void zm_unread_byte();
void zm_clear_stage();
int zm_get_header();
int zm_receive_data(std::uint8_t* buf, std::size_t max);

// Start and end
[[nodiscard]] int zm_setup(SerialPort& port, bool receiving);
int zm_finish(int result);
// Closes the current file (stamping a received one with the sender's time when `stamp`); false
// when data could not be written.
bool zm_close_file(bool stamp = true);
