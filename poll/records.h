// MVPoll's two record files: MVPoll.Cfg, the poller's configuration (one 256-byte record), and
// TRELX.Dat, the systems file (one 256-byte record per system, record k for system k + 1), with the
// per-system directories named after the system numbers.
#pragma once

#include "common/record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Configuration
inline constexpr char POLL_CONFIG_FILE[] = "MVPoll.Cfg";
inline constexpr std::size_t POLL_CONFIG_LEN = 256;

// MVPoll.Cfg: one record of 256 bytes.
//
//   ofs  len  field          default        ofs  len  field          default
//     0    2  portNumber     1               73   36  userName       "YOUR NAME"
//     2    4  lockedRate     0 (not locked) 109    2  modemTimeout   45 seconds
//     6    4  maxRate        300            111    2  callTryDelay   5 seconds
//    10   11  preDial        "ATDT"         113  143  reserved, zero
//    21   11  postDial       ""
//    32   41  modemInit      "ATZ"
struct PollConfig {
    Int16 portNumber;
    Int32 lockedRate;
    Int32 maxRate;
    char preDial[11];
    char postDial[11];
    char modemInit[41];
    char userName[36];
    Int16 modemTimeout;
    Int16 callTryDelay;
    std::uint8_t reserved[143];
};
static_assert(sizeof(PollConfig) == POLL_CONFIG_LEN);
static_assert(offsetof(PollConfig, lockedRate) == 2 && offsetof(PollConfig, maxRate) == 6);
static_assert(offsetof(PollConfig, preDial) == 10 && offsetof(PollConfig, postDial) == 21);
static_assert(offsetof(PollConfig, modemInit) == 32 && offsetof(PollConfig, userName) == 73);
static_assert(offsetof(PollConfig, modemTimeout) == 109 && offsetof(PollConfig, callTryDelay) == 111);
static_assert(offsetof(PollConfig, reserved) == 113);

// The record a missing file starts from.
PollConfig poll_config_defaults();
// Reads the record; false when the file cannot be opened. A short file reads with a zero tail.
[[nodiscard]] bool poll_config_read(const std::string& path, PollConfig& cfg);
// Writes the whole record (created readable by its owner only, as it names the user); false on failure.
[[nodiscard]] bool poll_config_write(const std::string& path, const PollConfig& cfg);
// Trims the blanks at both ends of preDial, postDial, modemInit and userName.
void poll_config_trim(PollConfig& cfg);
// The line text "%ldN81" of the opening rate: lockedRate when set, else maxRate.
std::string poll_line_text(const PollConfig& cfg);

// Systems
inline constexpr char SYSTEMS_FILE[] = "TRELX.Dat";
inline constexpr std::size_t SYSTEM_RECORD_LEN = 256;
inline constexpr int MAX_SYSTEMS = 200;

// TRELX.Dat: record k (from 0) is system k + 1. A deleted record is zero but for systemNumber and
// deletedFlag.
//
//   ofs  len  field                      ofs  len  field
//     0   51  systemName                 100    2  tryNumber (dial attempts)
//    51   16  phoneNumber                102  151  lastResult
//    67   21  password (never shown)     253    1  bit 0 deletedFlag
//    88    6  reserved, zero             254    1  bit 7 queuedFlag
//    94    2  pointNumber                255    1  systemNumber 1..200
//    96    4  baudRate
struct SystemRecord {
    char systemName[51];
    char phoneNumber[16];
    char password[21];
    std::uint8_t reserved[6];
    Int16 pointNumber;
    Int32 baudRate;
    Int16 tryNumber;
    char lastResult[151];
    std::uint8_t deleted;
    std::uint8_t queued;
    std::uint8_t systemNumber;
};
static_assert(sizeof(SystemRecord) == SYSTEM_RECORD_LEN);
static_assert(offsetof(SystemRecord, phoneNumber) == 51 && offsetof(SystemRecord, password) == 67);
static_assert(offsetof(SystemRecord, reserved) == 88 && offsetof(SystemRecord, pointNumber) == 94);
static_assert(offsetof(SystemRecord, baudRate) == 96 && offsetof(SystemRecord, tryNumber) == 100);
static_assert(offsetof(SystemRecord, lastResult) == 102 && offsetof(SystemRecord, deleted) == 253);
static_assert(offsetof(SystemRecord, queued) == 254 && offsetof(SystemRecord, systemNumber) == 255);
inline constexpr std::uint8_t SYS_DELETED = 0x01; // in `deleted`
inline constexpr std::uint8_t SYS_QUEUED = 0x80;  // in `queued`

inline bool sys_is_deleted(const SystemRecord& r) { return (r.deleted & SYS_DELETED) != 0; }
inline bool sys_is_queued(const SystemRecord& r) { return (r.queued & SYS_QUEUED) != 0; }
void sys_set_queued(SystemRecord& r, bool on);
// A free slot keeping its number: all zero but the number and deletedFlag.
SystemRecord sys_deleted_record(int number);

// Opens TRELX.Dat for update; -1 when it is missing. `create` makes a missing file (owner-only, as
// it holds passwords in the clear) holding one deleted record numbered 1.
[[nodiscard]] int sys_open(const std::string& path, bool create = false);
// Record `index` (from 0); false past the end of the file.
[[nodiscard]] bool sys_read(int fd, int index, SystemRecord& r);
// Writes record `index` in place (or at the end); false when the write failed.
[[nodiscard]] bool sys_write(int fd, int index, const SystemRecord& r);
// Records in the file.
int sys_count(int fd);
// Index of the first record with this number, -1 when there is none.
int sys_find(int fd, int number);

// Per-system directories
// "<root>/<number>"
std::string sys_dir(const std::string& root, int number);
// Makes the directory and its SEND, RCV, WORK and MAIL; existing ones stay as they are.
void sys_make_dirs(const std::string& root, int number);

// Texts
// Blanks trimmed at both ends.
std::string trim_blanks(std::string_view s);
