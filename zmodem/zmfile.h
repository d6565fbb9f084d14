// Files of a transfer: the finder over a list of paths and wildcards, classes of existing entries,
// numbered names, and the DOS time stamps files carry across the line. Module-internal.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Classes of a directory entry (0 = none)
constexpr int ZM_ENTRY_FILE = 1;
constexpr int ZM_ENTRY_READ_ONLY = 2;
constexpr int ZM_ENTRY_DIRECTORY = 3;
constexpr int ZM_ENTRY_SPECIAL = 4; // hidden, device, pipe, socket
// DOS attribute bits
constexpr std::uint8_t DOS_READ_ONLY = 0x01;
constexpr std::uint8_t DOS_HIDDEN = 0x02;

// Entry
struct ZmEntry {
    int entryClass = 0;
    std::string path; // as found (an existing entry may differ in case from the name asked for)
    std::int64_t length = 0;
    std::time_t mtime = 0;
    std::uint8_t attributes = 0;
};
// Looks an entry up by its exact name, then case-insensitively in its folder.
ZmEntry zm_entry(const std::string& path, bool hidden_is_ordinary);

// Finder
// Walks a list: tokens are runs of bytes above 0x20 other than ','; each names a file or, with '*'
// and '?' in its last component, every matching one. Or walks a list of whole names, each one
// file whatever bytes it holds. Only ordinary and read-only files are found.
struct ZmFinder {
    std::string list;
    std::vector<std::string> wholeNames;
    bool whole = false;             // walking wholeNames
    std::size_t next = 0;           // where the next token starts, or the next whole name's index
    std::string dir;                // folder of the current token, "" or ending in '/'
    std::vector<std::string> names; // matches of the current token, sorted
    std::size_t at = 0;
    ZmEntry entry;                  // the current match
    std::string name;               // its name without the folder
};
// Starts a new search over `list`.
void zm_find_start(ZmFinder& f, const char* list);
// Starts a new search over whole names: no splitting, no wildcards.
void zm_find_start(ZmFinder& f, const std::vector<std::string>& names);
// The next file: its class (ZM_ENTRY_FILE or ZM_ENTRY_READ_ONLY), 0 when there is none.
int zm_find_next(ZmFinder& f, bool hidden_is_ordinary);

// Names
// The first free name with a number 1..999 written into its extension; "" when all exist.
std::string zm_numbered_name(const std::string& path);

// Partial files
// The name a file is received under until it is complete: its full name, then its announced length
// and time, then ".part" (lower case, which no received name, being upper case, ends in).
std::string zm_partial_name(const std::string& path, std::int32_t length, std::int32_t mtime);
// Removes the partial files of `dir` not written for `days` days.
void zm_remove_stale_partials(const std::string& dir, int days);
// Gives the complete file `partial` the name `path`, or when a file of that name (in any case)
// is there, the name `free_name` gives; never replaces a file. The name it took, "" when none.
std::string zm_place_complete(const std::string& partial, const std::string& path,
                              std::string (*free_name)(const std::string&));

// Time stamps
// A local file time as it travels: its local date and time read as seconds since 1970 with no
// time-zone adjustment, in the 2-second steps and 1980..2107 range of a DOS stamp.
std::int32_t zm_time_to_line(std::time_t mtime);
// The local file time for a time from the line: its date and time taken as local, in 2-second
// steps; before 1 January 1980 it becomes that moment.
std::time_t zm_time_from_line(std::int32_t t);
