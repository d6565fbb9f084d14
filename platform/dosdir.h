// Directory services with DOS name rules: listing by pattern, existence checks, and opening an
// existing file whose name may differ in case from the one a program asks for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Listing
// Names of the regular files in `dir` that match the DOS pattern (see dir_pattern_match),
// sorted by name case-insensitively so every run sees the same order. `dir` may end in '/'.
std::vector<std::string> dir_find(const std::string& dir, std::string_view pattern);
// Whether `name` matches a DOS pattern, ignoring case. As on DOS, the '?'s that end a pattern also
// match no character, so "*.mo?" matches "y.mo".
bool dir_pattern_match(std::string_view pattern, std::string_view name);

// Checks
bool dir_exists(const std::string& path);
bool file_exists(const std::string& path);

// A path that is not there yet (in any case): `base` + `ext` itself, else base-1, base-2, ... with
// the extension `ext` (which starts with its dot, or is empty).
std::string path_free(const std::string& base, const std::string& ext);

// Opening
// The path under which an existing file is found: the exact name, else the first entry of the same
// folder whose name matches case-insensitively. Empty when neither exists.
std::string path_find_existing(const std::string& path);
// open(2) on an existing file through path_find_existing; -1 with errno ENOENT when there is none.
int file_open_existing(const std::string& path, int flags);
