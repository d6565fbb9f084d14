// Marvolin.ID, UpLoads.Lst and NoUpLd.000: the texts the called system reads.
// Poller layer, below the preparation forms and the session. Text files written for the called
// system end their lines in CR LF. The ID file carries the password in the clear, as the called
// system requires: it is created readable by its owner only.
#include "poll/idfile.h"

#include "platform/fileio.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The list requests, in the order they are written.
constexpr struct {
    SessionFlag flag;
    const char* line;
} LIST_REQUESTS[] = {
    {.flag = SF_FILES_LIST, .line = "FLRQ:"},
    {.flag = SF_NEW_FILES_LIST, .line = "FNRQ:"},
    {.flag = SF_MAIL_AREAS_LIST, .line = "MLRQ:"},
    {.flag = SF_POINTS_LIST, .line = "PLRQ:"},
};

constexpr const char* WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

// Marvolin.ID, lines in this order:
//   1 "MVPoll v1.03" + 0xE1        5-10 six empty lines
//   2 userName                     then FLRQ: FNRQ: MLRQ: PLRQ: (checked list requests),
//   3 pointNumber                  NOTE: lines, MARQ:+area / MARQ:-area, FREQ:name,
//   4 password                     FULD:basename each followed by its ~description lines
std::vector<std::string> idfile_lines(const std::string& user_name, int point_number, const std::string& password,
                                      const SessionRequest& req)
{
    std::vector<std::string> lines{POLL_VERSION_TEXT, user_name, std::to_string(point_number), password};
    lines.resize(10);
    bool mail_only = req.flags[SF_MAIL_ONLY] != 0;
    if (!mail_only)
        for (const auto& l : LIST_REQUESTS)
            if (req.flags[l.flag])
                lines.push_back(l.line);
    for (const std::string& n : req.notes)
        lines.push_back("NOTE: " + n);
    if (mail_only)
        return lines;
    for (const AreaRequest& a : req.areas)
        lines.push_back(std::string("MARQ:") + a.op + a.area);
    for (const std::string& f : req.files)
        lines.push_back("FREQ:" + f);
    for (const Upload& u : req.uploads) {
        lines.push_back("FULD:" + upload_base_name(u.path));
        for (const std::string& d : u.descs)
            lines.push_back("~" + d);
    }
    return lines;
}

bool write_text_lines(const std::string& path, const std::vector<std::string>& lines, bool owner_only)
{
    ::unlink(path.c_str());
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, owner_only ? 0600 : 0644));
    if (!fd.valid())
        return false;
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    bool ok = file_write_at(fd.get(), 0, text.data(), text.size());
    return fd.reset() && ok;
}

std::string upload_base_name(const std::string& path)
{
    std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos)
        cut = path.find_last_of(':');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// NoUpLd.000: "Point: %d", " Name: %s", " Date: " and the start time as
// "%s %s %02d %02d:%02d:%02d %4d" (weekday, month, day, time, year).
std::vector<std::string> marker_lines(int point_number, const std::string& user_name, std::time_t start)
{
    std::tm t{};
    ::localtime_r(&start, &t);
    char date[64];
    std::snprintf(date, sizeof date, " Date: %s %s %02d %02d:%02d:%02d %4d", WEEKDAYS[t.tm_wday], MONTHS[t.tm_mon],
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    return {"Point: " + std::to_string(point_number), " Name: " + user_name, date};
}
