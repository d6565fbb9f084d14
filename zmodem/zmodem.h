// The transfer module: ZMODEM sender and receiver over the serial port, with the settings an
// application sets once, one status callback for everything a user may want to see, and the result
// codes with their display names.
#pragma once

#include "serial/port.h"

#include <cstdint>
#include <string>
#include <vector>

// Result codes
// 0 is success; the errors below are what zmodem_send and zmodem_receive end with (-1..-6) and what
// the status callback reports along the way (all of them).
constexpr int ZM_LOCAL_ABORT = -1;
constexpr int ZM_REMOTE_ABORT = -2;
constexpr int ZM_LOST_CARRIER = -3;
constexpr int ZM_FILE_ERROR = -4;
constexpr int ZM_MEMORY_ERROR = -5;
constexpr int ZM_SYNC_ERROR = -6;
constexpr int ZM_UNKNOWN_HDR = -7;
constexpr int ZM_TIMED_OUT = -8;
constexpr int ZM_BAD_CRC = -9;
constexpr int ZM_GARBLED_PACKET = -10;
constexpr int ZM_LONG_PACKET = -11;
constexpr int ZM_GARBAGE_COUNT = -12;

// Display name of an error code ("Local Abort" ... "Garbage Count"); "" for other values.
const char* zm_result_name(int code);

// Settings
// zm_options bits
constexpr std::uint8_t ZM_OPT_POLICY = 0x07;         // existing received file: 0 skip, 1 resume, 2 new name, 3 replace
constexpr std::uint8_t ZM_OPT_SET_DATE = 0x08;       // give a received file the sender's time
constexpr std::uint8_t ZM_OPT_ESCAPE_ALL = 0x10;     // escape every control character
constexpr std::uint8_t ZM_OPT_IGNORE_CARRIER = 0x20; // go on when the carrier drops
// A received file is written under its partial name (the name, its announced length and time, and
// ".part") and takes its own name only when complete; a complete file of that name is never
// replaced: the new one takes a free name (ZmSettings::freeName). A cut file stays for the next
// offer of the same file, which resumes it; partials no offer came back for are removed after
// ZM_PARTIAL_KEEP_DAYS. The policy bits are not used.
constexpr std::uint8_t ZM_OPT_PARTIAL = 0x40;
constexpr int ZM_PARTIAL_KEEP_DAYS = 5;
// zm_path_options bits
constexpr std::uint8_t ZM_PATH_KEEP = 0x10;       // send and accept path names
constexpr std::uint8_t ZM_PATH_ATTRIBUTES = 0x20; // send DOS attributes in the mode field, apply received ones
constexpr std::uint8_t ZM_PATH_HIDDEN = 0x40;     // hidden files count as ordinary when searching

struct ZmSettings {
    std::uint8_t options = 0x01 | ZM_OPT_SET_DATE | ZM_OPT_IGNORE_CARRIER;
    std::uint8_t pathOptions = 0;
    std::uint32_t windowSize = 0;    // sender's unacknowledged-data limit; 0 = none
    std::uint8_t rxFlags = 0x27;     // ZRINIT ZF0: CANFDX | CANOVIO | CANBRK | CANFC32
    std::uint8_t rxZf1 = 0;          // ZRINIT ZF1
    std::uint16_t rxBufferSize = 0;  // sent in ZRINIT; 0 = full streaming
    std::uint8_t zsinitFlags = 0;    // sender's ZSINIT ZF0
    std::uint8_t zfileOptions[4] = {}; // ZF0..ZF3 of every ZFILE header
    std::uint32_t lineSpeed = 0;     // bits/s; 0 = take it from the port's line text
    std::uint16_t rxTimeout = 182;   // ticks to wait for one byte
    std::uint16_t fileBufferSize = 2048;
    std::uint16_t xonRepeat = 72;    // ticks between XONs while waiting for input
    std::uint16_t txHoldLimit = 126; // ticks an XOFF may hold the transmitter
    std::string receiveDir;          // received files go here; empty = the current directory
    // With ZM_OPT_PARTIAL: a free name for a complete file whose own name (`path`) is taken, ""
    // when there is none; nullptr takes the numbered name.
    std::string (*freeName)(const std::string& path) = nullptr;
};
// The settings of the next transfers; an application sets them before its first transfer.
ZmSettings& zm_settings();

// Status events
// transfer_status(event, code, kind): 0 header received or a read error (code, kind or 3);
// 1 header sent (type, kind; the cancel sequence as -1, 3); 2 file information known;
// 3 existing-file decision made; 4 data transfer starts; 5 file ended (result); 6 subpacket done
// (frame-end letter); 7 line state while waiting to send (0 released, 1 held, 2 CTS up,
// 3 CTS down, 4 restarted); 8 idle tick in every waiting loop.
enum ZmEvent : int {
    ZM_EV_HEADER_IN = 0,
    ZM_EV_HEADER_OUT = 1,
    ZM_EV_FILE_INFO = 2,
    ZM_EV_DECISION = 3,
    ZM_EV_DATA_START = 4,
    ZM_EV_FILE_END = 5,
    ZM_EV_PROGRESS = 6,
    ZM_EV_LINE_STATE = 7,
    ZM_EV_IDLE = 8,
};
using ZmStatusFn = void (*)(int event, int code, int kind);
// Keyboard check: the next waiting key, or -1 when none waits. Esc (0x1B) aborts a transfer.
using ZmKeyFn = int (*)();
void zm_set_status_callback(ZmStatusFn fn);
void zm_set_key_hook(ZmKeyFn fn);

// What the status callback may show about the current file.
struct ZmFileStatus {
    std::string name;           // full name as the module holds it
    std::string savedAs;        // receiving: where a complete file went when its own name was taken
    std::int32_t length = 0;    // announced (receiving) or real (sending) length
    std::int32_t position = 0;  // bytes done
    std::int32_t filesLeft = 0; // this file included
    std::int32_t bytesLeft = 0;
    int errorCount = 0;
    int blockSize = 0;
};
const ZmFileStatus& zm_file_status();

// Transfers
// Sends every file a list of paths and wildcards names (tokens separated by blanks or commas).
// 0 when all were sent or skipped and the batch was closed; -1..-6 otherwise.
[[nodiscard]] int zmodem_send(SerialPort& port, const char* list);
// Sends the files of a list of whole names (blanks and commas stay inside a name; no wildcards).
[[nodiscard]] int zmodem_send_names(SerialPort& port, const std::vector<std::string>& names);
// Receives a batch into the receive directory; 0 after a complete batch; -1..-6 otherwise.
[[nodiscard]] int zmodem_receive(SerialPort& port);

// Tests
// Settings, callbacks and the transfer context back to their state at program start.
void zm_reset();
