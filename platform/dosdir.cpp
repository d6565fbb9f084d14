// Directory services with DOS name rules.
// Platform layer: knows file names and patterns, nothing of mail. A listing returns regular files
// only, sorted case-insensitively; an open of an existing file falls back to a case-insensitive
// match in its folder, so files named on DOS (NETMAIL.MSG) are found by the names the programs use.
#include "platform/dosdir.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool less_folded(const std::string& a, const std::string& b)
{
    int r = strcasecmp(a.c_str(), b.c_str());
    return r != 0 ? r < 0 : a < b;
}

// Folder part of a path ("." when it has none) and the last component.
void split_path(const std::string& path, std::string& dir, std::string& name)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
    } else {
        dir.assign(path, 0, slash == 0 ? 1 : slash);
        name.assign(path, slash + 1);
    }
}

bool is_regular(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool dir_pattern_match(std::string_view pattern, std::string_view name)
{
    // Iterative wildcard match with one back-track point for the last '*'.
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // As on DOS, '?'s at the end of the pattern may also match nothing ("*.mo?" matches "y.mo").
    while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?'))
        ++p;
    return p == pattern.size();
}

std::vector<std::string> dir_find(const std::string& dir, std::string_view pattern)
{
    std::vector<std::string> names;
    std::string base = dir.empty() ? "." : dir;
    DIR* d = ::opendir(base.c_str());
    if (!d)
        return names;
    if (base.back() != '/')
        base += '/';
    while (const dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (!dir_pattern_match(pattern, name))
            continue;
        if (e->d_type == DT_REG || (e->d_type == DT_UNKNOWN && is_regular(base + name)))
            names.push_back(std::move(name));
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(), less_folded);
    return names;
}

bool dir_exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_exists(const std::string& path) { return !path_find_existing(path).empty(); }

std::string path_free(const std::string& base, const std::string& ext)
{
    std::string path = base + ext;
    for (int n = 1; file_exists(path); ++n)
        path = base + "-" + std::to_string(n) + ext;
    return path;
}

std::string path_find_existing(const std::string& path)
{
    if (::access(path.c_str(), F_OK) == 0)
        return path;
    std::string dir, name;
    split_path(path, dir, name);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return {};
    std::vector<std::string> matches;
    while (const dirent* e = ::readdir(d))
        if (strcasecmp(e->d_name, name.c_str()) == 0)
            matches.emplace_back(e->d_name);
    ::closedir(d);
    if (matches.empty())
        return {};
    std::sort(matches.begin(), matches.end(), less_folded);
    std::string prefix = path.substr(0, path.size() - name.size());
    return prefix + matches.front();
}

int file_open_existing(const std::string& path, int flags)
{
    std::string found = path_find_existing(path);
    if (found.empty()) {
        errno = ENOENT;
        return -1;
    }
    return ::open(found.c_str(), flags & ~(O_CREAT | O_EXCL));
}
