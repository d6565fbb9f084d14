// MVPack: applies each area's limits and removes the messages over them. The oldest messages beyond
// maxMessages go first, unread; of the rest, those marked deleted or that arrived before the cutoff
// (now - maxDays days) go too. The kept records move down over the gaps with new trailers, the area
// header gets the new messageCount, lastRead and updated, and the index is rebuilt from the packed
// area file. Message numbers change, so thread links stay stale until MVLink runs.
//
// A console tool on the common layer. It never writes into an area's files: the packed area and its
// index are written beside them in the message directory and renamed into place, so a pack cut short
// at any point (killed, machine stopped, disk full) leaves each area as it was or as packed:
//
//   ALPHA.Msg.new  the packed area file; while it exists the pack is not committed
//   ALPHA.To.tmp   the packed index while it is written
//   ALPHA.To.new   the packed index, complete
//
//   write .Msg.new, write .To.tmp, sync both, .To.tmp -> .To.new,
//   .Msg.new -> .Msg (the commit), .To.new -> .To, sync the directory
//
// Before an area is packed, what an interrupted run left of it is settled: without .Msg.new the
// commit happened and a waiting .To.new is renamed into place; with it, the leftovers are removed and
// the area is still the original.
#include "common/area.h"
#include "common/cli.h"
#include "platform/clock.h"
#include "platform/dosdir.h"
#include "tools/maint.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int32_t SECONDS_PER_DAY = 86400;
constexpr std::size_t COPY_BUFFER_LEN = 1 << 16;

// An area's two files and the three a pack writes beside them.
struct PackPaths {
    std::string area;        // as listed
    std::string index;       // as found on disk, else as named
    std::string indexNamed;  // as named from the area path, for the error text
    std::string packedArea;  // area + ".new"
    std::string packedIndex; // index + ".new"
    std::string partIndex;   // index + ".tmp"
};

PackPaths pack_paths(const std::string& file_name)
{
    PackPaths p;
    p.area = std::string(MAIL_DIR) + file_name;
    p.indexNamed = area_index_path(p.area);
    p.index = path_find_existing(p.indexNamed);
    if (p.index.empty())
        p.index = p.indexNamed;
    p.packedArea = p.area + ".new";
    p.packedIndex = p.index + ".new";
    p.partIndex = p.index + ".tmp";
    return p;
}

// Settles what an interrupted pack left of this area (see the head of this file).
void finish_interrupted_pack(const PackPaths& p)
{
    ::unlink(p.partIndex.c_str());
    if (::access(p.packedArea.c_str(), F_OK) == 0) {
        ::unlink(p.packedArea.c_str());
        ::unlink(p.packedIndex.c_str());
    } else if (::access(p.packedIndex.c_str(), F_OK) == 0) {
        (void)::rename(p.packedIndex.c_str(), p.index.c_str());
    }
}

void remove_pack_files(const PackPaths& p)
{
    ::unlink(p.packedArea.c_str());
    ::unlink(p.partIndex.c_str());
    ::unlink(p.packedIndex.c_str());
}

// Makes the renames in the message directory durable.
void sync_mail_dir()
{
    UniqueFd dir(::open(MAIL_DIR, O_RDONLY | O_DIRECTORY));
    if (dir.valid())
        (void)::fsync(dir.get());
}

// What the pass over the index decided for one area.
struct PackResult {
    std::int32_t kept = 0;
    std::int32_t lastRead = 0; // the old lastRead, less the removed messages at or before it
};

// Writes the packed area file to `out`: the kept records of `area` in order, each with its new
// offset as trailer, after a placeholder for the area header (written by the caller). Records are
// found through the index, as the pack always has: until the first removal the file is kept as it
// is; from there each kept record moves down, its length being the distance to the next index
// record's offset (for the last one: its header's length). An index record whose header lies outside
// the area file, or before the end of what was already taken, is damaged and passed over; a length
// that leaves the file falls back to the header's, cut at the end of the file. Every source byte is
// read at most once, so the packed file is never longer than the original (plus one trailer).
// False when the original could not be read or the new file not written.
class AreaPacker {
public:
    AreaPacker(const Area& area, const AreaHeader& hdr, std::int32_t now, int out_fd, std::vector<std::uint8_t>& buf,
               const std::string& file_name)
        : area_(area), hdr_(hdr), now_(now), in_(area.msg.get()), out_(out_fd), buf_(buf), name_(file_name)
    {
        old_len_ = file_length(area.msg.get());
    }

