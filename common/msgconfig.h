// MVMsg.Cfg, the message system's one configuration record, the fixed directory layout of a point's
// root, and the start-up operation every message program runs first.
#pragma once

#include "common/record.h"

#include <cstddef>
#include <cstdint>

// Directory layout
// Every message program works in the current directory, which holds MVMsg.Cfg and these four.
inline constexpr char MAIL_DIR[] = "./MAIL/"; // message areas: <area>.Msg and <area>.To
inline constexpr char SEND_DIR[] = "./SEND/"; // outbound packets and archives
inline constexpr char RCV_DIR[] = "./RCV/";   // inbound archives and loose packets
inline constexpr char WORK_DIR[] = "./WORK/"; // packets waiting to be tossed
inline constexpr char MSG_CONFIG_FILE[] = "MVMsg.Cfg";

// Record
// MVMsg.Cfg is exactly one 512-byte record; a shorter file reads with a zero tail.
//
//   ofs  len  field                 ofs  len  field
//     0   41  archiveCommand        119   21  yourDomain
//    41   41  unarchiveCommand      140  164  reserved (kept as read)
//    82    2  bossZone              304    2  defaultMaxMessages
//    84    2  bossNet               306    2  defaultMaxDays
//    86    2  bossNode              308   36  yourName
//    88    2  bossPoint             344   21  editorCommand
//    90   21  bossDomain            365   51  originLine
//   111    2  yourZone              416    1  configFlags (bit 0 beepMessages)
//   113    2  yourNet               417   95  reserved (kept as read)
//   115    2  yourNode
//   117    2  yourPoint
struct MsgConfig {
    char archiveCommand[41];   // "@" archive name, "$" files to add
    char unarchiveCommand[41]; // "@" archive name, "$" path to extract to
    Int16 bossZone, bossNet, bossNode, bossPoint;
    char bossDomain[21];
    Int16 yourZone, yourNet, yourNode, yourPoint;
    char yourDomain[21];
    std::uint8_t reserved1[164];
    Int16 defaultMaxMessages;
    Int16 defaultMaxDays;
    char yourName[36];
    char editorCommand[21]; // "%s" stands for the file to edit
    char originLine[51];
    std::uint8_t configFlags;
    std::uint8_t reserved2[95];
};
inline constexpr std::uint8_t CFG_BEEP_MESSAGES = 0x01;
inline constexpr std::size_t MSG_CONFIG_LEN = 512;

static_assert(sizeof(MsgConfig) == MSG_CONFIG_LEN);
static_assert(offsetof(MsgConfig, unarchiveCommand) == 41);
static_assert(offsetof(MsgConfig, bossZone) == 82 && offsetof(MsgConfig, bossPoint) == 88);
static_assert(offsetof(MsgConfig, bossDomain) == 90);
static_assert(offsetof(MsgConfig, yourZone) == 111 && offsetof(MsgConfig, yourNet) == 113);
static_assert(offsetof(MsgConfig, yourNode) == 115 && offsetof(MsgConfig, yourPoint) == 117);
static_assert(offsetof(MsgConfig, yourDomain) == 119 && offsetof(MsgConfig, reserved1) == 140);
static_assert(offsetof(MsgConfig, defaultMaxMessages) == 304 && offsetof(MsgConfig, defaultMaxDays) == 306);
static_assert(offsetof(MsgConfig, yourName) == 308 && offsetof(MsgConfig, editorCommand) == 344);
static_assert(offsetof(MsgConfig, originLine) == 365 && offsetof(MsgConfig, configFlags) == 416);
static_assert(offsetof(MsgConfig, reserved2) == 417);

// Exit codes
// 1 (a missing configuration or directory) is returned by the start-up below. A run that finished but
// in which something failed (a message kept in a .Bad packet, an area or archive left alone, a packet
// that could not be written) ends with this code; the console has said what.
inline constexpr int EXIT_SOMETHING_FAILED = 2;

// Start-up
// The failure texts of the load operation: MVPack's carries one more newline.
inline constexpr char CFG_OPEN_FAILED[] = "\nUnable to open MVMsg.Cfg";
inline constexpr char CFG_OPEN_FAILED_NL[] = "\nUnable to open MVMsg.Cfg\n";

// Loads MVMsg.Cfg from the current directory (anything but a regular file counts as missing) and checks MAIL, SEND, RCV and WORK in that order.
// Returns 0 when the program may go on; otherwise it has printed `open_failed` or the directory's
// message and returns the exit code (1).
[[nodiscard]] int msgcfg_load(MsgConfig& cfg, const char* open_failed = CFG_OPEN_FAILED);
// MVConfig's variant: a missing file is offered for creation with a y/Y key read from the console,
// and a file that cannot be opened for update, which could not be saved, is refused with the open
// failure before anything is edited.
[[nodiscard]] int msgcfg_load_or_create(MsgConfig& cfg);
// Writes the whole record into the existing MVMsg.Cfg (as found on disk, whatever its case), opened
// for update, by platform/fileio.h's file_replace: crash-safe, keeping a link, the owner and the
// mode. Prints the open failure and returns 1 when the file cannot be opened for update or written;
// the old content then stays.
[[nodiscard]] int msgcfg_save(const MsgConfig& cfg);
// Checks the four directories; prints the first one's message and returns 1 when one is missing.
[[nodiscard]] int msgcfg_check_dirs();
