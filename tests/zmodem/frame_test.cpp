// ZMODEM framing on a real pty: the module's port is the pty's slave, the test plays the other end
// on its master. Byte forms of headers and subpackets, escaping, CRCs, the header search, damaged
// frames, and a seeded fuzz of the decoders.
#include "serial/port.h"
#include "serial/ticks.h"
#include "tests/support/testroot.h"
#include "zmodem/zmframe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::string;

Bytes hex_header(const char* body) { return Bytes("**\x18" "B") + body + "\r\n"; }

class Frame : public ::testing::Test {
protected:
    int master = -1;
    SerialPort port;
    // The other end reads all the time, as a peer would, so the module's output never waits.
    std::thread reader;
    std::atomic<bool> stop{false};
    std::mutex got_lock;
    Bytes got;

    // The module on the pty's slave at `line`, escaping all control bytes when asked. XON/XOFF
    // flow control is switched off again, so the decoder, not the driver, sees every byte.
    void start(const char* line = "57600N81", bool escape_all = false, bool setup = true)
    {
        int slave;
        char name[256];
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        ASSERT_EQ(port_open_device(port, name, line), PORT_OK);
        ::close(slave);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        stop = false;
        reader = std::thread([this] {
            char buf[4096];
            while (!stop) {
                pollfd p{master, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0)
                    continue;
                std::lock_guard<std::mutex> hold(got_lock);
                got.append(buf, static_cast<std::size_t>(n));
            }
        });
        tick_reset();
        zm_reset();
        zm_settings().rxTimeout = 4;
        if (escape_all)
            zm_settings().options |= ZM_OPT_ESCAPE_ALL;
        if (!setup)
            return;
        ASSERT_EQ(zm_setup(port, true), 0);
        port_set_xon_xoff(port, 0);
    }
    void TearDown() override
    {
        if (g_zm.work)
            (void)zm_finish(0);
        port_close(port);
        stop = true;
        if (reader.joinable())
            reader.join();
        if (master >= 0)
            ::close(master);
        got.clear();
    }

    // Everything the module has put on the line since the last look. A pty hands written bytes to
    // its other side asynchronously, so the test writes a marker behind the module's output on the
    // same line and waits for it: everything before the marker is what the module sent.
    Bytes line_out()
    {
        static const Bytes MARK = "\x02<end of output 5f1c9a>\x03";
        for (int i = 0; i < 1000 && port_tx_pending(port) > 0; ++i)
            port_wait(port, 1);
        std::size_t from;
        {
            std::lock_guard<std::mutex> hold(got_lock);
            from = got.size();
        }
        EXPECT_EQ(::write(port.fd, MARK.data(), MARK.size()), static_cast<ssize_t>(MARK.size()));
        std::size_t end = wait_sent(MARK, from);
        std::lock_guard<std::mutex> hold(got_lock);
        if (end == Bytes::npos)
            return std::exchange(got, Bytes());
        Bytes out = got.substr(0, end - MARK.size());
        got.erase(0, end);
        return out;
    }
    // Puts bytes on the line towards the module (from a thread: the pty holds only so much).
    // Waits until the module has sent `what` after offset `from` of everything it sent; the offset
    // just past it, or npos after ten seconds.
    std::size_t wait_sent(const Bytes& what, std::size_t from = 0)
    {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard<std::mutex> hold(got_lock);
                if (auto at = got.find(what, from); at != Bytes::npos)
                    return at + what.size();
            }
            ::usleep(10000);
        }
        return Bytes::npos;
    }
    std::thread feed(Bytes bytes)
    {
        return std::thread([this, bytes = std::move(bytes)] {
            std::size_t done = 0;
            while (done < bytes.size()) {
                ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
                if (n > 0)
                    done += static_cast<std::size_t>(n);
                else
                    ::usleep(1000);
            }
        });
    }
    int header_from(const Bytes& bytes)
    {
        std::thread t = feed(bytes);
        int r = zm_get_header();
        t.join();
        return r;
    }
    int data_from(const Bytes& bytes, std::uint8_t* buf, std::size_t max)
    {
        std::thread t = feed(bytes);
        int r = zm_receive_data(buf, max);
        t.join();
        return r;
    }
    Bytes send_header(int type, char kind, std::int32_t pos)
    {
        zm_set_hdr_pos(pos);
        zm_send_header(type, kind);
        return line_out();
    }
    Bytes send_data(int end, const Bytes& data)
    {
        zm_send_data(end, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
        return line_out();
    }
};

