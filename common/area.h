// Message areas: the area file (<name>.Msg: an AreaHeader, then message records back to back) and
// its index file (<name>.To: one IndexRecord per message), and every way a program may change them.
#pragma once

#include "common/msgconfig.h"
#include "common/record.h"
#include "platform/fileio.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Records
// AreaHeader, at offset 0 of the area file (128 bytes):
//   ofs len field          ofs len field
//     0   4 updated          10   2 maxDays
//     4   2 messageCount     12 112 areaTag
//     6   2 lastRead        124   2 reserved (0)
//     8   2 maxMessages     126   2 reserved (0)
struct AreaHeader {
    Int32 updated;      // last append, leave, pack or creation
    Int16 messageCount; // message records in the file, deleted ones included
    Int16 lastRead;     // message the reader was on when it last left; 0 none
    Int16 maxMessages;  // the packer keeps at most this many
    Int16 maxDays;      // the packer keeps messages at most this old (by arrived)
    char areaTag[112];  // the "AREA:" tag, or "NETMAIL"; written once at creation
    Int16 reserved1;
    Int16 reserved2;
};
static_assert(sizeof(AreaHeader) == 128);
static_assert(offsetof(AreaHeader, messageCount) == 4 && offsetof(AreaHeader, lastRead) == 6);
static_assert(offsetof(AreaHeader, maxMessages) == 8 && offsetof(AreaHeader, maxDays) == 10);
static_assert(offsetof(AreaHeader, areaTag) == 12 && offsetof(AreaHeader, reserved1) == 124);

// MessageHeader, first 256 bytes of every message record. The record goes on with the kludge part,
// the text part and the SEEN-BY part (each ended by a NUL, lengths below) and a 4-byte trailer that
// holds the record's own offset.
//   ofs len field          ofs len field          ofs len field
//     0  36 fromName       120   2 origNode       174   2 replyTo
//    36  36 toName         122   2 origPoint      176   2 nextReply
//    72  36 subject        124   2 destZone       178   2 kludgeLength
//   108   4 written        126   2 destNet        180   2 textLength
//   112   4 arrived        128   2 destNode       182   2 seenByLength
//   116   2 origZone       130   2 destPoint      184   1 msgFlags
//   118   2 origNet        132  21 origDomain     185  71 reserved (0)
//                          153  21 destDomain
struct MessageHeader {
    char fromName[36];
    char toName[36];
    char subject[36];
    Int32 written; // when it was written
    Int32 arrived; // when it was stored in this area
    Int16 origZone, origNet, origNode, origPoint;
    Int16 destZone, destNet, destNode, destPoint;
    char origDomain[21];
    char destDomain[21];
    Int16 replyTo;   // number of the message this one follows in its thread; 0 none
    Int16 nextReply; // number of a message that follows this one; 0 none
    UInt16 kludgeLength; // each length counts the part's final NUL
    UInt16 textLength;
    UInt16 seenByLength;
    std::uint8_t msgFlags;
    std::uint8_t reserved[71];
};
static_assert(sizeof(MessageHeader) == 256);
static_assert(offsetof(MessageHeader, toName) == 36 && offsetof(MessageHeader, subject) == 72);
static_assert(offsetof(MessageHeader, written) == 108 && offsetof(MessageHeader, arrived) == 112);
static_assert(offsetof(MessageHeader, origZone) == 116 && offsetof(MessageHeader, destZone) == 124);
static_assert(offsetof(MessageHeader, origDomain) == 132 && offsetof(MessageHeader, destDomain) == 153);
static_assert(offsetof(MessageHeader, replyTo) == 174 && offsetof(MessageHeader, nextReply) == 176);
static_assert(offsetof(MessageHeader, kludgeLength) == 178 && offsetof(MessageHeader, textLength) == 180);
static_assert(offsetof(MessageHeader, seenByLength) == 182 && offsetof(MessageHeader, msgFlags) == 184);

inline constexpr std::uint8_t MSG_SENT = 0x01;    // exported, or tossed in
inline constexpr std::uint8_t MSG_DELETED = 0x02; // removed by the next pack

// IndexRecord, record n - 1 of the index file (40 bytes): the message's toName (rest zero) and the
// offset of its record in the area file.
struct IndexRecord {
    char toName[36];
    Int32 recordOffset;
};
static_assert(sizeof(IndexRecord) == 40 && offsetof(IndexRecord, recordOffset) == 36);

inline constexpr std::int64_t AREA_HEADER_LEN = sizeof(AreaHeader);
inline constexpr std::int64_t MESSAGE_HEADER_LEN = sizeof(MessageHeader);
inline constexpr std::int64_t INDEX_RECORD_LEN = sizeof(IndexRecord);
inline constexpr std::int64_t TRAILER_LEN = 4;
// The longest part a record can hold: its length, NUL included, is 16 bits.
inline constexpr std::size_t PART_MAX_LEN = 0xFFFF - 1;

// messageCount is 16 bits: an area holds at most this many messages, and an append to a full area
// stores nothing.
inline constexpr std::int16_t AREA_MESSAGES_MAX = 32767;

// Length of a whole record: header, the three parts and the trailer.
inline std::int64_t message_record_len(const MessageHeader& h)
{
    return MESSAGE_HEADER_LEN + h.kludgeLength + h.textLength + h.seenByLength + TRAILER_LEN;
}

// Names
// The area file name for an area tag: its first 8 characters, with every byte that could lead out
// of the message directory ('/', '\', control bytes, a leading '.') replaced by '_'.
std::string area_name_for_tag(std::string_view tag);
// The index path of an area path: everything after the last '.' replaced by "To".
std::string area_index_path(const std::string& area_path);

