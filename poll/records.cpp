// MVPoll.Cfg and TRELX.Dat: reading, writing and the per-system directories.
// Poller layer, below the menus and the session. Both files hold the user's name and TRELX.Dat
// the passwords in the clear, as their readers expect: they are created readable by their owner
// only. Records are read and written whole as raw bytes; nothing here touches the screen.
#include "poll/records.h"

#include "platform/dosdir.h"
#include "platform/fileio.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Moves the configuration and the system records between memory and disk, a system's record lying
// at its index times the record length. Callers keep the descriptor from sys_open, get an index
// from sys_find and use it for sys_read and sys_write, while the configuration functions open and
// close their file within each call. The remaining helpers trim texts, format the line rate, and
// name and make the systems' directories.
constexpr mode_t OWNER_ONLY = 0600;

} // namespace

PollConfig poll_config_defaults()
{
    PollConfig cfg;
    // Clears every byte, so postDial is empty and the reserved tail is zero without being set
    // below.
    std::memset(&cfg, 0, sizeof cfg);
    cfg.portNumber = 1;
    cfg.lockedRate = 0;
    cfg.maxRate = 300;
    text_put(cfg.preDial, "ATDT");
    text_put(cfg.modemInit, "ATZ");
    text_put(cfg.userName, "YOUR NAME");
    cfg.modemTimeout = 45;
    cfg.callTryDelay = 5;
    return cfg;
}

bool poll_config_read(const std::string& path, PollConfig& cfg)
{
    UniqueFd fd(file_open_existing(path, O_RDONLY));
    if (!fd.valid())
        return false;
    std::memset(&cfg, 0, sizeof cfg);
    (void)file_read_at(fd.get(), 0, &cfg, sizeof cfg);
    // True means only that the file opened: an empty file gives an all-zero record, not the
    // defaults.
    return true;
}

bool poll_config_write(const std::string& path, const PollConfig& cfg)
{
    // An existing file is written under the name found on disk; only a missing one is created
    // under the given path. It isn't truncated, so bytes past the record stay.
    std::string existing = path_find_existing(path);
    UniqueFd fd(::open(existing.empty() ? path.c_str() : existing.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, OWNER_ONLY));
    if (!fd.valid())
        return false;
    PollConfig out = cfg;
    std::memset(out.reserved, 0, sizeof out.reserved); // written as zero, whatever was read
    bool ok = file_write_at(fd.get(), 0, &out, sizeof out);
    // The file is closed first, whether or not the write succeeded, and a failed close also counts
    // as failure.
    return fd.reset() && ok;
}

std::string trim_blanks(std::string_view s)
{
    // Only spaces count as blanks, not tabs. For "  AT Z " b is 2 and e is 5, which keeps the four
    // characters "AT Z".
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos)
        return "";
    std::size_t e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

void poll_config_trim(PollConfig& cfg)
{
    text_put(cfg.preDial, trim_blanks(text_get(cfg.preDial)));
    text_put(cfg.postDial, trim_blanks(text_get(cfg.postDial)));
    text_put(cfg.modemInit, trim_blanks(text_get(cfg.modemInit)));
    text_put(cfg.userName, trim_blanks(text_get(cfg.userName)));
}

std::string poll_line_text(const PollConfig& cfg)
{
    char line[32];
    // A lockedRate of 0 means not locked: with maxRate 300 the text is "300N81".
    std::snprintf(line, sizeof line, "%ldN81", static_cast<long>(cfg.lockedRate != 0 ? cfg.lockedRate : cfg.maxRate));
    return line;
}

void sys_set_queued(SystemRecord& r, bool on)
{
    // Changes the queue bit alone; the other seven bits of the byte are kept.
    r.queued = static_cast<std::uint8_t>(on ? r.queued | SYS_QUEUED : r.queued & ~SYS_QUEUED);
}

SystemRecord sys_deleted_record(int number)
{
    SystemRecord r;
    std::memset(&r, 0, sizeof r);
    // The number is stored in one byte, which is enough for systems 1 to 200.
    r.systemNumber = static_cast<std::uint8_t>(number);
    r.deleted = SYS_DELETED;
    return r;
}

int sys_open(const std::string& path, bool create)
{
    int fd = file_open_existing(path, O_RDWR | O_CLOEXEC);
    if (fd >= 0 || !create)
        return fd;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, OWNER_ONLY);
    // A new file is given its first record at once. If that write fails the descriptor is closed,
    // so the caller gets either a usable file or -1.
    if (fd >= 0 && !sys_write(fd, 0, sys_deleted_record(1))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sys_read(int fd, int index, SystemRecord& r)
{
    // A partly read record counts as a failure, so callers that loop until false also stop at a
    // cut-off tail. The index is widened before the multiplication to keep the offset in 64 bits.
    return file_read_at(fd, static_cast<std::int64_t>(index) * SYSTEM_RECORD_LEN, &r, sizeof r) == sizeof r;
}

bool sys_write(int fd, int index, const SystemRecord& r)
{
    return file_write_at(fd, static_cast<std::int64_t>(index) * SYSTEM_RECORD_LEN, &r, sizeof r);
}

int sys_count(int fd)
{
    std::int64_t len = file_length(fd);
    // An incomplete last record isn't counted: 600 bytes make 2 records. A length that can't be
    // read counts as 0.
    return len < 0 ? 0 : static_cast<int>(len / static_cast<std::int64_t>(SYSTEM_RECORD_LEN));
}

int sys_find(int fd, int number)
{
    // Searches by the stored number, not by position, and also finds deleted records; callers that
    // don't want them must test for that.
    SystemRecord r;
    for (int i = 0; sys_read(fd, i, r); ++i)
        if (r.systemNumber == number)
            return i;
    return -1;
}

std::string sys_dir(const std::string& root, int number) { return root + "/" + std::to_string(number); }

void sys_make_dirs(const std::string& root, int number)
{
    // The parent comes first, since the four subdirectories can't be made without it. Results are
    // ignored, so an existing directory is no error, but a real failure isn't reported either.
    std::string dir = sys_dir(root, number);
    ::mkdir(dir.c_str(), 0755);
    for (const char* sub : {"/SEND", "/RCV", "/WORK", "/MAIL"})
        ::mkdir((dir + sub).c_str(), 0755);
}