// Undoes ZDLE escapes of a sent stretch (no frame ends inside).
Bytes unescape(const Bytes& line)
{
    Bytes out;
    for (std::size_t i = 0; i < line.size(); ++i)
        out += line[i] == '\x18' ? static_cast<char>(line[++i] ^ 0x40) : line[i];
    return out;
}

Bytes all_bytes()
{
    Bytes b;
    for (int i = 0; i < 256; ++i)
        b += static_cast<char>(i);
    return b;
}

// A hex header as a receiver sends it.
Bytes hex_header_of(int type, std::uint32_t data)
{
    std::uint8_t b[5] = {static_cast<std::uint8_t>(type)};
    put_le32(b + 1, data);
    std::uint16_t crc = zm_crc16(b, 5);
    char text[32];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3], b[4], crc >> 8, crc & 0xFF);
    return hex_header(text) + (type == ZFIN || type == ZACK ? "" : "\x11");
}

TEST(FrameCrc, CheckValuesAndResidues)
{
    const auto* check = reinterpret_cast<const std::uint8_t*>("123456789");
    EXPECT_EQ(zm_crc16(check, 9), 0x31C3);
    EXPECT_EQ(~zm_crc32(check, 9), 0xCBF43926u);
    std::uint8_t buf[13];
    std::memcpy(buf, check, 9);
    std::uint16_t c16 = zm_crc16(check, 9);
    buf[9] = static_cast<std::uint8_t>(c16 >> 8);
    buf[10] = static_cast<std::uint8_t>(c16);
    EXPECT_EQ(zm_crc16(buf, 11), 0);
    put_le32(buf + 9, ~zm_crc32(check, 9));
    EXPECT_EQ(zm_crc32(buf, 13), 0xDEBB20E3u);
}

TEST(FrameCodes, ResultNamesAndFinishMapping)
{
    const char* names[] = {"Garbage Count", "Long Packet", "Garbled Packet", "Bad Crc",      "Timed Out",    "Unknown Hdr",
                           "Sync Error",    "Memory Error", "File Error",   "Lost Carrier", "Remote Abort", "Local Abort"};
    for (int code = -12; code <= -1; ++code)
        EXPECT_STREQ(zm_result_name(code), names[code + 12]);
    EXPECT_STREQ(zm_result_name(0), "");
    EXPECT_STREQ(zm_result_name(-13), "");
    EXPECT_TRUE(zm_fatal(ZCAN) && zm_fatal(ZABORT) && zm_fatal(-3) && !zm_fatal(-8) && !zm_fatal(-9));
}

TEST_F(Frame, HexHeadersHaveTheirByteForms)
{
    start();
    // The ZRINIT every rz sends at start, and a zero ZRQINIT.
    g_zm.hdr[0] = g_zm.hdr[1] = g_zm.hdr[2] = 0;
    g_zm.hdr[3] = 0x23;
    zm_send_header(ZRINIT, 'B');
    EXPECT_EQ(line_out(), hex_header("0100000023be50") + "\x11");
    EXPECT_EQ(send_header(ZRQINIT, 'B', 0), hex_header("00000000000000") + "\x11");
    // ZFIN and ZACK have no XON after CR LF.
    Bytes fin = send_header(ZFIN, 'B', 0), ack = send_header(ZACK, 'B', 0x12345678);
    EXPECT_EQ(fin.substr(0, 6), "**\x18" "B08");
    EXPECT_EQ(fin.substr(fin.size() - 2), "\r\n");
    EXPECT_EQ(ack.substr(4, 10), "0378563412");
    EXPECT_EQ(ack.substr(ack.size() - 2), "\r\n");
    // What the module sends it reads back.
    EXPECT_EQ(header_from(ack), ZACK);
    EXPECT_EQ(zm_hdr_pos(), 0x12345678);
}

