// zmline: a line between the transfer module on a pty and the other side, for tests and benchmarks.
//
//   zmline [options] --link PATH -- PROGRAM ARGS...   the pty at PATH <-> PROGRAM's stdin/stdout
//   zmline [options] --link PATH --link2 PATH2        the pty at PATH <-> the pty at PATH2
//
// PROGRAM talks through pipes, so a peer like sz/rz that flushes its tty at exit cannot drop its
// last bytes. Options make the line noisy or end it, repeatably from a seed:
//   --seed N            seed of the noise (default 1)
//   --flip PPM          flip one bit of a byte, PPM times in a million bytes, both directions
//   --drop PPM          drop a byte, PPM times in a million
//   --quiet-for BYTES   no noise on the first BYTES bytes (so a batch can start)
//   --hangup-after N    after N bytes: the other side hangs up (the pty closes, PROGRAM is killed)
//   --cancel-after N    after N bytes: the other side cancels (8 CAN and 8 BS reach the pty)
//   --pause-every N     a slow reader: after every N bytes from the pty the line stops reading it
//                       for a second, so the pty and the writer's buffers fill up
// The exit status is PROGRAM's, 64 for an argument error (with the usage text), 99 when the line cannot
// be set up. The line ends when PROGRAM ends or when a pty's user closes it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Bytes the line itself holds in each direction, besides the pty's and the pipes' buffers.
constexpr std::size_t LINE_HOLD = 4096;

struct Options {
    unsigned seed = 1;
    long flip = 0, drop = 0;
    long long quietFor = 0, hangupAfter = -1, cancelAfter = -1, pauseEvery = 0;
    std::string link, link2;
    std::vector<char*> program;
};

// One pty: its master, and the slave kept open (raw) until its user has spoken.
struct Pty {
    int master = -1;
    int slave = -1;
};

[[noreturn]] void die(const char* what)
{
    std::perror(what);
    std::exit(99);
}

Pty make_pty(const std::string& link)
{
    Pty p;
    p.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (p.master < 0 || ::grantpt(p.master) != 0 || ::unlockpt(p.master) != 0)
        die("pty");
    const char* name = ::ptsname(p.master);
    p.slave = ::open(name, O_RDWR | O_NOCTTY);
    if (p.slave < 0)
        die("pty slave");
    termios t;
    ::tcgetattr(p.slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(p.slave, TCSANOW, &t);
    ::unlink(link.c_str());
    if (::symlink(name, link.c_str()) != 0)
        die("symlink");
    ::fcntl(p.master, F_SETFL, O_NONBLOCK);
    return p;
}

// One direction of the line: bytes read from `from`, made noisy, written to `to`.
struct Direction {
    int from = -1, to = -1;
    std::string pending;
    bool open = true;
};

using Clock = std::chrono::steady_clock;
constexpr auto PAUSE = std::chrono::seconds(1);

struct Line {
    Options opt;
    std::mt19937 rng;
    long long relayed = 0;
    bool cancelled = false;
    long long fromA = 0;         // bytes read from pty A
    long long nextPause = 0;     // ... at which the next pause starts (0: no pauses)
    Clock::time_point resumeAt;  // pty A is not read before
};

// Whether pty A may be read now; starts a pause when its turn has come.
bool reading_a(Line& line)
{
    if (line.nextPause > 0 && line.fromA >= line.nextPause) {
        line.nextPause += line.opt.pauseEvery;
        line.resumeAt = Clock::now() + PAUSE;
    }
    return Clock::now() >= line.resumeAt;
}

void add_noisy(Line& line, Direction& d, const char* buf, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        char c = buf[i];
        if (line.relayed++ >= line.opt.quietFor && (line.opt.flip || line.opt.drop)) {
            long r = static_cast<long>(line.rng() % 1000000);
            if (r < line.opt.drop)
                continue;
            if (r < line.opt.drop + line.opt.flip)
                c = static_cast<char>(c ^ (1 << (line.rng() % 8)));
        }
        d.pending += c;
    }
}

constexpr char USAGE[] = "usage: zmline [options] --link PATH -- PROGRAM ARGS...\n"
                         "       zmline [options] --link PATH --link2 PATH2\n"
                         "options: --seed N  --flip PPM  --drop PPM  --quiet-for BYTES\n"
                         "         --hangup-after N  --cancel-after N  --pause-every N  --help\n";

// An argument error: what is wrong, then the usage text, on standard error; exit status 64.
[[noreturn]] void usage_error(const std::string& what)
{
    std::fprintf(stderr, "zmline: %s\n%s", what.c_str(), USAGE);
    std::exit(64);
}

