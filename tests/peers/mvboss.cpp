// mvboss: the modem and the called system on a pty, the other side of MVPoll in tests and the demo.
//
//   mvboss --link PATH [--tcp raw|telnet] [--scenario NAME] [--mail DIR] [--log DIR] [--rate N]
//          [--token-after N] [--cut-after BYTES]
//
// It makes a pty whose other end is linked at PATH (MVPoll's $MVPOLL_COM<n>), answers Hayes
// commands ("\r\nOK\r\n" and so on, never echoing) and, after CONNECT, plays the called system:
// "{Tnwqjimu}" in answer to the Nth ESC (--token-after, default 1), the two ENQ, a ZMODEM batch in
// with the ID file, the reply MARVOLIN.OK or MARVOLIN.BAD, a batch in with the uploads and mail, and
// a batch out with every file of --mail DIR (an empty batch when there is none). Transfers run the
// real rz and sz through pipes. After a session it goes back to command mode, as a modem does after
// a hang-up; it ends when MVPoll closes the port.
//
// With --tcp it answers calls of MVPoll's network modem instead: it listens on 127.0.0.1 (a port of
// the system's choosing, written as "127.0.0.1:PORT" to PATH once it listens), and every
// connection is a call that starts at CONNECT, served by a process of its own, raw or as the far
// end of a telnet call (telnetpeer.h). It runs until it is killed.
//
// Scenarios: ok (the default), busy and nocarrier (the dial's answer), error (ERROR to every
// command but ATE0 and the dial), silent (no answer to ATE0), notoken (never the token), drop (hangs
// up, closing the pty, two seconds after CONNECT, in the handshake), bad (reply MARVOLIN.BAD), cutreply, cut and cutmail
// (hang up after --cut-after bytes, 3000 by default, of the reply, uploads or mail batch, counted
// both ways), nomail (an empty last batch), rinit (the uploads batch goes to zmrinit, which ends
// each file early after --cut-after bytes with a ZRINIT).
//
// --log DIR (default ".") receives: peer.log, one line per event ("call" for a connection,
// "command ATZ", "dial ATDT555", "telnet binary yes" when both ways were agreed,
// "esc 3", "enq 2", "id MARVOLIN.ID", "reply MARVOLIN.OK", "received NAME", "sent NAME", "hangup",
// "session end"), id/ with the ID batch, in/ with the uploads batch, and the programs' stderr.
#include "tests/peers/crc16.h"
#include "tests/peers/telnetpeer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr char TOKEN[] = "{Tnwqjimu}";
constexpr int ESC = 0x1B, ENQ = 0x05, CAN = 0x18;
constexpr int READ_CLOSED = -2;

struct Options {
    std::string link, tcp, scenario = "ok", mail, log = ".";
    long rate = 19200;
    int tokenAfter = 1;
    long cutAfter = 3000;
};
Options g_opt;
int g_master = -1, g_slave = -1; // the line: the pty's master, or the connection of a call
FILE* g_log = nullptr;
bool g_telnet = false;
TelnetPeer g_tn;

[[noreturn]] void die(const char* what)
{
    std::perror(what);
    std::exit(99);
}

void log_line(const std::string& text)
{
    std::fprintf(g_log, "%s\n", text.c_str());
    std::fflush(g_log);
}

[[noreturn]] void finish(int code)
{
    log_line("end");
    std::exit(code);
}

