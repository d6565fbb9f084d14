// The command interpreter, the way the programs start outside tools (archivers, the editor, a shell).
// Platform layer: knows command lines and processes, nothing of mail. The user's templates are run as
// written; only names from outside are quoted, so a file name can never change what a command does.
#include "platform/shell.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

constexpr char DEFAULT_INTERPRETER[] = "/bin/sh";

// Characters a POSIX shell gives no meaning to anywhere inside a word.
bool shell_plain(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/' ||
           c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@' || c == '%';
}

} // namespace

int shell_run(const std::string& command, int* start_errno)
{
    const char* comspec = std::getenv("COMSPEC");
    const char* interpreter = comspec && *comspec ? comspec : DEFAULT_INTERPRETER;
    char* argv[] = {const_cast<char*>(interpreter), const_cast<char*>("-c"), const_cast<char*>(command.c_str()),
                    nullptr};
    // The child writes to the same console: what this program printed must come first.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid;
    int err = ::posix_spawn(&pid, interpreter, nullptr, nullptr, argv, environ);
    if (err != 0) {
        if (start_errno)
            *start_errno = err;
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

std::string shell_quote(std::string_view name)
{
    bool plain = !name.empty();
    for (char c : name)
        plain = plain && shell_plain(c);
    if (plain)
        return std::string(name);
    std::string out = "'";
    for (char c : name) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}
