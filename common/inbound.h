// The inbound names MVToss takes out of ./RCV/: archives by the day-of-week extensions (any last
// character) and the bundle extension, and loose packets; and a free name that they still match.
#pragma once

#include <string>
#include <string_view>

// The archive extensions, in the order they are unpacked.
inline constexpr const char* INBOUND_ARCHIVE_PATTERNS[] = {"mo?", "tu?", "we?", "th?", "fr?", "sa?", "su?", "mvm"};
inline constexpr char INBOUND_PACKET_PATTERN[] = "*.Pkt";

// Whether MVToss takes a file of this name from ./RCV/.
bool inbound_matches(std::string_view name);
// For a file whose path is taken: the first free path that MVToss takes just as it would have taken
// `path`. A day-of-week archive steps the last character of its extension (.mo0, .mo1 ... .mo9,
// .moa ... .moz); any other name, and an archive whose steps are all taken, gets "-1", "-2" ...
// before its extension.
std::string inbound_free_name(const std::string& path);