void make_pty()
{
    g_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (g_master < 0 || ::grantpt(g_master) != 0 || ::unlockpt(g_master) != 0)
        die("pty");
    const char* name = ::ptsname(g_master);
    g_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (g_slave < 0)
        die("pty slave");
    termios t;
    ::tcgetattr(g_slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(g_slave, TCSANOW, &t);
    ::unlink(g_opt.link.c_str());
    if (::symlink(name, g_opt.link.c_str()) != 0)
        die("symlink");
}

// The slave is held open until MVPoll has spoken, so that the master does not see a hang-up first.
void user_has_spoken()
{
    if (g_slave >= 0)
        ::close(g_slave);
    g_slave = -1;
}

void write_all(int fd, const void* data, std::size_t len)
{
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        ssize_t n = ::write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
}

// Bytes to MVPoll, on a telnet call with 0xFF doubled and the answers to its options first.
void line_write(const void* data, std::size_t len)
{
    if (!g_telnet)
        return write_all(g_master, data, len);
    std::string out = g_tn.replies() + TelnetPeer::encode(static_cast<const char*>(data), len);
    write_all(g_master, out.data(), out.size());
}

// The next byte from MVPoll within `ms` (-1: for ever); -1 on time-out, READ_CLOSED when MVPoll has
// closed the port.
int read_byte(int ms)
{
    for (;;) {
        pollfd p{g_master, POLLIN, 0};
        int r = ::poll(&p, 1, ms);
        if (r <= 0)
            return -1;
        unsigned char c;
        ssize_t n = ::read(g_master, &c, 1);
        if (n == 1) {
            user_has_spoken();
            if (g_telnet && g_tn.decode(&c, 1) == 0) {
                line_write("", 0);
                continue;
            }
            return c;
        }
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) ? READ_CLOSED : -1;
    }
}

