// ptypair: a bare pty pair for the ZMODEM benchmark, with no relay on the path.
//
//   ptypair LINK PROGRAM ARGS...
//
// Opens a pty, makes its slave raw and reachable as the symlink LINK, and becomes PROGRAM with the
// master as its standard input and output: bytes go straight from the slave's user to PROGRAM and
// back, as on a line between two machines. A slave descriptor stays open in PROGRAM, so the master
// neither fails nor hangs up before the other side has opened LINK.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: ptypair LINK PROGRAM ARGS...\n");
        return 64;
    }
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("pty");
        return 99;
    }
    const char* name = ::ptsname(master);
    int slave = ::open(name, O_RDWR | O_NOCTTY);
    termios t;
    if (slave < 0 || ::tcgetattr(slave, &t) != 0) {
        std::perror("pty slave");
        return 99;
    }
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::unlink(argv[1]);
    if (::symlink(name, argv[1]) != 0) {
        std::perror("symlink");
        return 99;
    }
    ::dup2(master, 0);
    ::dup2(master, 1);
    ::close(master);
    ::execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