    [[nodiscard]] bool run(PackResult& res)
    {
        res.lastRead = hdr_.lastRead;
        std::int64_t excess = std::max(0, int{hdr_.messageCount} - int{hdr_.maxMessages});
        std::int64_t cutoff64 = std::int64_t{now_} - std::int64_t{hdr_.maxDays} * SECONDS_PER_DAY;
        cutoff_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            cutoff64, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));

        out_.write(&hdr_, sizeof hdr_); // rewritten once the counts are known
        if (excess > 0) {
            // The oldest messages over the limit go unread.
            res.lastRead -= static_cast<std::int32_t>(excess);
            compacting_ = true;
        }
        FileReader idx(area_.idx.get(), excess * INDEX_RECORD_LEN);
        IndexRecord cur, next;
        bool have = idx.read(&cur, sizeof cur) == sizeof cur;
        while (have) {
            bool have_next = idx.read(&next, sizeof next) == sizeof next;
            if (!pack_record(cur.recordOffset, have_next ? std::optional<std::int32_t>(next.recordOffset) : std::nullopt,
                             res))
                return false;
            std::printf("\rPacking %12s: %5d", name_.c_str(), res.kept);
            cur = next;
            have = have_next;
        }
        if (!compacting_ && !copy(AREA_HEADER_LEN, old_len_ - AREA_HEADER_LEN)) // nothing removed
            return false;
        return out_.flush();
    }

private:
    // Removes or keeps the record at `ofs`; `next_ofs` is the following index record's offset.
    [[nodiscard]] bool pack_record(std::int32_t ofs, std::optional<std::int32_t> next_ofs, PackResult& res)
    {
        MessageHeader h;
        if (ofs < taken_ || ofs + MESSAGE_HEADER_LEN > old_len_)
            return true; // damaged index record
        in_.seek(ofs);
        if (in_.read(&h, sizeof h) != sizeof h)
            return false;
        taken_ = ofs + MESSAGE_HEADER_LEN;
        bool removed = (h.msgFlags & MSG_DELETED) || h.arrived < cutoff_;
        if (removed) {
            if (!compacting_) {
                // Everything before the first removed record stays where it is.
                compacting_ = true;
                if (!copy(AREA_HEADER_LEN, ofs - AREA_HEADER_LEN))
                    return false;
            }
            if (res.lastRead >= res.kept)
                res.lastRead -= 1;
            return true;
        }
        if (compacting_ && !move(ofs, next_ofs, h))
            return false;
        ++res.kept;
        return true;
    }

    // Appends the kept record at `ofs` (header `h`) with its new offset as trailer.
    [[nodiscard]] bool move(std::int32_t ofs, std::optional<std::int32_t> next_ofs, const MessageHeader& h)
    {
        constexpr std::int64_t MIN_RECORD = MESSAGE_HEADER_LEN + TRAILER_LEN;
        std::int64_t len = next_ofs ? std::int64_t{*next_ofs} - ofs : message_record_len(h);
        if (len < MIN_RECORD || ofs + len > old_len_)
            len = std::max(MIN_RECORD, std::min(message_record_len(h), old_len_ - ofs));
        std::int64_t new_ofs = written_;
        if (new_ofs > std::numeric_limits<std::int32_t>::max())
            return false;
        out_.write(&h, sizeof h);
        written_ += MESSAGE_HEADER_LEN;
        if (!copy(ofs + MESSAGE_HEADER_LEN, len - MIN_RECORD))
            return false;
        std::uint8_t trailer[TRAILER_LEN];
        put_le32(trailer, static_cast<std::uint32_t>(new_ofs));
        out_.write(trailer, sizeof trailer);
        written_ += TRAILER_LEN;
        taken_ = ofs + len;
        return true;
    }

    // Appends `len` bytes of the original from `from`; false when they cannot all be read.
    [[nodiscard]] bool copy(std::int64_t from, std::int64_t len)
    {
        in_.seek(from);
        while (len > 0) {
            std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(len, static_cast<std::int64_t>(buf_.size())));
            if (in_.read(buf_.data(), n) != n)
                return false;
            out_.write(buf_.data(), n);
            written_ += static_cast<std::int64_t>(n);
            len -= static_cast<std::int64_t>(n);
        }
        return !out_.failed();
    }

    const Area& area_;
    const AreaHeader& hdr_;
    std::int32_t now_;
    std::int32_t cutoff_ = 0;
    FileReader in_;
    FileWriter out_;
    std::vector<std::uint8_t>& buf_;
    const std::string& name_;
    std::int64_t old_len_ = 0;
    std::int64_t written_ = AREA_HEADER_LEN; // length of the packed file so far
    std::int64_t taken_ = AREA_HEADER_LEN;   // the original up to here has been used
    bool compacting_ = false;
};

