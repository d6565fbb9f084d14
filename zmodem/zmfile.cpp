// Files of a transfer: finding, classifying and naming them, and their time stamps.
// Transfer module, on the platform's DOS-style directory services. It never opens file data; the
// sender and receiver do. A received name reaches here only after it was reduced to a safe form.
#include "zmodem/zmfile.h"

#include "platform/clock.h"
#include "platform/dosdir.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 3652 days of 86400 seconds after the start of 1970, counted without a time zone, as line times
// are.
constexpr std::int32_t DOS_EPOCH = 315532800; // 1 January 1980 00:00
constexpr int DOS_LAST_YEAR = 2107;
constexpr char PARTIAL_SUFFIX[] = ".part";

// The cast keeps bytes from 0x80 up inside a token; where char is signed they would be negative
// and split a name.
bool is_token_byte(char c) { return static_cast<unsigned char>(c) > 0x20 && c != ','; }

std::string base_name(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

ZmEntry zm_entry(const std::string& path, bool hidden_is_ordinary)
{
    ZmEntry e;
    e.path = path_find_existing(path);
    struct stat st;
    // An entry that can't be found or read keeps class 0 and the path as asked for.
    if (e.path.empty() || ::stat(e.path.c_str(), &st) != 0) {
        e.path = path;
        return e;
    }
    bool hidden = base_name(e.path).starts_with('.');
    e.length = st.st_size;
    e.mtime = st.st_mtime;
    // Read-only means no write bit for owner, group or others: mode 0444 sets it, 0644 does not.
    e.attributes = static_cast<std::uint8_t>(((st.st_mode & 0222) == 0 ? DOS_READ_ONLY : 0) | (hidden ? DOS_HIDDEN : 0));
    // The directory test comes first, so a hidden folder is a directory and not a special entry.
    if (S_ISDIR(st.st_mode))
        e.entryClass = ZM_ENTRY_DIRECTORY;
    else if (!S_ISREG(st.st_mode) || (hidden && !hidden_is_ordinary))
        e.entryClass = ZM_ENTRY_SPECIAL;
    else
        e.entryClass = (e.attributes & DOS_READ_ONLY) ? ZM_ENTRY_READ_ONLY : ZM_ENTRY_FILE;
    return e;
}

void zm_find_start(ZmFinder& f, const char* list)
{
    f = ZmFinder{};
    f.list = list ? list : "";
}

void zm_find_start(ZmFinder& f, const std::vector<std::string>& names)
{
    // The reset comes before the copy, so names must not be f's own wholeNames.
    f = ZmFinder{};
    f.wholeNames = names;
    f.whole = true;
}

namespace {

// The next token of a list, or the next whole name; false when there is none.
bool next_token(ZmFinder& f, std::string& token)
{
    if (f.whole) {
        if (f.next >= f.wholeNames.size())
            return false;
        token = f.wholeNames[f.next++];
        return true;
    }
    while (f.next < f.list.size() && !is_token_byte(f.list[f.next]))
        ++f.next;
    if (f.next >= f.list.size())
        return false;
    std::size_t end = f.next;
    while (end < f.list.size() && is_token_byte(f.list[end]))
        ++end;
    token = f.list.substr(f.next, end - f.next);
    // Stops on the separator, which the next call skips: "A.TXT, B.TXT" leaves next at 5, and the
    // following token starts at 7.
    f.next = end;
    return true;
}

} // namespace

int zm_find_next(ZmFinder& f, bool hidden_is_ordinary)
{
    // Uses up the matches of the current token before fetching another, and resumes there on the
    // next call. Missing names, folders and special entries are passed over without notice.
    for (;;) {
        while (f.at < f.names.size()) {
            f.name = f.names[f.at++];
            f.entry = zm_entry(f.dir + f.name, hidden_is_ordinary);
            if (f.entry.entryClass == ZM_ENTRY_FILE || f.entry.entryClass == ZM_ENTRY_READ_ONLY)
                return f.entry.entryClass;
        }
        std::string token;
        if (!next_token(f, token))
            return 0;
        auto slash = token.rfind('/');
        f.dir = slash == std::string::npos ? "" : token.substr(0, slash + 1);
        std::string last = token.substr(f.dir.size());
        f.names.clear();
        f.at = 0;
        if (!f.whole && last.find_first_of("*?") != std::string::npos)
            f.names = dir_find(f.dir.empty() ? "." : f.dir, last);
        else if (!last.empty())
            f.names.push_back(last);
    }
}

std::string zm_numbered_name(const std::string& path)
{
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    std::string stem = path, ext;
    // A dot before the last slash belongs to a folder name, so "a.b/FILE" has no extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        stem = path.substr(0, dot);
        ext = path.substr(dot + 1, 3);
    }
    // The extension is at most three characters here, so the count can't wrap. "FILE.C" becomes
    // C00 and gives C01, C12, then 100; "FILE.TXT" gives TX1, T10, then 100.
    ext.append(3 - ext.size(), '0');
    for (int n = 1; n <= 999; ++n) {
        std::string e = ext;
        std::string digits = std::to_string(n);
        e.replace(3 - digits.size(), digits.size(), digits);
        std::string candidate = stem + "." + e;
        if (path_find_existing(candidate).empty())
            return candidate;
    }
    return {};
}

