// zmtest: a console driver of the transfer module for tests and benchmarks.
//   zmtest [options] send DEVICE FILE...
//   zmtest [options] receive DEVICE DIR
// Options: --rate N (line rate, default 115200), --policy 0..7, --rxbuf N (receiver buffer size),
// --window N, --escape-all, --keep-path, --verbose (every header and subpacket), --dial NUMBER (a
// modem on DEVICE dials NUMBER first; "tcp" is the network modem), --book FILE (its phone book),
// --help. The exit
// status is the magnitude of the result code, 64 for an argument error (with the usage text);
// progress from the status callback goes to standard error, and an Esc byte on standard input aborts
// the transfer as the Esc key would.
#include "serial/port.h"
#include "serial/ticks.h"
#include "zmodem/zmodem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <chrono>
#include <string>
#include <unistd.h>

namespace {

bool g_verbose = false;
bool g_stdin_open = true;

// The next byte waiting on standard input, -1 when none waits.
int stdin_key()
{
    if (!g_stdin_open)
        return -1;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return -1;
    unsigned char c;
    if (::read(STDIN_FILENO, &c, 1) != 1) {
        g_stdin_open = false;
        return -1;
    }
    return c;
}

void status(int event, int code, int kind)
{
    const ZmFileStatus& f = zm_file_status();
    switch (event) {
    case ZM_EV_HEADER_IN:
    case ZM_EV_HEADER_OUT:
        if (code < 0)
            std::fprintf(stderr, "error %d %s\n", code, zm_result_name(code));
        else if (g_verbose)
            std::fprintf(stderr, "header %s %d %c at %d\n", event == ZM_EV_HEADER_IN ? "in" : "out", code, kind, f.position);
        break;
    case ZM_EV_FILE_INFO:
        std::fprintf(stderr, "file %s %d\n", f.name.c_str(), f.length);
        break;
    case ZM_EV_DATA_START:
        std::fprintf(stderr, "start %d\n", f.position);
        break;
    case ZM_EV_FILE_END:
        std::fprintf(stderr, "end %d %d errors %d block %d\n", code, f.position, f.errorCount, f.blockSize);
        break;
    case ZM_EV_PROGRESS:
        if (g_verbose)
            std::fprintf(stderr, "frame %c %d\n", code, f.position);
        break;
    case ZM_EV_LINE_STATE:
        std::fprintf(stderr, "line state %d\n", code);
        break;
    default:
        break;
    }
}

constexpr char USAGE[] = "usage: zmtest [options] send DEVICE FILE...\n"
                         "       zmtest [options] receive DEVICE DIR\n"
                         "options: --rate N  --policy 0..7  --rxbuf N  --window N  --dial NUMBER  --book FILE\n"
                         "         --escape-all  --keep-path  --verbose  --help\n";

// The modem on the port dials `number`: true once it answers CONNECT (within 30 seconds).
bool dial(SerialPort& port, const std::string& number)
{
    std::string command = "ATD" + number + "\r";
    (void)port_write(port, command.data(), command.size());
    std::string seen;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        port_wait(port, 50);
        while (port_rx_count(port) > 0)
            seen += static_cast<char>(port_get_byte(port));
        std::size_t at = seen.find("CONNECT");
        if (at != std::string::npos && seen.find('\n', at) != std::string::npos)
            return true;
        for (const char* fail : {"BUSY", "NO ", "ERROR"})
            if (seen.find(fail) != std::string::npos) {
                std::fprintf(stderr, "dial: %s\n", seen.c_str());
                return false;
            }
    }
    return false;
}

// An argument error: what is wrong, then the usage text, on standard error; exit status 64.
int usage_error(const std::string& what)
{
    std::fprintf(stderr, "zmtest: %s\n%s", what.c_str(), USAGE);
    return 64;
}

// A whole decimal number in `v`, into `n`; false for anything else.
bool parse_number(const char* v, long& n)
{
    char* end = nullptr;
    errno = 0;
    n = std::strtol(v, &end, 10);
    return *v != '\0' && *end == '\0' && errno == 0;
}

} // namespace

int main(int argc, char** argv)
{
    ZmSettings& s = zm_settings();
    s.options = (s.options & ~(ZM_OPT_POLICY | ZM_OPT_IGNORE_CARRIER)) | 3; // as the poller sets them
    std::string rate = "115200", number, book;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        std::string opt = argv[i];
        if (opt == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (opt == "--keep-path")
            s.pathOptions |= ZM_PATH_KEEP;
        else if (opt == "--escape-all")
            s.options |= ZM_OPT_ESCAPE_ALL;
        else if (opt == "--verbose")
            g_verbose = true;
        else if (opt != "--rate" && opt != "--policy" && opt != "--rxbuf" && opt != "--window" && opt != "--dial" &&
                 opt != "--book")
            return usage_error("unknown option " + opt);
        else if (i + 1 >= argc)
            return usage_error(opt + " needs a value");
        else if (opt == "--dial")
            number = argv[++i];
        else if (opt == "--book")
            book = argv[++i];
        else {
            long n = 0;
            const char* value = argv[++i];
            if (!parse_number(value, n))
                return usage_error(opt + " needs a number, not \"" + value + "\"");
            if (opt == "--rate")
                rate = value;
            else if (opt == "--policy")
                s.options = static_cast<std::uint8_t>((s.options & ~ZM_OPT_POLICY) | (n & 7));
            else if (opt == "--rxbuf")
                s.rxBufferSize = static_cast<std::uint16_t>(n);
            else
                s.windowSize = static_cast<std::uint32_t>(n);
        }
    }
    if (argc - i < 3)
        return usage_error(i == argc ? "send or receive is missing" : "too few arguments");
    std::string verb = argv[i], device = argv[i + 1];
    if (verb != "send" && verb != "receive")
        return usage_error("unknown command " + verb);

    SerialPort port;
    std::string line = rate + "N81";
    if (int e = port_open_device(port, device, line.c_str()); e != PORT_OK) {
        std::fprintf(stderr, "cannot open %s (%d)\n", device.c_str(), e);
        return 70;
    }
    port_set_phone_book(port, book);
    if (!number.empty() && !dial(port, number)) {
        std::fprintf(stderr, "cannot dial %s\n", number.c_str());
        return 70;
    }
    (void)tick_hook_install();
    zm_set_status_callback(status);
    zm_set_key_hook(stdin_key);

    int result;
    if (verb == "send") {
        std::string list;
        for (int k = i + 2; k < argc; ++k)
            list += std::string(argv[k]) + " ";
        result = zmodem_send(port, list.c_str());
    } else {
        if (::chdir(argv[i + 2]) != 0) {
            std::fprintf(stderr, "cannot enter %s\n", argv[i + 2]);
            return 70;
        }
        result = zmodem_receive(port);
    }
    std::fprintf(stderr, "result %d %s\n", result, zm_result_name(result));
    (void)tick_hook_remove();
    port_close(port);
    return result < 0 ? -result : result;
}
