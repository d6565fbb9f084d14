// Listening sockets on 127.0.0.1 for the tests of the network modem.
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Binds a TCP socket to the loopback address with port 0, so the system picks a free port, and
// reads the choice back with getsockname() to build the address text. The refusing address comes
// from the same call, its socket closed again so that nothing listens there.
int loopback_listen(int backlog, std::string& address)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        address.clear();
        return -1;
    }
    address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    return fd;
}

std::string loopback_refusing_address()
{
    std::string address;
    int fd = loopback_listen(1, address);
    ::close(fd);
    return address;
}