TEST_F(Frame, BinaryHeadersCarryCrc16OrComplementedCrc32)
{
    start();
    Bytes a = send_header(ZDATA, 'A', 0x0D131118);
    ASSERT_EQ(a.substr(0, 3), "*\x18" "A");
    Bytes body = unescape(a.substr(3));
    ASSERT_EQ(body.size(), 7u);
    EXPECT_EQ(body.substr(0, 5), Bytes("\x0a\x18\x11\x13\x0d", 5));
    EXPECT_EQ(zm_crc16(reinterpret_cast<const std::uint8_t*>(body.data()), 7), 0);
    EXPECT_EQ(a.substr(3, 8), Bytes("\x0a\x18\x58\x18\x51\x18\x53\x0d", 8)) << "ZDLE, XON and XOFF escaped, CR not";

    Bytes c = send_header(ZEOF, 'C', 1000);
    ASSERT_EQ(c.substr(0, 3), "*\x18" "C");
    body = unescape(c.substr(3));
    ASSERT_EQ(body.size(), 9u);
    EXPECT_EQ(zm_crc32(reinterpret_cast<const std::uint8_t*>(body.data()), 9), 0xDEBB20E3u);
    EXPECT_TRUE(g_zm.txCrc32);

    EXPECT_EQ(header_from(a), ZDATA);
    EXPECT_EQ(zm_hdr_pos(), 0x0D131118);
    EXPECT_FALSE(g_zm.rxCrc32);
    EXPECT_EQ(header_from(c), ZEOF);
    EXPECT_EQ(zm_hdr_pos(), 1000);
    EXPECT_TRUE(g_zm.rxCrc32);
    EXPECT_EQ(g_zm.binKind, 'C') << "a 'C' header makes the module's own binary headers 'C'";
}

TEST_F(Frame, NormalModeEscapesTheListedBytesAndCrAfterAt)
{
    start();
    const Bytes escaped("\x10\x11\x13\x18\x90\x91\x93", 7);
    Bytes out = send_data(ZCRCG, all_bytes());
    std::size_t at = 0;
    for (int b = 0; b < 256; ++b) {
        char c = static_cast<char>(b);
        if (escaped.find(c) != Bytes::npos) {
            EXPECT_EQ(out.substr(at, 2), Bytes(1, '\x18') + static_cast<char>(b ^ 0x40)) << b;
            at += 2;
        } else {
            EXPECT_EQ(out[at], c) << b;
            at += 1;
        }
    }
    EXPECT_EQ(out.substr(at, 2), "\x18i");

    // CR goes out plain except right after '@' (either parity); the memory of the last byte spans
    // calls and counts the escaped form.
    EXPECT_EQ(unescape(send_data(ZCRCG, "\r")).substr(0, 1), "\r");
    EXPECT_EQ(send_data(ZCRCG, "a@\r").substr(0, 4), "a@\x18M");
    EXPECT_EQ(send_data(ZCRCG, "\xc0\x8d").substr(0, 3), "\xc0\x18\xcd");
    EXPECT_EQ(send_data(ZCRCG, "@").substr(0, 1), "@");
    g_zm.lastSent = '@';
    EXPECT_EQ(send_data(ZCRCG, "\r").substr(0, 2), "\x18M");
}

TEST_F(Frame, EscapeAllModeEscapesEveryControlByte)
{
    start("57600N81", true);
    EXPECT_EQ(g_zm.rxCaps & ESCCTL, ESCCTL);
    Bytes out = send_data(ZCRCG, all_bytes());
    std::size_t at = 0;
    for (int b = 0; b < 256; ++b) {
        bool control = (b & 0x7F) < 0x20;
        bool escaped = out[at] == '\x18';
        EXPECT_EQ(escaped, control) << b;
        at += escaped ? 2 : 1;
    }
    EXPECT_EQ(send_data(ZCRCG, "x\r\x8d").substr(0, 5), "x\x18M\x18\xcd") << "CR and CR|0x80 escaped, '@' or not";
}

