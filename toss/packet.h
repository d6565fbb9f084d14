// Mail packets (*.Pkt): the type 2 packet with the Type 2+ header, its packed messages, and the
// reader and writer MVToss moves them with.
#pragma once

#include "common/msgconfig.h"
#include "common/record.h"
#include "platform/fileio.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// Records
// Packet header, the first 58 bytes of a packet. The tosser takes only the origin address from it.
//   ofs len field                         ofs len field
//     0   2 origNode                       34   2 origZone (first copy)
//     2   2 destNode                       36   2 destZone (first copy)
//     4   2 year (four digits)             38   2 auxNet
//     6   2 month (0-11)                   40   2 capability word, byte-swapped copy
//     8   2 day (1-31)                     42   1 productCode (high)
//    10   2 hour                           43   1 revision minor
//    12   2 minute                         44   2 capability word (0x0001: Type 2+)
//    14   2 second                         46   2 origZone
//    16   2 baud                           48   2 destZone
//    18   2 packetType (2)                 50   2 origPoint
//    20   2 origNet                        52   2 destPoint
//    22   2 destNet                        54   4 product data
//    24   1 productCode (low)
//    25   1 revision major
//    26   8 password
struct PacketHeader {
    Int16 origNode, destNode;
    Int16 year, month, day, hour, minute, second;
    Int16 baud;
    Int16 packetType;
    Int16 origNet, destNet;
    std::uint8_t productCodeLow;
    std::uint8_t revisionMajor;
    char password[8];
    Int16 origZoneCopy, destZoneCopy;
    Int16 auxNet;
    UInt16 capabilitySwapped;
    std::uint8_t productCodeHigh;
    std::uint8_t revisionMinor;
    UInt16 capabilityWord;
    Int16 origZone, destZone;
    Int16 origPoint, destPoint;
    std::uint8_t productData[4];
};
static_assert(sizeof(PacketHeader) == 58);
static_assert(offsetof(PacketHeader, year) == 4 && offsetof(PacketHeader, second) == 14);
static_assert(offsetof(PacketHeader, packetType) == 18 && offsetof(PacketHeader, origNet) == 20);
static_assert(offsetof(PacketHeader, productCodeLow) == 24 && offsetof(PacketHeader, password) == 26);
static_assert(offsetof(PacketHeader, origZoneCopy) == 34 && offsetof(PacketHeader, auxNet) == 38);
static_assert(offsetof(PacketHeader, capabilitySwapped) == 40 && offsetof(PacketHeader, productCodeHigh) == 42);
static_assert(offsetof(PacketHeader, capabilityWord) == 44 && offsetof(PacketHeader, origZone) == 46);
static_assert(offsetof(PacketHeader, origPoint) == 50 && offsetof(PacketHeader, productData) == 54);

// Packed message header, the 14 bytes before each message's strings.
//   ofs len field         ofs len field
//     0   2 message type    8   2 destNet
//     2   2 origNode       10   2 attribute
//     4   2 destNode       12   2 cost
//     6   2 origNet
struct PackedMessageHeader {
    Int16 messageType;
    Int16 origNode, destNode;
    Int16 origNet, destNet;
    UInt16 attribute;
    UInt16 cost;
};
static_assert(sizeof(PackedMessageHeader) == 14 && offsetof(PackedMessageHeader, attribute) == 10);

inline constexpr std::int16_t PKT_TYPE_2 = 2;
inline constexpr std::int16_t PKT_MESSAGE_TYPE = 2;
inline constexpr std::uint16_t PKT_CAPABILITY_2PLUS = 0x0001;

// After the packed header come five NUL-terminated strings. The longest each may be, NUL excluded;
// a longer one is cut and the rest passed over up to its NUL.
inline constexpr std::size_t PKT_DATETIME_MAX = 19;
inline constexpr std::size_t PKT_NAME_MAX = 35;
inline constexpr std::size_t PKT_SUBJECT_MAX = 71;

// The English month abbreviations of the DateTime string, January first.
inline constexpr const char* PKT_MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Values
// The header of every packet of one run: own address as origin, the boss as destination, `now`.
PacketHeader pkt_make_header(const MsgConfig& cfg, const std::tm& now);
// The DateTime string of a stored time: "05 Jan 94  08:53:04" (19 characters).
std::string pkt_datetime(std::int32_t written);
// An outbound packet's file name: day, hour, minute and second in two-digit hex, "0f0e0509.Pkt".
std::string pkt_file_name(const std::tm& now);

// Reading
// A packed message's five strings as read, each cut to its limit.
struct PacketMessage {
    std::string dateTime;
    std::string toName;
    std::string fromName;
    std::string subject;
    std::string text;
    bool cutShort = false; // the file ended inside the strings: a fragment, not a message
    bool textCut = false;  // the text was longer than the reader could keep
};

// Reads a packet front to back through a buffer; tell() is the absolute offset reached.
class PacketReader {
public:
    explicit PacketReader(int fd) : reader_(fd) {}
    // The 58-byte header; a packet shorter than that reads with a zero tail (false).
    bool read_header(PacketHeader& h);
    // The next message; false when the packet ends inside its 14-byte packed header (which is
    // how the end-of-packet word is met). A message cut short by the end of the file is returned
    // with the strings as far as they go and `cutShort` set. The text keeps at most `text_max`
    // bytes; `textCut` tells that it had more.
    [[nodiscard]] bool next(PacketMessage& m, std::size_t text_max);
    std::int64_t tell() const { return reader_.tell(); }

private:
    FileReader reader_;
};

// Writing
// Writes one packet. Bytes are held in memory until commit(), which writes them to the file at
// once: a run killed between commits leaves the packet ending after its last commit (see
// pkt_end_after_whole_messages). A commit that fails cuts the file back to the last good commit,
// so the packet always ends after a whole message, and the writer stays failed.
class PacketWriter {
public:
    // Creates (truncating) `path` and writes the header; false, with nothing left behind, when
    // that fails.
    [[nodiscard]] bool create(const std::string& path, const PacketHeader& h);
    bool is_open() const { return fd_.valid(); }
    // The packed header and the four strings before the text.
    void begin_message(const PackedMessageHeader& h, std::string_view date_time, std::string_view to_name,
                       std::string_view from_name, std::string_view subject);
    // Bytes of the text; the text ends with end_message(), which writes its NUL.
    void write_text(std::string_view bytes);
    void end_message();
    // True when every byte written so far is in the file.
    [[nodiscard]] bool commit();
    // Commits, writes the end-of-packet word and closes; false when any of it failed.
    [[nodiscard]] bool close();
    // Messages known to be in the file.
    int messages() const { return nCommitted_; }

private:
    void put(const void* p, std::size_t len);
    UniqueFd fd_;
    std::string buf_;            // bytes since the last commit
    int nBegun_ = 0;             // messages begun since the last commit
    int nCommitted_ = 0;         // messages known to be in the file
    std::int64_t committed_ = 0; // bytes known to be in the file
    bool failed_ = false;
};

// Mending
// A packet of a run that was killed lacks its end-of-packet word, and one killed while a commit
// was being written ends inside a message. This ends the packet after its last whole message and
// removes one that holds none; a packet that already ends right is left as it is.
enum class PacketTail { Whole, Mended, Removed, Unmended };
PacketTail pkt_end_after_whole_messages(const std::string& path);
