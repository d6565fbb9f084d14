// The command interpreter, the way the programs start outside tools (archivers, the editor, a shell).
// Platform layer: knows command lines and processes, nothing of mail. The user's templates are run as
// written; only names from outside are quoted, so a file name can never change what a command does.
#include "platform/shell.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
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

// Starts the interpreter, with "-c command" when a command is given, and waits for it. With
// `interactive` the terminal's SIGINT and SIGQUIT are ignored here while the child runs.
int run_interpreter(const std::string* command, bool interactive, int* start_errno)
{
    const char* comspec = std::getenv("COMSPEC");
    const char* interpreter = comspec && *comspec ? comspec : DEFAULT_INTERPRETER;
    char* argv[] = {const_cast<char*>(interpreter), command ? const_cast<char*>("-c") : nullptr,
                    command ? const_cast<char*>(command->c_str()) : nullptr, nullptr};
    // The child writes to the same console: what this program printed must come first.
    std::fflush(stdout);
    std::fflush(stderr);
    struct sigaction ignore {}, old_int{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    if (interactive) {
        ::sigaction(SIGINT, &ignore, &old_int);
        ::sigaction(SIGQUIT, &ignore, &old_quit);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGQUIT);
        ::posix_spawnattr_setsigdefault(&attr, &defaults);
        ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    }
    pid_t pid;
    int err = ::posix_spawn(&pid, interpreter, nullptr, &attr, argv, environ);
    ::posix_spawnattr_destroy(&attr);
    int status = 0;
    int result = -1;
    if (err != 0) {
        if (start_errno)
            *start_errno = err;
    } else {
        int waited;
        while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (waited >= 0)
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (interactive) {
        ::sigaction(SIGINT, &old_int, nullptr);
        ::sigaction(SIGQUIT, &old_quit, nullptr);
    }
    return result;
}

} // namespace

int shell_run(const std::string& command, int* start_errno) { return run_interpreter(&command, false, start_errno); }

int shell_run_interactive(const std::string& command, int* start_errno)
{
    return run_interpreter(command.empty() ? nullptr : &command, true, start_errno);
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