TEST_F(Frame, SubpacketsRoundTripInBothCrcModes)
{
    start();
    Bytes data = all_bytes() + all_bytes();
    std::uint8_t buf[1100];
    for (char kind : {'A', 'C'}) {
        Bytes head = send_header(ZDATA, kind, 0);
        ASSERT_EQ(header_from(head), ZDATA);
        for (int end : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW}) {
            Bytes out = send_data(end, data);
            if (end == ZCRCW) {
                EXPECT_EQ(out.back(), '\x11') << "XON after ZCRCW";
            }
            ASSERT_EQ(data_from(out, buf, 1024), end) << kind;
            ASSERT_EQ(g_zm.rxDataLen, 512);
            EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf), 512), data);
        }
    }
}

TEST_F(Frame, SubpacketLengthLimitAndFlowBytesInsideData)
{
    start();
    std::uint8_t buf[1100];
    Bytes longest(1025, 'x'), too_long(1026, 'y');
    ASSERT_EQ(data_from(send_data(ZCRCW, longest), buf, 1024), ZCRCW);
    EXPECT_EQ(g_zm.rxDataLen, 1025);
    EXPECT_EQ(data_from(send_data(ZCRCW, too_long), buf, 1024), ZM_LONG_PACKET);
    zm_clear_stage();
    (void)line_out();
    port_purge_rx(port);

    // XON and XOFF of either parity, plain or after ZDLE, are line noise to the decoder.
    Bytes sent = send_data(ZCRCE, "abc");
    Bytes noisy = Bytes("a\x11" "b\x13\x91" "c\x93\x18\x11", 9) + sent.substr(3);
    ASSERT_EQ(data_from(noisy, buf, 1024), ZCRCE);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf), static_cast<std::size_t>(g_zm.rxDataLen)), "abc");
}

TEST_F(Frame, DamagedSubpacketsAndCancels)
{
    start();
    std::uint8_t buf[1100];
    Bytes good = send_data(ZCRCG, "hello");
    Bytes bad = good;
    bad[1] = 'E';
    EXPECT_EQ(data_from(bad, buf, 1024), ZM_GARBLED_PACKET);
    EXPECT_EQ(data_from(Bytes("ab\x18i\x18k", 6), buf, 1024), ZM_GARBAGE_COUNT) << "a frame end inside the CRC";
    EXPECT_EQ(data_from(Bytes("ab\x18\x01", 4), buf, 1024), ZM_GARBAGE_COUNT) << "an invalid byte after ZDLE";
    EXPECT_EQ(data_from(Bytes("ab\x18\x18\x18\x18\x18", 7), buf, 1024), ZCAN);
    EXPECT_EQ(g_zm.rxDataLen, 0);
    EXPECT_EQ(data_from("ab", buf, 1024), ZM_TIMED_OUT);
    EXPECT_EQ(g_zm.rxDataLen, 0);
    Bytes escaped_specials = send_data(ZCRCE, "\x7f\xff");
    EXPECT_EQ(data_from(Bytes("\x18l\x18m", 4) + escaped_specials.substr(2), buf, 1024), ZCRCE) << "ZDLE l and m";
}