void say(const std::string& text) { line_write(text.data(), text.size()); }
void respond(const std::string& text) { say("\r\n" + text + "\r\n"); }

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<std::string> files_in(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            struct stat st {};
            std::string path = dir + "/" + e->d_name;
            if (e->d_name[0] != '.' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(e->d_name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Hangs up: the pty closed, as a modem drops the carrier.
[[noreturn]] void hang_up()
{
    log_line("hangup");
    ::close(g_master);
    finish(0);
}

// Runs a ZMODEM program in `cwd` with the pty as its line through pipes. `cut_after` >= 0: after that
// many bytes on the line, either way, it is hung up (the program killed first). False when MVPoll
// closed the port.
bool run_transfer(const std::vector<std::string>& args, const std::string& cwd, long cut_after = -1)
{
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        die("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        std::string err = g_opt.log + "/" + args[0] + ".err";
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(e, 2);
        for (int fd : {in[0], in[1], out[0], out[1], e, g_master})
            ::close(fd);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    long on_line = 0;
    bool open = true;
    char buf[4096];
    for (;;) {
        pollfd p[2] = {{g_master, POLLIN, 0}, {out[0], POLLIN, 0}};
        if (::poll(p, 2, 200) < 0 && errno != EINTR)
            break;
        if (p[1].revents & (POLLIN | POLLHUP)) {
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            if (cut_after >= 0 && (on_line += n) > cut_after) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                hang_up();
            }
            line_write(buf, static_cast<std::size_t>(n));
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::read(g_master, buf, sizeof buf);
            if (n > 0 && g_telnet) {
                n = static_cast<ssize_t>(g_tn.decode(reinterpret_cast<std::uint8_t*>(buf), static_cast<std::size_t>(n)));
                line_write("", 0);
                if (n == 0)
                    continue;
            }
            if (n <= 0) {
                open = false;
                break;
            }
            user_has_spoken();
            if (cut_after >= 0 && (on_line += n) > cut_after) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                hang_up();
            }
            write_all(in[1], buf, static_cast<std::size_t>(n));
        }
    }
    ::close(in[1]);
    ::close(out[0]);
    if (!open)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return open;
}

// Received files of a batch: what is new in `dir` since `before`.
void log_new_files(const std::string& dir, const std::vector<std::string>& before, const char* what)
{
    for (const std::string& name : files_in(dir))
        if (std::find(before.begin(), before.end(), name) == before.end())
            log_line(std::string(what) + " " + name);
}

// A batch with no file: ZFIN, MVPoll's ZFIN, "OO".
void empty_batch()
{
    unsigned char h[7] = {8, 0, 0, 0, 0};
    unsigned crc = crc16(h, 5);
    h[5] = static_cast<unsigned char>(crc >> 8);
    h[6] = static_cast<unsigned char>(crc);
    std::string frame = "**\x18" "B";
    char hex[3];
    for (int i = 0; i < 7; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", h[i]);
        frame += hex;
    }
    frame += "\r\n";
    std::string seen;
    for (int tries = 0; tries < 5 && seen.find("B08") == std::string::npos; ++tries) {
        say(frame);
        for (int c; (c = read_byte(1000)) >= 0;)
            seen += static_cast<char>(c);
    }
    say("OO");
}

// Waits for `n` ENQ bytes; false when they do not come within ten seconds.
bool await_enq(int n)
{
    int seen = 0;
    while (seen < n) {
        int c = read_byte(10000);
        if (c == READ_CLOSED)
            finish(0);
        if (c < 0)
            return false;
        if (c == ENQ)
            ++seen;
    }
    log_line("enq " + std::to_string(seen));
    return true;
}

// Where the line is cut in the batch of `scenario`: -1 (never) unless it is the one running.
long cut_for(const char* scenario) { return g_opt.scenario == scenario ? g_opt.cutAfter : -1; }

// The called system after CONNECT. Returns a command that arrived while it waited for the
// handshake (MVPoll gave up and called again), or "".
std::string session()
{
    std::string command;
    int escs = 0;
    bool token_sent = false;
    if (g_opt.scenario == "drop") {
        sleep_ms(2000);
        hang_up();
    }
    while (!token_sent) {
        int c = read_byte(-1);
        if (c == READ_CLOSED) {
            log_line("esc " + std::to_string(escs));
            finish(0);
        }
        if (c == ESC) {
            ++escs;
            if (g_opt.scenario != "notoken" && escs >= g_opt.tokenAfter) {
                say(TOKEN);
                token_sent = true;
            }
        } else if (c == '\r' && command.size() >= 2) {
            log_line("esc " + std::to_string(escs));
            return command;
        } else if (c > ' ' && c != CAN) {
            command += static_cast<char>(c);
        }
    }
    log_line("esc " + std::to_string(escs));
    if (!await_enq(2))
        return "";
    if (g_telnet)
        log_line(std::string("telnet binary ") + (g_tn.binary_in() && g_tn.binary_out() ? "yes" : "no"));

    std::string id = g_opt.log + "/id", in = g_opt.log + "/in", work = g_opt.log + "/reply";
    for (const std::string& d : {id, in, work})
        ::mkdir(d.c_str(), 0755);
    auto before = files_in(id);
    if (!run_transfer({"rz", "-q", "-y", "-u"}, id))
        finish(0);
    log_new_files(id, before, "id");

    std::string reply = g_opt.scenario == "bad" ? "MARVOLIN.BAD" : "MARVOLIN.OK";
    for (const std::string& old : files_in(work))
        ::unlink((work + "/" + old).c_str());
    FILE* f = std::fopen((work + "/" + reply).c_str(), "w");
    std::fputs(reply == "MARVOLIN.OK" ? "Welcome\r\n" : "Denied\r\n", f);
    std::fclose(f);
    sleep_ms(1200);
    if (!run_transfer({"sz", "-q", reply}, work, cut_for("cutreply")))
        finish(0);
    log_line("reply " + reply);
    if (reply != "MARVOLIN.OK") {
        log_line("session end");
        return "";
    }

    before = files_in(in);
    std::vector<std::string> receiver{"rz", "-q", "-y", "-u"};
    if (g_opt.scenario == "rinit")
        receiver = {"zmrinit", "--cut-after", std::to_string(g_opt.cutAfter)};
    if (!run_transfer(receiver, in, cut_for("cut")))
        finish(0);
    log_new_files(in, before, "received");

    sleep_ms(1200);
    std::vector<std::string> mail = g_opt.scenario == "nomail" || g_opt.mail.empty() ? std::vector<std::string>{}
                                                                                      : files_in(g_opt.mail);
    if (mail.empty()) {
        empty_batch();
    } else {
        std::vector<std::string> args{"sz", "-q"};
        args.insert(args.end(), mail.begin(), mail.end());
        if (!run_transfer(args, g_opt.mail, cut_for("cutmail")))
            finish(0);
        for (const std::string& m : mail)
            log_line("sent " + m);
    }
    log_line("session end");
    return "";
}

bool starts_with_nocase(const std::string& s, const char* prefix)
{
    std::size_t n = std::strlen(prefix);
    if (s.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

// One Hayes command line; may run a whole session, which may hand back the next command.
std::string command(const std::string& line)
{
    std::string upper = line;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string& s = g_opt.scenario;
    if (starts_with_nocase(upper, "ATD")) {
        log_line("dial " + line);
        if (s == "busy") {
            respond("BUSY");
        } else if (s == "nocarrier") {
            respond("NO CARRIER");
        } else {
            respond("CONNECT " + std::to_string(g_opt.rate));
            return session();
        }
    } else if (upper == "ATE0") {
        log_line("command " + line);
        if (s != "silent")
            respond("OK");
    } else {
        log_line("command " + line);
        respond(s == "error" ? "ERROR" : "OK");
    }
    return "";
}

int usage()
{
    std::fprintf(stderr, "usage: mvboss --link PATH [--tcp raw|telnet] [--scenario NAME] [--mail DIR] [--log DIR] "
                         "[--rate N] [--token-after N] [--cut-after BYTES]\n");
    return 64;
}

// The modem on the pty: Hayes commands, each dial a session, until MVPoll closes the port.
[[noreturn]] void serve_pty()
{
    make_pty();
    log_line("ready");
    std::string line;
    for (;;) {
        int c = read_byte(-1);
        if (c == READ_CLOSED)
            finish(0);
        if (c == '\r') {
            std::string pending = line;
            line.clear();
            while (!pending.empty())
                pending = command(pending);
        } else if (c >= ' ') {
            line += static_cast<char>(c);
        }
    }
}

// Calls over TCP on 127.0.0.1: each connection a session in a process of its own, which waits for
// MVPoll to hang up when the session is over.
[[noreturn]] void serve_tcp()
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        die("listen");
    std::string tmp = g_opt.link + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr)
        die("address file");
    std::fprintf(f, "127.0.0.1:%d\n", ntohs(addr.sin_port));
    std::fclose(f);
    if (::rename(tmp.c_str(), g_opt.link.c_str()) != 0)
        die("address file");
    ::signal(SIGCHLD, SIG_IGN);
    log_line("ready");
    for (;;) {
        int call = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (call < 0)
            continue;
        if (::fork() != 0) {
            ::close(call);
            continue;
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(listener);
        ::signal(SIGCHLD, SIG_DFL);
        g_master = call;
        g_telnet = g_opt.tcp == "telnet";
        log_line("call");
        if (g_telnet)
            write_all(g_master, TelnetPeer::offer().data(), TelnetPeer::offer().size());
        (void)session();
        while (read_byte(-1) != READ_CLOSED) {
        }
        finish(0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        std::string v = argv[++i];
        if (a == "--link")
            g_opt.link = v;
        else if (a == "--tcp")
            g_opt.tcp = v;
        else if (a == "--scenario")
            g_opt.scenario = v;
        else if (a == "--mail")
            g_opt.mail = v;
        else if (a == "--log")
            g_opt.log = v;
        else if (a == "--rate")
            g_opt.rate = std::atol(v.c_str());
        else if (a == "--token-after")
            g_opt.tokenAfter = std::atoi(v.c_str());
        else if (a == "--cut-after")
            g_opt.cutAfter = std::atol(v.c_str());
        else
            return usage();
    }
    if (g_opt.link.empty() || (!g_opt.tcp.empty() && g_opt.tcp != "raw" && g_opt.tcp != "telnet"))
        return usage();
    ::signal(SIGPIPE, SIG_IGN);
    // The test peers built beside this one (zmrinit) are found like rz and sz.
    std::string self(4096, '\0');
    ssize_t len = ::readlink("/proc/self/exe", self.data(), self.size());
    if (len > 0) {
        self.resize(static_cast<std::size_t>(len));
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (self.substr(0, self.rfind('/')) + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    }
    ::mkdir(g_opt.log.c_str(), 0755);
    g_log = std::fopen((g_opt.log + "/peer.log").c_str(), "a");
    if (g_log == nullptr)
        die("log");
    if (g_opt.tcp.empty())
        serve_pty();
    serve_tcp();
}
