// Message areas: the one implementation of the area and index file formats and their operations.
// Common layer: records and files only, no screens and no console output. Damaged files are an
// outcome here, never a crash: every length and offset read from disk is checked against the file
// before it is used, and nothing is written outside the records an operation owns.
#include "common/area.h"

#include "platform/clock.h"
#include "platform/dosdir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

// The index record and the trailer both hold a record's offset in 32 bits, so no record may start
// beyond this point.
constexpr std::int64_t OFFSET_MAX = std::numeric_limits<std::int32_t>::max();

// A part as stored: up to its first NUL and at most PART_MAX_LEN bytes.
std::string_view stored_part(std::string_view s)
{
    auto nul = s.find('\0');
    if (nul != std::string_view::npos)
        s = s.substr(0, nul);
    // At most 65534 bytes stay, so that with the final NUL the stored length is at most 65535 and
    // still fits its 16-bit field.
    return s.substr(0, std::min(s.size(), PART_MAX_LEN));
}

// A part read back: the bytes before its NUL.
void take_part(const std::uint8_t* p, std::size_t len, std::string& out)
{
    // A damaged part may have lost its NUL; it is then taken at its full length instead of being
    // read past its end.
    const void* nul = std::memchr(p, 0, len);
    out.assign(reinterpret_cast<const char*>(p), nul ? static_cast<const std::uint8_t*>(nul) - p : len);
}

} // namespace

std::string area_name_for_tag(std::string_view tag)
{
    // "ECHO100.BENCH" gives "ECHO100.": a dot inside the name stays, and only a leading one is
    // replaced. An empty tag gives an empty name.
    std::string name(tag.substr(0, 8));
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Taken as unsigned, since with a signed char the bytes from 0x80 up would be negative and
        // pass for control bytes below 0x20.
        auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || (i == 0 && c == '.'))
            name[i] = '_';
    }
    return name;
}

std::string area_index_path(const std::string& area_path)
{
    auto dot = area_path.rfind('.');
    auto slash = area_path.rfind('/');
    // A dot before the last slash belongs to a directory: "a.b/MAIL" has no extension and becomes
    // "a.b/MAIL.To", while "a.b/MAIL.Msg" has its own replaced.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return area_path + ".To";
    return area_path.substr(0, dot + 1) + "To";
}

namespace {

// Opens an existing file for update under its exact name, else under a name that differs in case.
int open_existing_rw(const std::string& path, std::string& found)
{
    int fd = ::open(path.c_str(), O_RDWR);
    // Only a missing file leads to the search for another spelling. Any other error, such as a
    // refused permission, is final and leaves `found` empty.
    if (fd >= 0 || errno != ENOENT) {
        found = fd >= 0 ? path : std::string();
        return fd;
    }
    found = path_find_existing(path);
    return found.empty() ? -1 : ::open(found.c_str(), O_RDWR);
}

} // namespace

bool area_open(Area& area, const std::string& msg_path)
{
    // The exact names are tried first: an area is opened once per stored message while tossing.
    area.msg.reset(open_existing_rw(msg_path, area.msgPath));
    if (!area.msg.valid())
        return false;
    // The index path is built from the area's name as found on disk, not from the name asked for,
    // so the two files match in spelling where possible.
    area.idx.reset(open_existing_rw(area_index_path(area.msgPath), area.idxPath));
    if (!area.idx.valid()) {
        // The failed open may have emptied idxPath; it gets the expected name back. The area file
        // is closed too, so an Area is never left half open.
        area.idxPath = area_index_path(area.msgPath);
        area.msg.reset();
        return false;
    }
    return true;
}