TEST_F(Frame, HeaderSearchAcceptsPadsAndRejectsDamage)
{
    start();
    Bytes good = send_header(ZRPOS, 'B', 0x4000);
    ASSERT_EQ(header_from(good), ZRPOS);
    EXPECT_EQ(header_from("***" + good.substr(2)), ZRPOS) << "three pads";
    EXPECT_EQ(header_from("junk\r\n" + good), ZRPOS);
    Bytes upper = good;
    for (std::size_t i = 4; i < 18; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    ASSERT_NE(upper, good);
    EXPECT_EQ(header_from(upper), ZM_GARBLED_PACKET) << "upper-case hex";
    Bytes wrong_crc = good;
    wrong_crc[17] = wrong_crc[17] == '0' ? '1' : '0';
    EXPECT_EQ(header_from(wrong_crc), ZM_BAD_CRC);

    struct Case {
        Bytes line;
        int result;
    } cases[] = {
        {Bytes("\x18\x18\x18\x18\x18", 5), ZM_REMOTE_ABORT},
        {Bytes("xx\x18\x18\x18\x18\x18\x18\x18\x18\b\b", 12), ZM_REMOTE_ABORT},
        {Bytes("\x18k", 2), ZM_GARBLED_PACKET},
        {Bytes("\x18\x18\x18\x18k", 5), ZM_GARBLED_PACKET},
        {Bytes("\x18\x18\x18*", 4) + good.substr(1), ZRPOS},
        {"", ZM_TIMED_OUT},
    };
    for (const Case& c : cases) {
        zm_clear_stage();
        port_purge_rx(port);
        EXPECT_EQ(header_from(c.line), c.result) << c.line.size();
    }
}

TEST_F(Frame, GarbageLimitFollowsTheLineSpeed)
{
    struct Case {
        const char* line;
        std::size_t garbage;
        int result;
    } cases[] = {
        // The header's own two pads count as well.
        {"57600N81", 65533, ZRPOS},
        {"57600N81", 65534, ZM_GARBAGE_COUNT},
        {"38400N81", 39421, ZRPOS},
        {"38400N81", 39422, ZM_GARBAGE_COUNT},
    };
    for (const Case& c : cases) {
        start(c.line);
        Bytes head = send_header(ZRPOS, 'B', 7);
        EXPECT_EQ(header_from(Bytes(c.garbage, 'g') + head), c.result) << c.line << " " << c.garbage;
        TearDown();
        master = -1;
    }
}

TEST_F(Frame, FinishMapsResultsCancelsAndRestoresThePort)
{
    start("57600N81");
    EXPECT_EQ(zm_finish(ZCOMPL), 0);
    ASSERT_EQ(port_set_line(port, "57600O81"), PORT_OK);
    port_set_xon_xoff(port, PORT_FLOW_XON_IN);
    struct Case {
        int in, out;
        bool cancel;
    } cases[] = {
        {ZFIN, 0, false},        {ZCAN, -2, false}, {ZABORT, -2, false}, {-3, -3, false},
        {-8, -6, true},          {ZRINIT, -6, true}, {-1, -1, true},      {-4, -4, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(zm_setup(port, false), 0);
        EXPECT_STREQ(port.line, "57600N81");
        EXPECT_EQ(port_flow_mode(port) & PORT_FLOW_XON, PORT_FLOW_XON_OUT);
        (void)line_out();
        EXPECT_EQ(zm_finish(c.in), c.out) << c.in;
        EXPECT_EQ(line_out(), c.cancel ? Bytes("\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b") : Bytes()) << c.in;
        EXPECT_STREQ(port.line, "57600O81");
        EXPECT_EQ(port_flow_mode(port) & PORT_FLOW_XON, PORT_FLOW_XON_IN);
    }
}

// Random lines and randomly damaged good frames: the decoders return a code in range, never
// crash, and a damaged frame never passes as a good one with other contents. Each line ends in
// a cancel, so no round waits for a time-out.
TEST_F(Frame, FuzzedInputNeverPassesAsGoodFrames)
{
    start();
    std::mt19937 rng(20261216);
    std::uint8_t buf[1100];
    Bytes payload(300, '\0');
    for (int round = 0; round < 300; ++round) {
        for (char& ch : payload)
            ch = static_cast<char>(rng());
        char kind = "ABC"[rng() % 3];
        Bytes head = send_header(ZDATA, kind, static_cast<std::int32_t>(rng() & 0x7FFFFFFF));
        std::int32_t pos = zm_hdr_pos();
        Bytes data = send_data(ZCRCG, payload);
        Bytes frame = head + data;
        switch (rng() % 3) {
        case 0: // one byte changed
            frame[rng() % frame.size()] ^= static_cast<char>(1 + rng() % 255);
            break;
        case 1: // one byte dropped
            frame.erase(rng() % frame.size(), 1);
            break;
        default: // random bytes
            for (char& ch : frame)
                ch = static_cast<char>(rng());
        }
        zm_clear_stage();
        port_purge_rx(port);
        std::thread t = feed(frame + Bytes(5, '\x18'));
        int h = zm_get_header();
        ASSERT_TRUE(h >= -12 && h <= 255) << h;
        if (h == ZDATA && zm_hdr_pos() == pos) {
            int r = zm_receive_data(buf, 1024);
            ASSERT_TRUE((r >= -12 && r < 0) || r == ZCAN || (r >= ZCRCE && r <= ZCRCW)) << r;
            if (r == ZCRCG) {
                EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf), static_cast<std::size_t>(g_zm.rxDataLen)), payload);
            }
        }
        t.join();
    }
}