// Creates one of the files written beside an area, with the original area file's permissions.
UniqueFd create_beside(const std::string& path, int like_fd)
{
    struct stat st;
    mode_t mode = ::fstat(like_fd, &st) == 0 ? (st.st_mode & 07777) : 0644;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, mode));
    if (fd.valid())
        (void)::fchmod(fd.get(), mode);
    return fd;
}

struct Packer {
    std::int32_t now = clock_now(); // the same cutoff for every area
    std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(COPY_BUFFER_LEN);

    void pack_area(const std::string& file_name)
    {
        PackPaths p = pack_paths(file_name);
        finish_interrupted_pack(p);
        Area area;
        area.msg.reset(::open(p.area.c_str(), O_RDWR));
        area.idx.reset(::open(p.index.c_str(), O_RDWR));
        if (!area.idx.valid()) {
            area.msg.reset();
            std::printf("Error: Can't open %s\n", p.indexNamed.c_str());
            return;
        }
        if (!area.msg.valid())
            return;
        std::printf("\nPacking %12s:", file_name.c_str());
        const char* failed = write_packed(p, area, file_name);
        if (failed) {
            remove_pack_files(p);
            std::printf("\nError: Can't create %s\n", failed);
            return;
        }
        // The commit, then the index that goes with it.
        if (::rename(p.packedArea.c_str(), p.area.c_str()) != 0) {
            remove_pack_files(p);
            std::printf("\nError: Can't create %s\n", p.area.c_str());
            return;
        }
        (void)::rename(p.packedIndex.c_str(), p.index.c_str());
        sync_mail_dir();
    }

    // Writes the packed area and its index beside the originals, both synced, the index under its
    // complete name. Returns the path that could not be written, or null.
    const char* write_packed(const PackPaths& p, const Area& area, const std::string& file_name)
    {
        AreaHeader hdr;
        (void)area_read_header(area, hdr); // a file cut inside its header reads with a zero tail
        UniqueFd out = create_beside(p.packedArea, area.msg.get());
        if (!out.valid())
            return p.packedArea.c_str();
        PackResult res;
        AreaPacker packer(area, hdr, now, out.get(), buf, file_name);
        if (!packer.run(res))
            return p.packedArea.c_str();

        std::printf("\nReIndex %12s:", file_name.c_str());
        hdr.messageCount = static_cast<std::int16_t>(res.kept);
        hdr.lastRead = static_cast<std::int16_t>(res.lastRead > 0 ? res.lastRead : 0);
        hdr.updated = clock_now();
        if (!file_write_at(out.get(), 0, &hdr, sizeof hdr))
            return p.packedArea.c_str();

        UniqueFd idx = create_beside(p.partIndex, area.idx.get());
        if (!idx.valid())
            return p.partIndex.c_str();
        std::int32_t count = area_write_index(out.get(), idx.get(), [&](std::int32_t n) {
            std::printf("\rReIndex %12s: %5d", file_name.c_str(), res.kept - n);
        });
        if (count < 0 || ::fsync(idx.get()) != 0 || !idx.reset())
            return p.partIndex.c_str();
        if (::fsync(out.get()) != 0 || !out.reset())
            return p.packedArea.c_str();
        if (::rename(p.partIndex.c_str(), p.packedIndex.c_str()) != 0)
            return p.packedIndex.c_str();
        return nullptr;
    }
};

} // namespace

int main(int argc, char** argv)
{
    cli_standard_options(argc, argv, "MVPack");
    Packer packer;
    return maint_run("MVPack", CFG_OPEN_FAILED_NL, [&](const std::string& name) { packer.pack_area(name); });
}