bool area_create(Area& area, const std::string& msg_path, std::string_view tag, const MsgConfig& cfg)
{
    area.msgPath = msg_path;
    area.idxPath = area_index_path(msg_path);
    // O_TRUNC empties an area that already exists under this name, so the caller must be sure that
    // a new one is wanted.
    area.msg.reset(::open(area.msgPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    if (!area.msg.valid())
        return false;
    area.idx.reset(::open(area.idxPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    AreaHeader hdr{};
    hdr.updated = clock_now();
    hdr.maxMessages = cfg.defaultMaxMessages;
    hdr.maxDays = cfg.defaultMaxDays;
    text_put(hdr.areaTag, tag.substr(0, 35));
    if (!area.idx.valid() || !area_write_header(area, hdr)) {
        // Noted before the resets below, after which the descriptor no longer tells whether the
        // index file was opened here and has to be removed.
        bool made_idx = area.idx.valid();
        area.msg.reset();
        area.idx.reset();
        ::unlink(area.msgPath.c_str());
        if (made_idx)
            ::unlink(area.idxPath.c_str());
        return false;
    }
    return true;
}

bool area_close(Area& area)
{
    bool ok = area.msg.reset();
    // The index is closed first and `ok` tested second; the other way round, a failed close of the
    // area file would leave the index open.
    return area.idx.reset() && ok;
}

bool area_read_header(const Area& area, AreaHeader& hdr)
{
    std::memset(&hdr, 0, sizeof hdr);
    return file_read_at(area.msg.get(), 0, &hdr, sizeof hdr) == sizeof hdr;
}

bool area_write_header(const Area& area, const AreaHeader& hdr)
{
    return file_write_at(area.msg.get(), 0, &hdr, sizeof hdr);
}

std::int32_t area_index_count(const Area& area)
{
    std::int64_t len = file_length(area.idx.get());
    if (len <= 0)
        return 0;
    // The division drops an incomplete record at the end: 100 bytes count as 2 records of 40.
    return static_cast<std::int32_t>(std::min<std::int64_t>(len / INDEX_RECORD_LEN, OFFSET_MAX));
}

bool area_read_index(const Area& area, std::int32_t n, IndexRecord& rec)
{
    if (n < 1)
        return false;
    // Message 3 lies at byte 80. A number past the end needs no check of its own, because the read
    // then comes up short.
    return file_read_at(area.idx.get(), (std::int64_t{n} - 1) * INDEX_RECORD_LEN, &rec, sizeof rec) == sizeof rec;
}

bool area_rewrite_index(const Area& area, std::int32_t n, const IndexRecord& rec)
{
    // Unlike a read, a write past the end would succeed and lengthen the file, so the upper bound
    // is checked here.
    if (n < 1 || n > area_index_count(area))
        return false;
    return file_write_at(area.idx.get(), (std::int64_t{n} - 1) * INDEX_RECORD_LEN, &rec, sizeof rec);
}

bool area_read_message_header(const Area& area, std::int32_t ofs, MessageHeader& h)
{
    if (ofs < AREA_HEADER_LEN)
        return false;
    return file_read_at(area.msg.get(), ofs, &h, sizeof h) == sizeof h;
}

bool area_record_at(const Area& area, std::int32_t ofs, const MessageHeader& h)
{
    if (ofs < AREA_HEADER_LEN)
        return false;
    std::uint8_t trailer[TRAILER_LEN];
    // A record at 128 with part lengths 1, 11 and 1 is 256 + 13 + 4 = 273 bytes long, so its
    // trailer is at 128 + 273 - 4 = 397.
    std::int64_t trailer_ofs = ofs + message_record_len(h) - TRAILER_LEN;
    return file_read_at(area.msg.get(), trailer_ofs, trailer, sizeof trailer) == sizeof trailer &&
           le32(trailer) == static_cast<std::uint32_t>(ofs);
}

bool area_rewrite_header(const Area& area, std::int32_t ofs, const MessageHeader& h)
{
    MessageHeader on_disk;
    // The part lengths are what lead to the trailer and to the next record. Changing one in place
    // would cut off every walk at this record.
    if (!area_read_message_header(area, ofs, on_disk) || on_disk.kludgeLength != h.kludgeLength ||
        on_disk.textLength != h.textLength || on_disk.seenByLength != h.seenByLength ||
        !area_record_at(area, ofs, on_disk))
        return false;
    return file_write_at(area.msg.get(), ofs, &h, sizeof h);
}

bool area_read_parts(const Area& area, std::int32_t ofs, const MessageHeader& h, StoredMessage& msg)
{
    // Three 16-bit lengths add up to at most 196605 bytes, so even a damaged header cannot ask for
    // a huge buffer.
    std::size_t total = std::size_t{h.kludgeLength} + h.textLength + h.seenByLength;
    std::string raw(total, '\0');
    std::size_t got = file_read_at(area.msg.get(), std::int64_t{ofs} + MESSAGE_HEADER_LEN, raw.data(), total);
    const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data());
    // The bytes that were read are dealt out in file order. With lengths 10, 20 and 5 but only 15
    // bytes read, the parts get 10, 5 and 0.
    std::size_t k = std::min<std::size_t>(h.kludgeLength, got);
    std::size_t t = std::min<std::size_t>(h.textLength, got - k);
    std::size_t s = std::min<std::size_t>(h.seenByLength, got - k - t);
    take_part(p, k, msg.kludges);
    take_part(p + k, t, msg.text);
    take_part(p + k + t, s, msg.seenBy);
    return got == total;
}

bool area_read_message(const Area& area, std::int32_t n, StoredMessage& msg)
{
    IndexRecord rec;
    if (!area_read_index(area, n, rec))
        return false;
    // From here on `msg` is being filled, so after a false return it may hold an offset, a header
    // or shortened parts.
    msg.offset = rec.recordOffset;
    if (!area_read_message_header(area, msg.offset, msg.header))
        return false;
    return area_read_parts(area, msg.offset, msg.header, msg);
}

bool area_read_tail(const Area& area, AreaTail& tail)
{
    tail.msgLen = file_length(area.msg.get());
    tail.idxLen = file_length(area.idx.get());
    return area_read_header(area, tail.header) && tail.msgLen >= 0 && tail.idxLen >= 0;
}

bool area_append(Area& area, MessageHeader& h, std::string_view kludges, std::string_view text,
                 std::string_view seen_by, std::int32_t* number)
{
    AreaTail tail;
    return area_read_tail(area, tail) && area_append_to(area, tail, h, kludges, text, seen_by, number);
}

bool area_append_to(Area& area, AreaTail& tail, MessageHeader& h, std::string_view kludges, std::string_view text,
                    std::string_view seen_by, std::int32_t* number)
{
    // 1. The area header: updated now, one message more.
    if (tail.header.messageCount >= AREA_MESSAGES_MAX)
        return false;
    // The change is made on a copy; tail.header keeps the old values, which are written back if a
    // later step fails.
    AreaHeader hdr = tail.header;
    hdr.updated = clock_now();
    hdr.messageCount = static_cast<std::int16_t>(hdr.messageCount + 1);

    // 2-4. The index record and the part lengths; the record goes at the current end of the file.
    const std::int64_t end = tail.msgLen;
    const std::int64_t idx_end = tail.idxLen;
    // Only the start of the record has to fit in 32 bits; its end may lie beyond.
    if (end > OFFSET_MAX)
        return false;
    kludges = stored_part(kludges);
    text = stored_part(text);
    seen_by = stored_part(seen_by);
    IndexRecord rec{};
    text_put(rec.toName, text_get(h.toName));
    rec.recordOffset = static_cast<std::int32_t>(end);
    // An empty part still takes one byte, its NUL. The lengths must be set before the record's
    // size is computed and before `h` is copied into it.
    h.kludgeLength = static_cast<std::uint16_t>(kludges.size() + 1);
    h.textLength = static_cast<std::uint16_t>(text.size() + 1);
    h.seenByLength = static_cast<std::uint16_t>(seen_by.size() + 1);

    // 5. Header, the three parts with their NULs, the trailer, in one write at the end.
    std::string record;
    record.reserve(static_cast<std::size_t>(message_record_len(h)));
    record.append(reinterpret_cast<const char*>(&h), sizeof h);
    for (std::string_view part : {kludges, text, seen_by}) {
        record.append(part);
        record.push_back('\0');
    }
    std::uint8_t trailer[4];
    put_le32(trailer, static_cast<std::uint32_t>(end));
    record.append(reinterpret_cast<const char*>(trailer), sizeof trailer);

    // 6-7. The area header, then the index record. A failure puts both files back.
    if (file_write_at(area.msg.get(), end, record.data(), record.size()) && area_write_header(area, hdr) &&
        file_write_at(area.idx.get(), idx_end, &rec, sizeof rec)) {
        // The tail moves on only after all three writes have succeeded, so it keeps describing the
        // files as they are.
        tail.header = hdr;
        tail.msgLen = end + static_cast<std::int64_t>(record.size());
        tail.idxLen = idx_end + INDEX_RECORD_LEN;
        if (number)
            *number = hdr.messageCount;
        return true;
    }
    (void)area_write_header(area, tail.header);
    (void)::ftruncate(area.msg.get(), end);
    (void)::ftruncate(area.idx.get(), idx_end);
    return false;
}

bool AreaWalk::next(std::int32_t& ofs, MessageHeader& h)
{
    // Past this check the offset fits in 32 bits, so the casts below lose nothing.
    if (next_ofs_ > OFFSET_MAX)
        return false;
    reader_.seek(next_ofs_);
    if (reader_.read(&h, sizeof h) != sizeof h)
        return false;
    std::int64_t len = message_record_len(h);
    std::uint8_t trailer[TRAILER_LEN];
    reader_.seek(next_ofs_ + len - TRAILER_LEN);
    if (reader_.read(trailer, sizeof trailer) != sizeof trailer || le32(trailer) != static_cast<std::uint32_t>(next_ofs_))
        return false;
    // Back from the trailer to the first part, where read_parts expects the reader. A caller that
    // skips the parts loses nothing, as the next call seeks for itself.
    reader_.seek(next_ofs_ + MESSAGE_HEADER_LEN);
    ofs = static_cast<std::int32_t>(next_ofs_);
    // Moved only once the record has been accepted, so after a false return offset() still points
    // at the record that was refused.
    next_ofs_ += len;
    return true;
}

bool AreaWalk::read_parts(const MessageHeader& h, StoredMessage& msg)
{
    bool whole = true;
    // The parts are read one after another from the reader's position, so this order must be the
    // one on disk, and no other `next` may come in between.
    for (auto [len, out] : {std::pair{std::size_t{h.kludgeLength}, &msg.kludges},
                            std::pair{std::size_t{h.textLength}, &msg.text},
                            std::pair{std::size_t{h.seenByLength}, &msg.seenBy}}) {
        out->resize(len);
        std::size_t got = reader_.read(out->data(), len);
        whole = whole && got == len;
        // Shortened to what was read, so that no filler bytes remain when the file ends inside a
        // part; the parts after it come out empty.
        out->resize(got);
        auto nul = out->find('\0');
        if (nul != std::string::npos)
            out->resize(nul);
    }
    return whole;
}

std::int32_t area_write_index(int msg_fd, int idx_fd, const std::function<void(std::int32_t)>& progress)
{
    AreaWalk walk(msg_fd);
    FileWriter out(idx_fd);
    std::int32_t count = 0;
    std::int32_t ofs;
    MessageHeader h;
    // Deleted messages get a record too, since an index record's position is its message number.
    // Records behind a damaged one are not reached.
    while (walk.next(ofs, h)) {
        IndexRecord rec{};
        text_put(rec.toName, text_get(h.toName));
        rec.recordOffset = ofs;
        ++count;
        if (progress)
            progress(count);
        out.write(&rec, sizeof rec);
    }
    // The writes in the loop are not checked one by one; the result of the flush decides between
    // the count and -1.
    return out.flush() ? count : -1;
}

std::int32_t area_rebuild_index(Area& area)
{
    // Truncating does not move the file position, and the index is written from there. Without the
    // seek, a gap of zeros could precede the first record.
    if (::ftruncate(area.idx.get(), 0) != 0 || ::lseek(area.idx.get(), 0, SEEK_SET) != 0)
        return -1;
    return area_write_index(area.msg.get(), area.idx.get());
}
