// Inbound names: the patterns MVToss unpacks and tosses by, and free names that keep them.
// Common layer, on the platform's directory services; it never creates or renames a file.
#include "common/inbound.h"

#include "platform/dosdir.h"

#include <cctype>

namespace {

constexpr char EXTENSION_STEPS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t WEEKDAY_PATTERNS = 7; // the first patterns: "mo?" ... "su?"

// Whether an extension (with its dot) is a day-of-week archive's, three characters long.
bool is_weekday_extension(const std::string& ext)
{
    for (std::size_t i = 0; i < WEEKDAY_PATTERNS; ++i)
        if (ext.size() == 4 && dir_pattern_match(std::string(".") + INBOUND_ARCHIVE_PATTERNS[i], ext))
            return true;
    return false;
}

} // namespace

bool inbound_matches(std::string_view name)
{
    for (const char* ext : INBOUND_ARCHIVE_PATTERNS)
        if (dir_pattern_match(std::string("*.") + ext, name))
            return true;
    return dir_pattern_match(INBOUND_PACKET_PATTERN, name);
}

std::string inbound_free_name(const std::string& path)
{
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        dot = path.size();
    const std::string base = path.substr(0, dot), ext = path.substr(dot);
    // A weekday archive: the extension's last character steps, in the case of the letters before it.
    if (is_weekday_extension(ext)) {
        bool upper = std::isupper(static_cast<unsigned char>(ext[1])) != 0;
        for (char step : EXTENSION_STEPS) {
            if (step == '\0')
                break;
            std::string candidate = base + ext.substr(0, 3) +
                                    static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(step)) : step);
            if (!file_exists(candidate))
                return candidate;
        }
    }
    return path_free(base, ext);
}
