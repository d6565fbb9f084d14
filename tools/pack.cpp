// MVPack: applies each area's limits and removes the messages over them. The oldest messages beyond
// maxMessages go first, unread; of the rest, those marked deleted or that arrived before the cutoff
// (now - maxDays days) go too. The kept records move down over the gaps with new trailers, the area
// header gets the new messageCount, lastRead and updated, and the index is rebuilt from the packed
// area file. Message numbers change, so thread links stay stale until MVLink runs.
//
// The messages are taken from a walk of the area file, not from the index or messageCount: when
// those disagree with the walk, the walk wins and the console says so. An area whose walk stops
// before the end of its file is damaged in the middle; packing it would cut off what follows, so it
// is reported and left exactly as it is.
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

// What a first walk of the area found: how many messages it holds, whether the walk reached the
// end of the file (else it stopped at damage, at `stoppedAt`), and whether the index holds exactly
// the walk's offsets.
struct Survey {
    std::int32_t nMessages = 0;
    bool whole = false;
    std::int64_t stoppedAt = 0;
    bool indexAgrees = true;
};

Survey survey_area(const Area& area)
{
    Survey sv;
    AreaWalk walk(area.msg.get());
    FileReader idx(area.idx.get());
    std::int32_t ofs;
    MessageHeader h;
    while (walk.next(ofs, h)) {
        IndexRecord rec;
        if (idx.read(&rec, sizeof rec) != sizeof rec || rec.recordOffset != ofs)
            sv.indexAgrees = false;
        ++sv.nMessages;
    }
    sv.stoppedAt = walk.offset();
    sv.whole = sv.stoppedAt == file_length(area.msg.get());
    if (file_length(area.idx.get()) != std::int64_t{sv.nMessages} * INDEX_RECORD_LEN)
        sv.indexAgrees = false;
    return sv;
}

// What the pass over the area decided.
struct PackResult {
    std::int32_t kept = 0;
    std::int32_t lastRead = 0; // the old lastRead, less the removed messages at or before it
};

// Writes the packed area file to `out`: the kept records of the area in order, each with its new
// offset as trailer, after a placeholder for the area header (written by the caller). The records
// come from a walk of the area file, which checks every record's trailer, so a wrong index or
// messageCount cannot lose a message: the oldest `nMessages - maxMessages` records of the walk go
// unread, then those marked deleted or that arrived before the cutoff. A kept record is copied
// whole with its header's lengths; before the first removal its new offset is its old one, so an
// area that loses nothing comes out byte for byte as it was. False when the original could not be
// read or the new file not written.
class AreaPacker {
public:
    AreaPacker(const Area& area, const AreaHeader& hdr, std::int32_t n_messages, std::int32_t now, int out_fd,
               std::vector<std::uint8_t>& buf, const std::string& file_name)
        : area_(area), hdr_(hdr), nMessages_(n_messages), now_(now), in_(area.msg.get()), out_(out_fd), buf_(buf),
          name_(file_name)
    {
    }

    [[nodiscard]] bool run(PackResult& res)
    {
        res.lastRead = hdr_.lastRead;
        std::int64_t excess = std::max(0, nMessages_ - int{hdr_.maxMessages});
        std::int64_t cutoff64 = std::int64_t{now_} - std::int64_t{hdr_.maxDays} * SECONDS_PER_DAY;
        std::int32_t cutoff = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            cutoff64, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));

        out_.write(&hdr_, sizeof hdr_); // rewritten once the counts are known
        res.lastRead -= static_cast<std::int32_t>(excess);
        AreaWalk walk(area_.msg.get());
        std::int32_t ofs;
        MessageHeader h;
        for (std::int64_t n = 0; walk.next(ofs, h); ++n) {
            if (n < excess)
                continue; // the oldest messages over the limit go unread
            if ((h.msgFlags & MSG_DELETED) || h.arrived < cutoff) {
                if (res.lastRead >= res.kept)
                    res.lastRead -= 1;
            } else {
                if (!move(ofs, h))
                    return false;
                ++res.kept;
            }
            std::printf("\rPacking %12s: %5d", name_.c_str(), res.kept);
        }
        return out_.flush();
    }