std::string zm_partial_name(const std::string& path, std::int32_t length, std::int32_t mtime)
{
    char tail[40];
    // Narrowing to 32 bits first keeps a negative time at eight hex digits. "GAME.ZIP" with length
    // 1000 and time 315532800 gives "GAME.ZIP.1000-12cea600.part".
    std::snprintf(tail, sizeof tail, ".%ld-%lx%s", static_cast<long>(length),
                  static_cast<unsigned long>(static_cast<std::uint32_t>(mtime)), PARTIAL_SUFFIX);
    return path + tail;
}

void zm_remove_stale_partials(const std::string& dir, int days)
{
    std::time_t before = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
    std::string folder = dir.empty() ? "." : dir;
    if (folder.back() != '/')
        folder += '/';
    for (const std::string& name : dir_find(folder, std::string("*") + PARTIAL_SUFFIX)) {
        struct stat st;
        std::string path = folder + name;
        // The suffix is compared again with its exact case before anything is deleted; a file that
        // can't be removed is left.
        if (name.ends_with(PARTIAL_SUFFIX) && ::stat(path.c_str(), &st) == 0 && st.st_mtime < before)
            (void)::unlink(path.c_str());
    }
}

std::string zm_place_complete(const std::string& partial, const std::string& path,
                              std::string (*free_name)(const std::string&))
{
    std::string target = path;
    for (int tries = 0; tries < 1000; ++tries) {
        if (!path_find_existing(target).empty()) {
            // The new name is derived from path, not from the last target, so numbers don't pile
            // up over several tries.
            target = free_name ? free_name(path) : zm_numbered_name(path);
            if (target.empty() || !path_find_existing(target).empty())
                return {};
        }
        // A new link never replaces a file; on a file system without links, the no-replace rename.
        if (::link(partial.c_str(), target.c_str()) == 0) {
            (void)::unlink(partial.c_str());
            return target;
        }
        // Another file took the name after the check above; the next round sees it and asks for a
        // free name.
        if (errno == EEXIST)
            continue;
        if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

std::int32_t zm_time_to_line(std::time_t mtime)
{
    std::tm local = clock_local(static_cast<std::int32_t>(mtime));
    if (local.tm_year + 1900 < 1980)
        return DOS_EPOCH;
    if (local.tm_year + 1900 > DOS_LAST_YEAR)
        local.tm_year = DOS_LAST_YEAR - 1900;
    local.tm_sec &= ~1;
    // timegm reads the local fields as if they were UTC, which leaves the zone out: 12:30:45 local
    // travels as 12:30:44.
    return static_cast<std::int32_t>(timegm(&local));
}

std::time_t zm_time_from_line(std::int32_t t)
{
    // Zero and negative times are raised too, so 0 yields 1980 and not 1970.
    if (t < DOS_EPOCH)
        t = DOS_EPOCH;
    std::time_t tt = t;
    std::tm fields{};
    // Recovers the date and time fields exactly as sent, with no zone applied; clock_make then
    // turns them into a file time.
    gmtime_r(&tt, &fields);
    fields.tm_sec &= ~1;
    return clock_make(fields);
}
