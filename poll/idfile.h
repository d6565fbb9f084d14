// The files the session sends to the called system: the ID file Marvolin.ID (who calls and what the
// session is to do), the upload list UpLoads.Lst (the full path of each upload) and the marker file
// NoUpLd.000 sent when there is nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

inline constexpr char ID_FILE[] = "Marvolin.ID";
inline constexpr char UPLOAD_LIST[] = "UpLoads.Lst";
inline constexpr char NO_UPLOAD_FILE[] = "NoUpLd.000";
// The program's name and version as the called system sees it (the last byte is the PC's beta).
inline constexpr char POLL_VERSION_TEXT[] = "MVPoll v1.03\xE1";

// The check boxes of the Session Control dialog, in their order.
enum SessionFlag : int {
    SF_FILES_LIST,
    SF_NEW_FILES_LIST,
    SF_MAIL_AREAS_LIST,
    SF_POINTS_LIST,
    SF_AREA_REQUESTS,
    SF_FILE_REQUESTS,
    SF_UPLOADS,
    SF_NOTE,
    SF_MAIL_ONLY,
    SF_COUNT
};

struct AreaRequest {
    char op = '+'; // '+' add, '-' remove
    std::string area;
};
struct Upload {
    std::string path;                 // full path
    std::vector<std::string> descs;   // 1 to 5 description lines, the first not empty
};
// What one preparation asks of the session.
struct SessionRequest {
    std::array<std::int16_t, SF_COUNT> flags{};
    std::vector<std::string> notes; // the note lines to write (line 1 not empty)
    std::vector<AreaRequest> areas;
    std::vector<std::string> files;
    std::vector<Upload> uploads;
};

// Writing
// The lines of the ID file, without their CR LF ends. "Mail Poll Only" leaves out the list
// requests, the area and file requests and the uploads; the note is kept.
std::vector<std::string> idfile_lines(const std::string& user_name, int point_number, const std::string& password,
                                      const SessionRequest& req);
// Writes lines with CR LF ends, replacing the file; `owner_only` for the ID file, which holds the
// password. False on failure.
[[nodiscard]] bool write_text_lines(const std::string& path, const std::vector<std::string>& lines,
                                    bool owner_only = false);
// The base name of an upload: after the last '/' or '\', else after a colon, else the whole path.
std::string upload_base_name(const std::string& path);

// Marker file
// The three lines of NoUpLd.000 for a session started at `start`.
std::vector<std::string> marker_lines(int point_number, const std::string& user_name, std::time_t start);
