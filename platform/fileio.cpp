// File handles and buffered record I/O.
// Platform layer: plain POSIX descriptors; no knowledge of the record formats. Errors are results
// (short counts, false), never exceptions, so a damaged or vanished file ends a walk cleanly.
#include "platform/fileio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file a path leads to, through symbolic links; the path itself when it cannot be resolved.
std::string resolved(const std::string& path)
{
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? std::string(real) : path;
}

// The folder of a resolved path.
std::string folder_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    // "/mail/a.msg" gives "/mail", "/a.msg" gives "/" and a bare "a.msg" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Writes `data` beside `target` with the owner, group and mode of `like` and renames it over
// `target`. False, with nothing left beside, when any step fails.
bool replace_beside(const std::string& target, const struct stat& like, const void* data, std::size_t len)
{
    const std::string beside = target + ".new";
    // O_EXCL and O_NOFOLLOW make sure the file is a fresh one, not an existing file or a link.
    // Mode 0600 keeps the content private until the final mode is set below.
    constexpr int CREATE = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd out(::open(beside.c_str(), CREATE, 0600));
    if (!out.valid() && errno == EEXIST && ::unlink(beside.c_str()) == 0) // left by a save cut short
        out.reset(::open(beside.c_str(), CREATE, 0600));
    if (!out.valid())
        return false;
    struct stat made;
    // The owner is set before the mode because a change of owner can clear the set-id bits. The
    // sync comes before the rename, so the name never leads to content that has not reached the
    // disk.
    bool ok = ::fstat(out.get(), &made) == 0 &&
              ((made.st_uid == like.st_uid && made.st_gid == like.st_gid) ||
               ::fchown(out.get(), like.st_uid, like.st_gid) == 0) &&
              ::fchmod(out.get(), like.st_mode & 07777) == 0 && file_write_at(out.get(), 0, data, len) &&
              ::fsync(out.get()) == 0;
    // reset() stands first so the descriptor is closed even after a failed step; an error on close
    // also prevents the rename.
    ok = out.reset() && ok && ::rename(beside.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(beside.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself last through a crash. Its result is ignored
    // because the new content is already in place.
    UniqueFd dir(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        (void)::fsync(dir.get());
    return true;
}

} // namespace

// The source gives up its descriptor before the old one here is closed, so one object owns it at a
// time. An error from that close is not reported; call reset() first where it matters.
UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept
{
    if (this != &o)
        reset(o.release());
    return *this;
}

int UniqueFd::release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

// The old number is forgotten even when close fails, so it is never closed twice. With nothing
// open the result is true.
bool UniqueFd::reset(int fd)
{
    bool ok = true;
    if (fd_ >= 0)
        ok = ::close(fd_) == 0;
    fd_ = fd;
    return ok;
}

std::size_t file_read_at(int fd, std::int64_t ofs, void* buf, std::size_t len)
{
    auto* p = static_cast<std::uint8_t*>(buf);
    std::size_t got = 0;
    while (got < len) {
        // Each round asks for the rest: if 4 of 10 bytes arrive, the next call wants 6 at ofs + 4.
        // pread leaves the descriptor's own position alone.
        ssize_t n = ::pread(fd, p + got, len - got, ofs + static_cast<std::int64_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

bool file_write_at(int fd, std::int64_t ofs, const void* buf, std::size_t len)
{
    const auto* p = static_cast<const std::uint8_t*>(buf);
    std::size_t put = 0;
    while (put < len) {
        ssize_t n = ::pwrite(fd, p + put, len - put, ofs + static_cast<std::int64_t>(put));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of zero counts as failure too, or the loop might never end. Bytes written
        // before it stay in the file.
        if (n <= 0)
            return false;
        put += static_cast<std::size_t>(n);
    }
    return true;
}

bool file_replace(int fd, const std::string& path, const void* data, std::size_t len)
{
    struct stat st, at_target;
    if (::fstat(fd, &st) != 0)
        return false;
    const std::string target = resolved(path);
    // The path may lead to another file by now than the one `fd` opened. Inode numbers are unique
    // only within a device, so both are compared.
    bool same_file = ::stat(target.c_str(), &at_target) == 0 && at_target.st_dev == st.st_dev &&
                     at_target.st_ino == st.st_ino;
    // A rename would leave other hard links on the old content, hence the link count. After
    // success `fd` still refers to the replaced file, so later access through it does not reach
    // the new one.
    if (same_file && st.st_nlink == 1 && replace_beside(target, st, data, len))
        return true;
    // Writing comes before cutting: 60 bytes over an old 100 replace the first 60, then the length
    // drops to 60.
    return file_write_at(fd, 0, data, len) && ::ftruncate(fd, static_cast<off_t>(len)) == 0 && ::fsync(fd) == 0;
}

std::int64_t file_length(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

bool file_read_all(const std::string& path, std::vector<std::uint8_t>& out)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY));
    if (!fd.valid())
        return false;
    std::int64_t len = file_length(fd.get());
    if (len < 0)
        return false;
    out.resize(static_cast<std::size_t>(len));
    return file_read_at(fd.get(), 0, out.data(), out.size()) == out.size();
}

// The empty buffer makes the first read fill it. The descriptor is borrowed and must stay open as
// long as the reader is used.
FileReader::FileReader(int fd, std::int64_t start, std::size_t buffer_len)
    : fd_(fd), pos_(start), buf_ofs_(start), buf_(buffer_len)
{
}

bool FileReader::fill()
{
    buf_ofs_ = pos_;
    // Emptied first, so a failed read leaves no stale bytes to be served.
    buf_len_ = 0;
    for (;;) {
        ssize_t n = ::pread(fd_, buf_.data(), buf_.size(), buf_ofs_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buf_len_ = static_cast<std::size_t>(n);
        return true;
    }
}

std::size_t FileReader::read(void* dst, std::size_t len)
{
    auto* out = static_cast<std::uint8_t*>(dst);
    std::size_t done = 0;
    while (done < len) {
        if (pos_ < buf_ofs_ || pos_ >= buf_ofs_ + static_cast<std::int64_t>(buf_len_)) {
            if (len - done >= buf_.size()) {
                // A large request goes straight to the file.
                std::size_t got = file_read_at(fd_, pos_, out + done, len - done);
                pos_ += static_cast<std::int64_t>(got);
                return done + got;
            }
            if (!fill())
                break;
        }
        auto at = static_cast<std::size_t>(pos_ - buf_ofs_);
        // With 65536 bytes buffered from offset 0 and pos_ at 65500, a request for 100 copies 36,
        // refills and copies the other 64.
        std::size_t n = std::min(len - done, buf_len_ - at);
        std::memcpy(out + done, buf_.data() + at, n);
        done += n;
        pos_ += static_cast<std::int64_t>(n);
    }
    return done;
}

bool FileReader::read_until(std::uint8_t stop, std::string& out, std::size_t max_len)
{
    out.clear();
    for (;;) {
        if (pos_ < buf_ofs_ || pos_ >= buf_ofs_ + static_cast<std::int64_t>(buf_len_)) {
            if (!fill())
                return false;
        }
        auto at = static_cast<std::size_t>(pos_ - buf_ofs_);
        const std::uint8_t* p = buf_.data() + at;
        std::size_t avail = buf_len_ - at;
        const void* hit = std::memchr(p, stop, avail);
        std::size_t n = hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p) : avail;
        // With max_len 35 and 30 bytes held, a run of 10 adds 5; later runs add none, while pos_
        // still passes over them.
        out.append(reinterpret_cast<const char*>(p), std::min(n, max_len - std::min(max_len, out.size())));
        pos_ += static_cast<std::int64_t>(n);
        if (hit) {
            ++pos_;
            return true;
        }
    }
}

void FileReader::skip(std::int64_t len) { pos_ += len; }

void FileReader::seek(std::int64_t ofs) { pos_ = ofs; }

// The reserved capacity is the threshold for flushing; clear() keeps it, so the buffer is reused.
FileWriter::FileWriter(int fd, std::size_t buffer_len) : fd_(fd) { buf_.reserve(buffer_len); }

void FileWriter::write(const void* src, std::size_t len)
{
    const auto* p = static_cast<const std::uint8_t*>(src);
    if (buf_.size() + len > buf_.capacity() && !flush())
        return;
    // The buffer is empty at this point, so writing directly keeps the bytes in order.
    if (len >= buf_.capacity()) {
        std::size_t put = 0;
        while (put < len) {
            ssize_t n = ::write(fd_, p + put, len - put);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed_ = true;
                return;
            }
            put += static_cast<std::size_t>(n);
        }
        return;
    }
    buf_.insert(buf_.end(), p, p + len);
}

// A failure is permanent: later calls write nothing, drop what is buffered and return false. No
// destructor flushes, so this must be called after the last write.
bool FileWriter::flush()
{
    std::size_t put = 0;
    while (!failed_ && put < buf_.size()) {
        ssize_t n = ::write(fd_, buf_.data() + put, buf_.size() - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failed_ = true;
        else
            put += static_cast<std::size_t>(n);
    }
    buf_.clear();
    return !failed_;
}
