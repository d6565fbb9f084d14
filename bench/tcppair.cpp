// tcppair: the far end of a network-modem call for the ZMODEM benchmark.
//
//   tcppair ADDRESS_FILE raw|relay|telnet PROGRAM ARGS...
//
// Listens on 127.0.0.1 (a port of the system's choosing), writes "127.0.0.1:PORT" to ADDRESS_FILE
// and takes one call. On a raw call PROGRAM gets the connection as its standard input and output,
// nothing in between, as ptypair gives it a pty. On a telnet call a relay stands between them that
// speaks telnet on the connection (tests/peers/telnetpeer.h), as a telnet server does; "relay" is
// a raw call through the same relay, which tells the relay's own cost from telnet's.
#include "tests/peers/telnetpeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool write_all(int fd, const char* p, std::size_t len)
{
    while (len > 0) {
        ssize_t n = ::write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies between the call and the program until either side ends, speaking telnet on the call
// when `telnet`.
void relay(int call, int program, bool telnet)
{
    TelnetPeer tn;
    std::string offer = TelnetPeer::offer();
    if (telnet)
        write_all(call, offer.data(), offer.size());
    static char buf[65536];
    for (;;) {
        pollfd p[2] = {{call, POLLIN, 0}, {program, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[0].revents) {
            ssize_t n = ::read(call, buf, sizeof buf);
            if (n <= 0)
                return;
            std::size_t data = static_cast<std::size_t>(n);
            if (telnet)
                data = tn.decode(reinterpret_cast<std::uint8_t*>(buf), data);
            std::string r = tn.replies();
            if (!write_all(call, r.data(), r.size()) || !write_all(program, buf, data))
                return;
        }
        if (p[1].revents) {
            ssize_t n = ::read(program, buf, sizeof buf);
            if (n <= 0)
                return;
            if (!telnet) {
                if (!write_all(call, buf, static_cast<std::size_t>(n)))
                    return;
                continue;
            }
            std::string out = TelnetPeer::encode(buf, static_cast<std::size_t>(n));
            if (!write_all(call, out.data(), out.size()))
                return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[2] : "";
    if (argc < 4 || (mode != "raw" && mode != "relay" && mode != "telnet")) {
        std::fprintf(stderr, "usage: tcppair ADDRESS_FILE raw|relay|telnet PROGRAM ARGS...\n");
        return 64;
    }
    ::signal(SIGPIPE, SIG_IGN);
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("listen");
        return 99;
    }
    std::string tmp = std::string(argv[1]) + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fprintf(f, "127.0.0.1:%d\n", ntohs(addr.sin_port));
        std::fclose(f);
    }
    if (::rename(tmp.c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        return 99;
    }
    int call = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (call < 0) {
        std::perror("accept");
        return 99;
    }
    if (mode == "raw") {
        ::dup2(call, 0);
        ::dup2(call, 1);
        ::close(call);
        ::execvp(argv[3], argv + 3);
        std::perror(argv[3]);
        return 127;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        std::perror("socketpair");
        return 99;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pair[1], 0);
        ::dup2(pair[1], 1);
        ::close(pair[0]);
        ::close(pair[1]);
        ::close(call);
        ::execvp(argv[3], argv + 3);
        std::perror(argv[3]);
        ::_exit(127);
    }
    ::close(pair[1]);
    relay(call, pair[0], mode == "telnet");
    ::shutdown(call, SHUT_WR);
    ::close(pair[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(call);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
