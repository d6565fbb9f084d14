// zmtest: a console driver of the transfer module for tests and benchmarks.
//   zmtest [options] send DEVICE FILE...
//   zmtest [options] receive DEVICE DIR
// Options: --rate N (line rate, default 115200), --policy 0..7, --rxbuf N (receiver buffer size),
// --window N, --escape-all, --keep-path, --verbose (every header and subpacket). The exit status
// is the magnitude of the result code; progress from the status callback goes to standard error,
// and an Esc byte on standard input aborts the transfer as the Esc key would.
#include "serial/port.h"
#include "serial/ticks.h"
#include "zmodem/zmodem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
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

int usage()
{
    std::fprintf(stderr, "usage: zmtest [options] send DEVICE FILE... | receive DEVICE DIR\n");
    return 64;
}

} // namespace

int main(int argc, char** argv)
{
    ZmSettings& s = zm_settings();
    s.options = (s.options & ~(ZM_OPT_POLICY | ZM_OPT_IGNORE_CARRIER)) | 3; // as the poller sets them
    std::string rate = "115200";
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        std::string opt = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (opt == "--rate")
            rate = value, ++i;
        else if (opt == "--policy")
            s.options = static_cast<std::uint8_t>((s.options & ~ZM_OPT_POLICY) | (std::atoi(value) & 7)), ++i;
        else if (opt == "--rxbuf")
            s.rxBufferSize = static_cast<std::uint16_t>(std::atoi(value)), ++i;
        else if (opt == "--window")
            s.windowSize = static_cast<std::uint32_t>(std::atol(value)), ++i;
        else if (opt == "--keep-path")
            s.pathOptions |= ZM_PATH_KEEP;
        else if (opt == "--escape-all")
            s.options |= ZM_OPT_ESCAPE_ALL;
        else if (opt == "--verbose")
            g_verbose = true;
        else
            return usage();
    }
    if (argc - i < 3)
        return usage();
    std::string verb = argv[i], device = argv[i + 1];
    if (verb != "send" && verb != "receive")
        return usage();

    SerialPort port;
    std::string line = rate + "N81";
    if (int e = port_open_device(port, device, line.c_str()); e != PORT_OK) {
        std::fprintf(stderr, "cannot open %s (%d)\n", device.c_str(), e);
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