// Open and close
// An opened area: both files open for reading and writing, never truncated.
struct Area {
    UniqueFd msg;
    UniqueFd idx;
    std::string msgPath; // as found on disk
    std::string idxPath;
};
// Opens an existing area (the names may differ in case on disk). False when either file is missing.
[[nodiscard]] bool area_open(Area& area, const std::string& msg_path);
// Creates a new area with its empty index and a fresh header (updated now, the configuration's
// default limits, the tag); a half-made area is removed again. False when either file cannot be made.
[[nodiscard]] bool area_create(Area& area, const std::string& msg_path, std::string_view tag, const MsgConfig& cfg);
// Closes both files; false when a close reported a lost write.
[[nodiscard]] bool area_close(Area& area);

// Records
[[nodiscard]] bool area_read_header(const Area& area, AreaHeader& hdr);
[[nodiscard]] bool area_write_header(const Area& area, const AreaHeader& hdr);
// Number of records in the index file.
std::int32_t area_index_count(const Area& area);
// Index record of message n (1-based).
[[nodiscard]] bool area_read_index(const Area& area, std::int32_t n, IndexRecord& rec);
// Rewrites index record n in place.
[[nodiscard]] bool area_rewrite_index(const Area& area, std::int32_t n, const IndexRecord& rec);
// The header of the record at `ofs`.
[[nodiscard]] bool area_read_message_header(const Area& area, std::int32_t ofs, MessageHeader& h);
// Whether a whole record with header `h` lies at `ofs`: its trailer, where h's lengths put it, holds
// `ofs`. A damaged length or offset lands elsewhere, and nothing may then be written there.
[[nodiscard]] bool area_record_at(const Area& area, std::int32_t ofs, const MessageHeader& h);
// Rewrites the 256-byte header of the record at `ofs`; the parts are never rewritten in place. False,
// with nothing written, unless a whole record (area_record_at) with the same part lengths is there.
[[nodiscard]] bool area_rewrite_header(const Area& area, std::int32_t ofs, const MessageHeader& h);

// Messages
// One whole message; the parts are held without their final NUL.
struct StoredMessage {
    std::int32_t offset = 0;
    MessageHeader header{};
    std::string kludges;
    std::string text;
    std::string seenBy;
};
// Reads message n through its index record: header and the three parts. False when the index has no
// record n, or the record lies outside the area file (a damaged area).
[[nodiscard]] bool area_read_message(const Area& area, std::int32_t n, StoredMessage& msg);
// Reads the three parts of the record at `ofs` whose header is `h`. Parts cut short by the end of
// the file are returned as far as they go; false in that case.
[[nodiscard]] bool area_read_parts(const Area& area, std::int32_t ofs, const MessageHeader& h, StoredMessage& msg);
// Appends a message: the area header gets `updated` now and one more message, the record goes at
// the end of the area file with its trailer, and its index record at the end of the index file. The
// caller fills `h` (all but the part lengths, which are set here); each part is stored up to its
// first NUL and cut to PART_MAX_LEN. A full area (AREA_MESSAGES_MAX) gets nothing. On a failed
// write the files are put back as they were and false is returned. `number`, when given, receives
// the new message's number.
[[nodiscard]] bool area_append(Area& area, MessageHeader& h, std::string_view kludges, std::string_view text,
                               std::string_view seen_by, std::int32_t* number = nullptr);
// What an append needs to know of an area: its header and the lengths of both files. A program
// that appends many messages to an area it keeps open (the tosser) reads it once and lets
// area_append_to keep it; nothing else may change the area meanwhile.
struct AreaTail {
    AreaHeader header{};
    std::int64_t msgLen = 0;
    std::int64_t idxLen = 0;
};
[[nodiscard]] bool area_read_tail(const Area& area, AreaTail& tail);
// area_append on an area whose tail is known: the same writes in the same order.
[[nodiscard]] bool area_append_to(Area& area, AreaTail& tail, MessageHeader& h, std::string_view kludges,
                                  std::string_view text, std::string_view seen_by, std::int32_t* number = nullptr);

// Walk
// A walk over the message records of an area file from the first one after the area header,
// without the index. It ends at the end of the file, at a header cut short, at a record whose
// trailer does not hold its offset (a damaged length would otherwise lead it into the middle of
// another record), or where an offset would leave the 32-bit range.
class AreaWalk {
public:
    explicit AreaWalk(int msg_fd) : reader_(msg_fd, AREA_HEADER_LEN) {}
    // The next record's offset and header; false at the end.
    [[nodiscard]] bool next(std::int32_t& ofs, MessageHeader& h);
    // Reads the parts of the record `next` just returned (instead of skipping them).
    [[nodiscard]] bool read_parts(const MessageHeader& h, StoredMessage& msg);
    // Where the walk ended or will go on: the end of the file after a whole walk, else the offset
    // of the record it could not take.
    std::int64_t offset() const { return next_ofs_; }

private:
    FileReader reader_;
    std::int64_t next_ofs_ = AREA_HEADER_LEN;
};

// Index
// Writes one index record per record of the area file to `idx_fd` (from its current position),
// calling `progress` with the running count after each. Returns the count, or -1 when a write failed.
std::int32_t area_write_index(int msg_fd, int idx_fd, const std::function<void(std::int32_t)>& progress = {});
// Truncates the area's index file and rebuilds it from the area file; -1 when a write failed.
std::int32_t area_rebuild_index(Area& area);