// A scripted receiver asks again and again for the start of the file: from the second repeat of a
// position on, every second repeat halves the sender's blocks, down to 32 bytes.
TEST_F(Frame, RepeatedZrposForOnePositionHalvesTheBlockSize)
{
    TempDir dir;
    write_file(dir / "data.bin", std::string(300000, 'd'));
    struct Case {
        int furtherZrpos;
        int blockSize;
    } cases[] = {{1, 1024}, {2, 1024}, {3, 512}, {5, 256}, {13, 32}, {15, 32}};
    for (const Case& c : cases) {
        start("57600N81", false, false);
        std::thread peer([&] {
            const Bytes zrinit = hex_header_of(ZRINIT, 0x03000000); // CANFDX | CANOVIO, CRC-16
            std::size_t at = wait_sent("**\x18" "B00");
            ::write(master, zrinit.data(), zrinit.size());
            at = wait_sent("\x18k", at); // end of the ZFILE subpacket
            const Bytes rpos = hex_header_of(ZRPOS, 0);
            ::write(master, rpos.data(), rpos.size());
            for (int i = 0; i < c.furtherZrpos; ++i) {
                at = wait_sent("*\x18" "A\x0a", at); // the ZDATA it answers with
                ::write(master, rpos.data(), rpos.size());
            }
            at = wait_sent("*\x18" "A\x0a", at);
            const Bytes skip = hex_header_of(ZSKIP, 0);
            ::write(master, skip.data(), skip.size());
            at = wait_sent("**\x18" "B08", at);
            const Bytes fin = hex_header_of(ZFIN, 0);
            ::write(master, fin.data(), fin.size());
        });
        int result = zmodem_send(port, (dir / "data.bin").c_str());
        peer.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(zm_file_status().blockSize, c.blockSize) << c.furtherZrpos << " further ZRPOS";
        TearDown();
        master = -1;
    }
}

// A data subpacket as a CRC-16 sender writes it (data without bytes that need escaping).
Bytes subpacket(const Bytes& data, char end)
{
    Bytes with_end = data + end;
    std::uint16_t crc = zm_crc16(reinterpret_cast<const std::uint8_t*>(with_end.data()), with_end.size());
    Bytes out = data + '\x18' + end;
    for (auto b : {static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)}) {
        if (b == 0x10 || b == 0x11 || b == 0x13 || b == 0x18 || b == 0x90 || b == 0x91 || b == 0x93)
            out += Bytes(1, '\x18') + static_cast<char>(b ^ 0x40);
        else
            out += static_cast<char>(b);
    }
    return out;
}

