// Runs a built program in a directory with its standard streams captured, the way the end-to-end
// tests chain the suite's programs.
#include "tests/support/run.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Forks a child, wires three pipes to its standard streams and serves them from one poll loop, so
// that feeding input and collecting output cannot block each other on a full pipe. The other
// helpers prepare runs without root's rights: they choose a user id, build a shell prefix for it
// and set the owner and mode of fixtures. When the tests are not root, the prefix is empty and
// owners stay as they are.
constexpr uid_t NOBODY = 65534;

} // namespace

std::string bin_path(const std::string& program) { return std::string(MVMSG_BIN_DIR) + "/" + program; }

int unprivileged_uid() { return ::geteuid() == 0 ? static_cast<int>(NOBODY) : static_cast<int>(::geteuid()); }

std::string as_unprivileged()
{
    if (::geteuid() != 0)
        return "";
    std::string id = std::to_string(unprivileged_uid());
    return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups ";
}

// Uses lchown() so that a symbolic link found below the path changes owner itself and its target
// is left alone.
void hand_over(const std::string& path)
{
    if (::geteuid() != 0)
        return;
    uid_t uid = static_cast<uid_t>(unprivileged_uid());
    (void)::lchown(path.c_str(), uid, uid);
    if (std::filesystem::is_directory(path))
        for (const auto& e : std::filesystem::recursive_directory_iterator(path))
            (void)::lchown(e.path().c_str(), uid, uid);
}

// Must come after hand_over(), which would make the file the unprivileged user's again, and an
// owner may change the mode back.
void make_unwritable(const std::string& path)
{
    if (::geteuid() == 0)
        (void)::chown(path.c_str(), 0, 0);
    (void)::chmod(path.c_str(), 0444);
}

RunResult run_program(const std::string& program, const std::string& cwd, const std::vector<std::string>& args,
                      const std::string& input, const std::vector<std::string>& env, int timeout_s, int uid)
{
    // Close-on-exec drops the original pipe ends at execv(), while the dup2() copies stay open.
    // Without it the child would hold the write end of its own input and never see end of file.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Groups and group id go first: once the user id has changed, the process may no longer
        // change them.
        if (uid >= 0 && static_cast<uid_t>(uid) != ::geteuid() &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(static_cast<gid_t>(uid), static_cast<gid_t>(uid), static_cast<gid_t>(uid)) != 0 ||
             ::setresuid(static_cast<uid_t>(uid), static_cast<uid_t>(uid), static_cast<uid_t>(uid)) != 0))
            ::_exit(125);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::signal(SIGPIPE, SIG_IGN);

    RunResult r;
    std::size_t fed = 0;
    // With nothing to feed, the input is closed at once, so a program that reads it sees end of
    // file.
    if (input.empty()) {
        ::close(in[1]);
        in[1] = -1;
    }
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    bool out_open = true, err_open = true;
    // Ends at end of file on both outputs.
    while (out_open || err_open) {
        // poll() skips an entry whose descriptor is -1, which is how a finished stream drops out.
        pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0},
                         {in[1], POLLOUT, 0}};
        ::poll(fds, 3, 200);
        char buf[65536];
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with data still in the pipe, so reading goes on until read()
            // returns no bytes.
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0)
                    (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
                else
                    (i == 0 ? out_open : err_open) = false;
            }
        }
        // With SIGPIPE ignored, writing to a child that has closed its input fails here and just
        // ends the feeding.
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR))) {
            ssize_t n = ::write(in[1], input.data() + fed, input.size() - fed);
            if (n > 0)
                fed += static_cast<std::size_t>(n);
            if (n < 0 || fed == input.size()) {
                ::close(in[1]);
                in[1] = -1;
            }
        }
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Only whole seconds are compared: with a limit of 120 the child is killed once the
        // difference is 121.
        if (now.tv_sec - start.tv_sec > timeout_s) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    if (in[1] >= 0)
        ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGKILL, signal 9, yields 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}
