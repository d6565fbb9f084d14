// The run logs: one line per event, appended with a single write so that a line is never mixed with
// another, and closed with the run.
// Common layer, on the clock of the platform layer. It writes what it is given and nothing else;
// what goes into a line (never a password) is the caller's to choose.
#include "common/runlog.h"

#include "platform/clock.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct RunLog {
    int fd = -1;
};
RunLog g_log;

} // namespace

bool runlog_open(const std::string& path)
{
    runlog_close();
    g_log.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    return g_log.fd >= 0;
}

void runlog_close()
{
    if (g_log.fd >= 0)
        ::close(g_log.fd);
    g_log.fd = -1;
}

bool runlog_is_open() { return g_log.fd >= 0; }

std::string runlog_stamp()
{
    std::tm t = clock_local(clock_now());
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return stamp;
}

void runlog_line(std::string_view text)
{
    if (g_log.fd < 0)
        return;
    std::string line = runlog_stamp() + " ";
    for (char c : text)
        line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    line += '\n';
    for (std::size_t done = 0; done < line.size();) {
        ssize_t n = ::write(g_log.fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void runlog_printf(const char* format, ...)
{
    if (g_log.fd < 0)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    runlog_line(text);
}