// A scripted sender: a ZFILE whose subpacket does not end with ZCRCW gets ZNAK; a path is stored
// under its last component in upper case; a ZEOF for another position is ignored; after ZFIN the
// receiver answers ZFIN and ends on "OO". A file without a time gets 1 January 1980.
TEST_F(Frame, ReceiverFollowsAScriptedSender)
{
    TempDir dir;
    start("57600N81", false, false);
    zm_settings().receiveDir = dir.path();
    const Bytes info = Bytes("sub/dir/file.txt\0" "5 0 0 0 1 5\0", 30);
    Bytes script = hex_header_of(ZRQINIT, 0) + hex_header_of(ZFILE, 0) + subpacket(info, 'i') +
                   hex_header_of(ZFILE, 0) + subpacket(info, 'k') + hex_header_of(ZDATA, 0) +
                   subpacket("hello", 'h') + hex_header_of(ZEOF, 3) + hex_header_of(ZEOF, 5) +
                   hex_header_of(ZFIN, 0) + "OO";
    std::thread t = feed(script);
    int result = zmodem_receive(port);
    t.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(dir / "FILE.TXT"), "hello");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"FILE.TXT"});
    struct stat st {};
    ::stat((dir / "FILE.TXT").c_str(), &st);
    EXPECT_EQ(st.st_mtime, 315532800);
    Bytes out = line_out();
    std::size_t at = 0;
    for (int type : {ZRINIT, ZRINIT, ZNAK, ZRPOS, ZRINIT, ZFIN}) {
        char want[8];
        std::snprintf(want, sizeof want, "B%02x", type);
        at = out.find(want, at);
        ASSERT_NE(at, Bytes::npos) << "header " << type << " in order";
    }
    EXPECT_EQ(out.find("B08", at + 1), Bytes::npos) << "one ZFIN: \"OO\" came at once";
}

// Status events as the module raised them, with the tick of each.
struct SeenEvent {
    int event, code;
    std::uint32_t tick;
};
std::vector<SeenEvent> g_seen;
void record_event(int event, int code, int)
{
    if (event != ZM_EV_IDLE)
        g_seen.push_back({event, code, tick_count()});
}
std::vector<SeenEvent> seen(int event)
{
    std::vector<SeenEvent> out;
    for (const SeenEvent& e : g_seen)
        if (e.event == event)
            out.push_back(e);
    return out;
}

// An XOFF from the receiver holds the module's output: nothing leaves before the transmit-hold
// limit has run out (then the module releases the hold itself), or before an XON, which releases
// it at once. The hold and its release are reported as line states 1 and 0.
TEST_F(Frame, AnXoffHoldsTheOutputUntilXonOrTheHoldLimit)
{
    struct Case {
        bool xonAfterASecond;
        std::uint16_t holdLimit;
    } cases[] = {{false, 126}, {true, 1000}};
    for (const Case& c : cases) {
        start();
        port_set_xon_xoff(port, PORT_FLOW_XON_OUT);
        zm_settings().txHoldLimit = c.holdLimit;
        g_seen.clear();
        zm_set_status_callback(record_event);
        ASSERT_EQ(::write(master, "\x13", 1), 1);
        for (int i = 0; i < 500 && !port_tx_held(port); ++i)
            port_wait(port, 10);
        ASSERT_TRUE(port_tx_held(port));
        std::atomic<std::uint32_t> first_byte_tick{0};
        std::thread watch([&] {
            for (int i = 0; i < 30000 && first_byte_tick == 0; ++i) {
                {
                    std::lock_guard<std::mutex> hold(got_lock);
                    if (!got.empty())
                        first_byte_tick = tick_count();
                }
                ::usleep(1000);
            }
        });
        std::thread xon;
        if (c.xonAfterASecond)
            xon = std::thread([&] {
                ::usleep(1000000);
                ASSERT_EQ(::write(master, "\x11", 1), 1);
            });
        zm_send_header(ZRQINIT, 'B');
        watch.join();
        if (xon.joinable())
            xon.join();
        EXPECT_EQ(line_out(), hex_header("00000000000000") + "\x11") << "the header whole, once released";
        std::vector<SeenEvent> states = seen(ZM_EV_LINE_STATE);
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states[0].code, 1);
        EXPECT_EQ(states[1].code, 0);
        if (c.xonAfterASecond) {
            EXPECT_LT(states[1].tick - states[0].tick, c.holdLimit) << "released by the XON, not by the limit";
        } else {
            EXPECT_GE(first_byte_tick - states[0].tick, c.holdLimit) << "nothing left during the hold";
        }
        TearDown();
        master = -1;
    }
}