private:
    // Appends the kept record at `ofs` (header `h`) with its new offset as trailer.
    [[nodiscard]] bool move(std::int32_t ofs, const MessageHeader& h)
    {
        std::int64_t new_ofs = written_;
        if (new_ofs > std::numeric_limits<std::int32_t>::max())
            return false;
        out_.write(&h, sizeof h);
        written_ += MESSAGE_HEADER_LEN;
        if (!copy(ofs + MESSAGE_HEADER_LEN, message_record_len(h) - MESSAGE_HEADER_LEN - TRAILER_LEN))
            return false;
        std::uint8_t trailer[TRAILER_LEN];
        put_le32(trailer, static_cast<std::uint32_t>(new_ofs));
        out_.write(trailer, sizeof trailer);
        written_ += TRAILER_LEN;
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
    std::int32_t nMessages_;
    std::int32_t now_;
    FileReader in_;
    FileWriter out_;
    std::vector<std::uint8_t>& buf_;
    const std::string& name_;
    std::int64_t written_ = AREA_HEADER_LEN; // length of the packed file so far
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

    // Packs one area; false when it was left alone because of a failure (reported here).
    bool pack_area(const std::string& file_name)
    {
        PackPaths p = pack_paths(file_name);
        finish_interrupted_pack(p);
        Area area;
        area.msg.reset(::open(p.area.c_str(), O_RDWR));
        area.idx.reset(::open(p.index.c_str(), O_RDWR));
        if (!area.idx.valid()) {
            area.msg.reset();
            std::printf("Error: Can't open %s\n", p.indexNamed.c_str());
            return false;
        }
        if (!area.msg.valid()) {
            area.idx.reset();
            std::printf("Error: Can't open %s\n", p.area.c_str());
            return false;
        }
        std::printf("\nPacking %12s:", file_name.c_str());
        AreaHeader hdr;
        (void)area_read_header(area, hdr); // a file cut inside its header reads with a zero tail
        Survey sv = survey_area(area);
        if (!sv.whole) {
            // Packing would cut off everything after the damage.
            std::printf("\nError: %s is damaged at offset %lld, left as it is\n", p.area.c_str(),
                        static_cast<long long>(sv.stoppedAt));
            return false;
        }
        if (!sv.indexAgrees || hdr.messageCount != sv.nMessages)
            std::printf("\nIndex or messageCount of %s is wrong: its %d messages are taken from the area file\n",
                        p.area.c_str(), sv.nMessages);
        const char* failed = write_packed(p, area, hdr, sv.nMessages, file_name);
        if (failed) {
            remove_pack_files(p);
            std::printf("\nError: Can't create %s\n", failed);
            return false;
        }
        // The commit, then the index that goes with it.
        if (::rename(p.packedArea.c_str(), p.area.c_str()) != 0) {
            remove_pack_files(p);
            std::printf("\nError: Can't create %s\n", p.area.c_str());
            return false;
        }
        (void)::rename(p.packedIndex.c_str(), p.index.c_str());
        sync_mail_dir();
        return true;
    }

    // Writes the packed area and its index beside the originals, both synced, the index under its
    // complete name. Returns the path that could not be written, or null.
    const char* write_packed(const PackPaths& p, const Area& area, AreaHeader hdr, std::int32_t n_messages,
                             const std::string& file_name)
    {
        UniqueFd out = create_beside(p.packedArea, area.msg.get());
        if (!out.valid())
            return p.packedArea.c_str();
        PackResult res;
        AreaPacker packer(area, hdr, n_messages, now, out.get(), buf, file_name);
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
    return maint_run("MVPack", CFG_OPEN_FAILED_NL, [&](const std::string& name) { return packer.pack_area(name); });
}