// The value of a numeric option: a whole decimal number, else an argument error.
long long number(const std::string& option, const char* v)
{
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(v, &end, 10);
    if (*v == '\0' || *end != '\0' || errno != 0)
        usage_error(option + " needs a number, not \"" + v + "\"");
    return n;
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            o.program.assign(argv + i + 1, argv + argc);
            break;
        }
        if (a == "--help") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        }
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                usage_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--seed")
            o.seed = static_cast<unsigned>(number(a, value()));
        else if (a == "--flip")
            o.flip = static_cast<long>(number(a, value()));
        else if (a == "--drop")
            o.drop = static_cast<long>(number(a, value()));
        else if (a == "--quiet-for")
            o.quietFor = number(a, value());
        else if (a == "--hangup-after")
            o.hangupAfter = number(a, value());
        else if (a == "--cancel-after")
            o.cancelAfter = number(a, value());
        else if (a == "--pause-every")
            o.pauseEvery = number(a, value());
        else if (a == "--link")
            o.link = value();
        else if (a == "--link2")
            o.link2 = value();
        else
            usage_error("unknown argument " + a);
    }
    if (o.link.empty())
        usage_error("--link is missing");
    if (o.link2.empty() && o.program.empty())
        usage_error("neither --link2 nor a program after --");
    o.program.push_back(nullptr);
    return o;
}

pid_t spawn(std::vector<char*>& program, int& to_child, int& from_child)
{
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        die("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
        ::execvp(program[0], program.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_child = in[1];
    from_child = out[0];
    ::fcntl(to_child, F_SETPIPE_SZ, 4096);
    ::fcntl(from_child, F_SETPIPE_SZ, 4096);
    ::fcntl(to_child, F_SETFL, O_NONBLOCK);
    ::fcntl(from_child, F_SETFL, O_NONBLOCK);
    return pid;
}

} // namespace

int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    Line line{parse(argc, argv), std::mt19937(1)};
    line.rng.seed(line.opt.seed);
    line.nextPause = line.opt.pauseEvery;
    Pty a = make_pty(line.opt.link);
    Pty b;
    pid_t child = -1;
    Direction out, back; // out: pty A -> other side; back: other side -> pty A
    out.from = a.master;
    back.to = a.master;
    if (!line.opt.link2.empty()) {
        b = make_pty(line.opt.link2);
        out.to = b.master;
        back.from = b.master;
    } else {
        child = spawn(line.opt.program, out.to, back.from);
    }

    bool other_gone = false; // the program ended or pty B's user closed it
    bool a_gone = false;
    while (!a_gone && !(other_gone && back.pending.empty())) {
        if (line.opt.hangupAfter >= 0 && line.relayed >= line.opt.hangupAfter)
            break;
        if (line.opt.cancelAfter >= 0 && line.relayed >= line.opt.cancelAfter && !line.cancelled) {
            line.cancelled = true;
            back.pending.assign("\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b");
            other_gone = true;
            if (child > 0)
                ::kill(child, SIGKILL);
        }
        // A side is read only while what it sent before has gone on: the line holds little, as a
        // real one does, and a sender that outruns its receiver is held back.
        pollfd fds[4] = {
            {out.pending.size() < LINE_HOLD && reading_a(line) ? out.from : -1, POLLIN, 0},
            {other_gone || back.pending.size() >= LINE_HOLD ? -1 : back.from, POLLIN, 0},
            {out.pending.empty() || other_gone ? -1 : out.to, POLLOUT, 0},
            {back.pending.empty() ? -1 : back.to, POLLOUT, 0},
        };
        ::poll(fds, 4, 100);
        char buf[LINE_HOLD];
        if (fds[0].revents) {
            ssize_t n = ::read(out.from, buf, sizeof buf);
            if (n > 0) {
                line.fromA += n;
                if (a.slave >= 0) { // its user has spoken: its close now shows here
                    ::close(a.slave);
                    a.slave = -1;
                }
                if (!other_gone)
                    add_noisy(line, out, buf, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EIO) {
                a_gone = true;
            }
        }
        if (fds[1].revents) {
            ssize_t n = ::read(back.from, buf, sizeof buf);
            if (n > 0) {
                if (b.slave >= 0) {
                    ::close(b.slave);
                    b.slave = -1;
                }
                if (!line.cancelled)
                    add_noisy(line, back, buf, static_cast<std::size_t>(n));
            } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                other_gone = true;
            }
        }
        for (Direction* d : {&out, &back}) {
            if (d->pending.empty() || (d == &out && other_gone))
                continue;
            ssize_t n = ::write(d->to, d->pending.data(), d->pending.size());
            if (n > 0)
                d->pending.erase(0, static_cast<std::size_t>(n));
        }
    }
    bool hung_up = line.opt.hangupAfter >= 0 && line.relayed >= line.opt.hangupAfter;
    if (hung_up && child > 0)
        ::kill(child, SIGKILL);
    else
        ::usleep(300000); // let the last bytes reach the ptys' users before the line drops
    ::close(a.master);
    if (a.slave >= 0)
        ::close(a.slave);
    if (b.master >= 0)
        ::close(b.master);
    if (b.slave >= 0)
        ::close(b.slave);
    int status = 0;
    if (child > 0) {
        ::close(out.to);
        // A program whose input ended gets a moment to end on its own.
        for (int i = 0; i < 30 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
            ::usleep(100000);
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        ::unlink(line.opt.link.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::unlink(line.opt.link.c_str());
    if (!line.opt.link2.empty())
        ::unlink(line.opt.link2.c_str());
    return 0;
}