// A receiver that asks for a position past the end of the first file gets that file's end at
// once (empty data, then ZEOF); the batch goes on with the next file.
TEST_F(Frame, AZrposPastTheEndEndsThatFileOnly)
{
    TempDir dir;
    write_file(dir / "first.bin", std::string(5000, 'f'));
    write_file(dir / "second.txt", "contents of the second file");
    start("57600N81", false, false);
    g_seen.clear();
    zm_set_status_callback(record_event);
    std::thread peer([&] {
        const Bytes zrinit = hex_header_of(ZRINIT, 0x03000000); // CANFDX | CANOVIO, CRC-16
        std::size_t at = wait_sent("**\x18" "B00");
        ::write(master, zrinit.data(), zrinit.size());
        at = wait_sent("\x18k", at); // the first ZFILE
        const Bytes far = hex_header_of(ZRPOS, 1000000);
        ::write(master, far.data(), far.size());
        at = wait_sent("*\x18" "A\x0b", at); // its ZEOF
        ::write(master, zrinit.data(), zrinit.size());
        at = wait_sent("\x18k", at); // the second ZFILE
        const Bytes rpos = hex_header_of(ZRPOS, 0);
        ::write(master, rpos.data(), rpos.size());
        at = wait_sent("*\x18" "A\x0b", at);
        ::write(master, zrinit.data(), zrinit.size());
        at = wait_sent("**\x18" "B08", at);
        const Bytes fin = hex_header_of(ZFIN, 0);
        ::write(master, fin.data(), fin.size());
    });
    std::string list = dir / "first.bin" + " " + dir / "second.txt";
    int result = zmodem_send(port, list.c_str());
    peer.join();
    EXPECT_EQ(result, 0);
    std::vector<SeenEvent> ends = seen(ZM_EV_FILE_END);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].code, ZRINIT);
    EXPECT_EQ(ends[1].code, ZRINIT);
    Bytes out = line_out();
    // The first file: ZDATA and ZEOF at its length (5000 = 0x1388, the 0x13 escaped).
    Bytes at_end = Bytes("\x88\x18\x53\x00\x00", 5);
    std::size_t zdata = out.find(Bytes("*\x18" "A\x0a") + at_end);
    ASSERT_NE(zdata, Bytes::npos);
    std::size_t zeof = out.find(Bytes("*\x18" "A\x0b") + at_end, zdata);
    ASSERT_NE(zeof, Bytes::npos);
    EXPECT_LT(zeof - zdata, 24u) << "nothing but the header's CRC and an empty ZCRCE subpacket between";
    EXPECT_NE(out.find("second.txt", zdata), Bytes::npos);
    EXPECT_NE(out.find("contents of the second file\x18h"), Bytes::npos);
}

// A receiver fed nothing but '*' never finds a header: it gives up when its garbage counts and
// retries run out, or at Esc, which it sees while the bytes keep coming.
TEST_F(Frame, AStreamOfPadsEndsTheReceive)
{
    static std::atomic<bool> garbage_seen;
    for (bool esc : {false, true}) {
        TempDir dir;
        start("57600N81", false, false);
        zm_settings().receiveDir = dir.path();
        garbage_seen = false;
        zm_set_status_callback([](int event, int code, int) {
            if (event == ZM_EV_HEADER_IN && code == ZM_GARBAGE_COUNT)
                garbage_seen = true;
        });
        static std::atomic<bool> key_given;
        key_given = false;
        if (esc)
            zm_set_key_hook([] { return garbage_seen && !key_given.exchange(true) ? 0x1B : -1; });
        std::atomic<bool> done{false};
        std::thread flood([&] {
            const Bytes pads(4096, '*');
            while (!done)
                if (::write(master, pads.data(), pads.size()) <= 0)
                    ::usleep(200);
        });
        int result = zmodem_receive(port);
        done = true;
        flood.join();
        EXPECT_TRUE(garbage_seen);
        EXPECT_EQ(result, esc ? ZM_LOCAL_ABORT : ZM_SYNC_ERROR);
        TearDown();
        master = -1;
    }
}

} // namespace
