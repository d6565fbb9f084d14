// File handles and buffered access for record files: an owning descriptor, a reader that knows its
// absolute offset and can skip cheaply, and an appending writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Handles
// Owns one file descriptor; closes it when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    // Closes the descriptor; false when close(2) reported an error (a lost write).
    bool reset(int fd = -1);

private:
    int fd_ = -1;
};

// Whole transfers
// pread/pwrite of exactly `len` bytes, retried on short counts. A read returns the bytes it got
// (less than `len` only at end of file); a write returns false unless everything was written.
std::size_t file_read_at(int fd, std::int64_t ofs, void* buf, std::size_t len);
[[nodiscard]] bool file_write_at(int fd, std::int64_t ofs, const void* buf, std::size_t len);
// Makes `data` the whole content of the existing file `path`, which `fd` holds open for writing, so
// a file the user may not write was refused when it was opened. The content is written beside the
// file (name + ".new"), synced and renamed over it, so a save cut short leaves the old content or
// the new, never a mix. What the user set on the file stays: through a symbolic link the linked
// file is replaced; the owner, group and mode stay; and where that cannot be kept (another user's
// file, a file with other hard links) or the folder takes no new file, it is written in place
// through `fd`. False when it could not be written either way.
[[nodiscard]] bool file_replace(int fd, const std::string& path, const void* data, std::size_t len);
// Length of an open file; -1 on error.
std::int64_t file_length(int fd);
// Whole file as bytes; false when it cannot be read.
[[nodiscard]] bool file_read_all(const std::string& path, std::vector<std::uint8_t>& out);

// Reading
// A sequential reader over a descriptor with a large buffer. Skips inside the buffer are free and
// longer skips seek, so a walk over record headers costs about one sequential read of the file.
class FileReader {
public:
    explicit FileReader(int fd, std::int64_t start = 0, std::size_t buffer_len = 1 << 16);
    // Absolute offset of the next byte to be read.
    std::int64_t tell() const { return pos_; }
    // Copies up to `len` bytes; returns how many (less only at end of file or on an error).
    std::size_t read(void* dst, std::size_t len);
    // Reads up to and including the next `stop` byte. Keeps at most `max_len` of the bytes before it
    // in `out` and passes over the rest. False when the file ended before a `stop` byte.
    bool read_until(std::uint8_t stop, std::string& out, std::size_t max_len);
    // Moves forward by `len` bytes without reading them.
    void skip(std::int64_t len);
    void seek(std::int64_t ofs);

private:
    bool fill();
    int fd_;
    std::int64_t pos_;     // absolute offset of the next byte
    std::int64_t buf_ofs_; // absolute offset of buf_[0]
    std::size_t buf_len_ = 0;
    std::vector<std::uint8_t> buf_;
};

// Writing
// Appends through a buffer; flush() reports whether every byte reached the file.
class FileWriter {
public:
    explicit FileWriter(int fd, std::size_t buffer_len = 1 << 16);
    void write(const void* src, std::size_t len);
    [[nodiscard]] bool flush();
    bool failed() const { return failed_; }

private:
    int fd_;
    bool failed_ = false;
    std::vector<std::uint8_t> buf_;
};
