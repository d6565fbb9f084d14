// zmrinit: a scripted ZMODEM receiver that ends a long file early, the other side of MVPoll's
// send batch in tests.
//
//   zmrinit [--cut-after BYTES]        (on standard input and output, in the receive directory)
//
// It answers ZRQINIT with ZRINIT (full duplex, CRC-16), asks for every offered file from its start
// and writes what it receives into the current directory. Once a file has brought more than
// --cut-after bytes (default 2048) it answers ZRINIT in the middle of that file, as a receiver
// does that has had enough of it, drops the rest of that file and waits for the next offer; what
// it kept of it stays under the name with ".cut" added. Every file that reaches its ZEOF is
// written whole. ZFIN ends the batch. One line per file goes to standard error: "received NAME"
// or "cut NAME AT".
#include "tests/peers/crc16.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int ZPAD = '*', ZDLE = 0x18, XON = 0x11;
constexpr int ZRQINIT = 0, ZRINIT = 1, ZACK = 3, ZFILE = 4, ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11;
constexpr int ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k';
constexpr std::uint8_t CANFDX = 0x01, CANOVIO = 0x02;
constexpr int END_OF_INPUT = -1;

struct Header {
    int type = -1;
    std::uint32_t pos = 0; // ZP0..ZP3, little-endian
};

// The next byte from the sender; END_OF_INPUT when it is gone or silent for ten seconds.
int get()
{
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0)
        return END_OF_INPUT;
    std::uint8_t c;
    return ::read(STDIN_FILENO, &c, 1) == 1 ? c : END_OF_INPUT;
}

void put(const std::string& s)
{
    for (std::size_t at = 0; at < s.size();) {
        ssize_t n = ::write(STDOUT_FILENO, s.data() + at, s.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::exit(3);
        at += static_cast<std::size_t>(n);
    }
}

// A hex header: "**", ZDLE, 'B', type and ZP0..ZP3 and the CRC in hex, CR LF, and an XON.
void send_hex(int type, std::uint32_t pos = 0, std::uint8_t zf0 = 0)
{
    std::uint8_t h[5] = {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(pos),
                         static_cast<std::uint8_t>(pos >> 8), static_cast<std::uint8_t>(pos >> 16),
                         static_cast<std::uint8_t>(pos >> 24)};
    if (type == ZRINIT)
        h[4] = zf0;
    unsigned crc = crc16(h, 5);
    std::string frame = "**\x18" "B";
    char hex[3];
    for (std::uint8_t b : h) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        frame += hex;
    }
    std::snprintf(hex, sizeof hex, "%02x", crc >> 8);
    frame += hex;
    std::snprintf(hex, sizeof hex, "%02x", crc & 0xFF);
    frame += hex;
    frame += "\r\n";
    if (type != ZFIN && type != ZACK)
        frame += static_cast<char>(XON);
    put(frame);
}

void send_rinit() { send_hex(ZRINIT, 0, CANFDX | CANOVIO); }

// One byte of an escaped field: the byte, or 0x100 + the frame end after ZDLE.
int get_escaped()
{
    int c = get();
    if (c != ZDLE)
        return c;
    c = get();
    if (c == END_OF_INPUT)
        return c;
    if (c >= ZCRCE && c <= ZCRCW)
        return 0x100 + c;
    if (c == 'l')
        return 0x7F;
    if (c == 'm')
        return 0xFF;
    return c ^ 0x40;
}

int hex_digit(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The next header, skipping everything before it.
Header read_header()
{
    for (;;) {
        int c = get();
        if (c == END_OF_INPUT)
            std::exit(4);
        if (c != ZPAD)
            continue;
        while ((c = get()) == ZPAD) {
        }
        if (c != ZDLE)
            continue;
        int kind = get();
        std::uint8_t h[5];
        if (kind == 'B') {
            for (std::uint8_t& b : h) {
                int hi = get(), lo = get();
                b = static_cast<std::uint8_t>(hex_digit(hi) << 4 | hex_digit(lo));
            }
            for (int i = 0; i < 4; ++i) // the CRC's hex digits
                (void)get();
        } else if (kind == 'A') {
            for (std::uint8_t& b : h)
                b = static_cast<std::uint8_t>(get_escaped());
            (void)get_escaped();
            (void)get_escaped();
        } else {
            continue;
        }
        return {.type = h[0], .pos = static_cast<std::uint32_t>(h[1] | h[2] << 8 | h[3] << 16 | h[4] << 24)};
    }
}

// A data subpacket into `data`; its frame end.
int read_subpacket(std::string& data)
{
    data.clear();
    for (;;) {
        int c = get_escaped();
        if (c == END_OF_INPUT)
            std::exit(4);
        if (c >= 0x100) {
            (void)get_escaped(); // CRC-16
            (void)get_escaped();
            return c - 0x100;
        }
        data += static_cast<char>(c);
    }
}

void save(const std::string& name, const std::string& bytes)
{
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

} // namespace

int main(int argc, char** argv)
{
    long cut_after = 2048;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cut-after") == 0 && i + 1 < argc) {
            cut_after = std::atol(argv[++i]);
        } else {
            std::fputs("usage: zmrinit [--cut-after BYTES]\n", stderr);
            return 64;
        }
    }
    std::string name, file, data;
    bool dropping = false; // the current file was ended early: its data is not read
    send_rinit();
    for (;;) {
        Header h = read_header();
        switch (h.type) {
        case ZRQINIT:
            send_rinit();
            break;
        case ZFILE:
            (void)read_subpacket(data);
            name = data.substr(0, data.find('\0'));
            file.clear();
            dropping = false;
            send_hex(ZRPOS, 0);
            break;
        case ZDATA:
            if (dropping || h.pos != file.size())
                break;
            for (int end = ZCRCG; end == ZCRCG || end == ZCRCQ;) {
                end = read_subpacket(data);
                file += data;
                if (static_cast<long>(file.size()) > cut_after) {
                    send_rinit();
                    std::fprintf(stderr, "cut %s %zu\n", name.c_str(), file.size());
                    save(name + ".cut", file);
                    dropping = true;
                    break;
                }
                if (end == ZCRCQ || end == ZCRCW)
                    send_hex(ZACK, static_cast<std::uint32_t>(file.size()));
            }
            break;
        case ZEOF:
            if (dropping || h.pos != file.size())
                break;
            save(name, file);
            std::fprintf(stderr, "received %s\n", name.c_str());
            send_rinit();
            break;
        case ZFIN:
            send_hex(ZFIN);
            (void)get();
            (void)get();
            return 0;
        default:
            break;
        }
    }
}
