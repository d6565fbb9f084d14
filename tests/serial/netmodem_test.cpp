// The network modem through the port operations, against listeners of the test's own on
// 127.0.0.1: its command mode, the dial's answers, the phone book, raw and telnet calls byte by
// byte, the carrier, DTR, and "+++" with its guard times.
#include "serial/port.h"

#include "tests/support/loopback.h"
#include "tests/support/testroot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

const std::string IAC = "\xFF", WILL = "\xFB", WONT = "\xFC", DO = "\xFD", DONT = "\xFE";
const std::string BINARY = std::string(1, '\0'), SGA = "\x03", ECHO_OPT = "\x01";
// What the modem asks for when a telnet call is made.
const std::string OFFER = IAC + WILL + BINARY + IAC + DO + BINARY + IAC + WILL + SGA + IAC + DO + SGA;

// A listening socket on 127.0.0.1; its calls are taken one by one.
class Listener {
public:
    explicit Listener(int backlog = 4) : fd_(loopback_listen(backlog, address_)) { EXPECT_GE(fd_, 0); }
    ~Listener()
    {
        for (int c : calls_)
            ::close(c);
        ::close(fd_);
    }
    const std::string& address() const { return address_; }
    // The next call, or -1 after two seconds.
    int accept_call()
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            return -1;
        int c = ::accept(fd_, nullptr, nullptr);
        calls_.push_back(c);
        return c;
    }

private:
    std::string address_;
    int fd_ = -1;
    std::vector<int> calls_;
};

// Bytes from a socket until `want` bytes came or `wait` passed without any.
std::string receive(int fd, std::size_t want, std::chrono::milliseconds wait = 1000ms)
{
    std::string got;
    char buf[65536];
    while (got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
            break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

void send_all(int fd, const std::string& bytes)
{
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Whether the far end of `fd` has closed: end of file within a second.
bool closed_by_modem(int fd)
{
    receive(fd, SIZE_MAX, 300ms);
    pollfd p{fd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, 1000) > 0 && ::read(fd, &c, 1) == 0;
}

std::vector<std::string> g_notices;
void keep_notice(const std::string& text) { g_notices.push_back(text); }

class NetModemTest : public ::testing::Test {
protected:
    TempDir dir;
    SerialPort port;

    void SetUp() override
    {
        g_notices.clear();
        net_set_notice_hook(keep_notice);
        ASSERT_EQ(port_open_device(port, NET_DEVICE, "19200N81"), PORT_OK);
        port_set_phone_book(port, dir / NET_PHONE_BOOK);
    }
    void TearDown() override
    {
        port_close(port);
        net_set_notice_hook(nullptr);
    }

    // What the port receives until it ends in `until` (a whole answer when that is "\r\n") or
    // `wait` passes.
    std::string read_port(const std::string& until, std::chrono::milliseconds wait = 3000ms)
    {
        std::string got;
        auto end = std::chrono::steady_clock::now() + wait;
        auto done = [&] { return !until.empty() && got.size() > 2 && got.ends_with(until); };
        while (std::chrono::steady_clock::now() < end && !done()) {
            port_wait(port, 20);
            char buf[4096];
            got.append(buf, port_read(port, buf, sizeof buf));
        }
        return got;
    }
    // A command line typed, and the modem's answer up to the text that ends it.
    std::string command(const std::string& line, const std::string& until = "OK\r\n")
    {
        port_purge_rx(port);
        EXPECT_GE(port_write(port, line.data(), line.size()), 0);
        EXPECT_GE(port_put_byte(port, '\r'), 0);
        return read_port(until);
    }
    // Dials and takes the call at `l`: the listener's end of it.
    int call(Listener& l, const std::string& number)
    {
        (void)command("ATE0");
        EXPECT_EQ(command("ATDT" + number, "\r\n"), "\r\nCONNECT 19200\r\n");
        EXPECT_TRUE(port_carrier(port));
        return l.accept_call();
    }
    void write_port(const std::string& bytes)
    {
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t n = std::min<std::size_t>(bytes.size() - at, 1000);
            if (port_write(port, bytes.data() + at, n) >= 0)
                at += n;
            else
                port_wait(port, 10);
        }
        for (int i = 0; i < 500 && port_tx_pending(port) > 0; ++i)
            port_wait(port, 10);
    }
};

// Every byte value, twice, with runs of 0xFF and CR.
std::string all_bytes()
{
    std::string s;
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b)
            s += static_cast<char>(b);
    return s + "\xFF\xFF\xFF\r\r\n\r\0\xFF\r"s;
}

TEST_F(NetModemTest, CommandModeAnswersAsAHayesModem)
{
    struct Case {
        const char* typed;
        std::string answer;
    };
    const Case cases[] = {
        {.typed = "ATZ", .answer = "ATZ\r\r\nOK\r\n"},       // echo is on at the start
        {.typed = "ATE0", .answer = "ATE0\r\r\nOK\r\n"},     // the line that turns echo off is echoed
        {.typed = "AT&C1&D2 X4 M0", .answer = "\r\nOK\r\n"}, // anything else: OK
        {.typed = "ats7=20s7?", .answer = "\r\n020\r\n\r\nOK\r\n"},
        {.typed = "ATH0", .answer = "\r\nOK\r\n"},
        {.typed = "ATO", .answer = "\r\nNO CARRIER\r\n"}, // no call to return to
        {.typed = "AT&F", .answer = "\r\nOK\r\n"},
        {.typed = "ATI", .answer = "ATI\r\r\nOK\r\n"}, // &F turned echo on again
    };
    for (const Case& c : cases)
        EXPECT_EQ(command(c.typed, c.answer.substr(c.answer.size() - 4)), c.answer) << c.typed;

    (void)command("ATE0");
    EXPECT_EQ(command("hello there", "OK"), "") << "a line without AT is not a command";
    EXPECT_EQ(command("AT&F", "OK\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(command("ATE0", "OK\r\n"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(command("ATX\x08" "E0", "OK\r\n"), "\r\nOK\r\n") << "backspace edits the line";
    EXPECT_EQ(command("AT" + std::string(300, 'X'), "ERROR\r\n"), "\r\nERROR\r\n");
}

// Each dial's answer, and the notice that says why a number could not be dialled.
TEST_F(NetModemTest, DialAnswers)
{
    Listener listening;
    Listener full(0); // its one place for a waiting call is taken: the next is never answered
    int held = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(full.address().substr(10))));
    ASSERT_EQ(::connect(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // A label longer than 63 bytes: no name look-up can ask for it, so no host is asked.
    std::string no_such_host = std::string(70, 'x') + ".test";
    write_file(dir / NET_PHONE_BOOK, "666 " + no_such_host + ":23\n");

    struct Case {
        std::string number;
        std::string answer;
        std::string notice;
    };
    const Case cases[] = {
        {.number = listening.address(), .answer = "CONNECT 19200"},
        {.number = loopback_refusing_address(), .answer = "BUSY"},
        {.number = full.address(), .answer = "NO ANSWER"},
        {.number = "555-1234", .answer = "NO DIALTONE", .notice = "555-1234: not in MVPoll.Net, not host:port"},
        {.number = "", .answer = "NO DIALTONE", .notice = "No number dialled"},
        {.number = "666", .answer = "NO DIALTONE", .notice = "Host " + no_such_host + " not found"},
    };
    (void)command("ATE0S7=1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        g_notices.clear();
        EXPECT_EQ(command("ATDT " + c.number, "\r\n"), "\r\n" + c.answer + "\r\n");
        EXPECT_EQ(port_carrier(port), c.answer.starts_with("CONNECT"));
        if (c.notice.empty()) {
            EXPECT_TRUE(g_notices.empty());
        } else {
            ASSERT_EQ(g_notices.size(), 1u);
            EXPECT_TRUE(g_notices[0].starts_with(c.notice)) << g_notices[0];
        }
        port_set_dtr(port, false);
        port_set_dtr(port, true);
    }
    ::close(held);
}

// Entries with and without a mode, comments, blank lines; malformed lines are reported with their
// numbers and the good ones still used.
TEST_F(NetModemTest, PhoneBook)
{
    Listener raw_boss, telnet_boss;
    write_file(dir / NET_PHONE_BOOK, "# the point's bosses\n"
                                     "\n"
                                     "555-1234 " + raw_boss.address() + " raw\n"
                                     "555-0000\n"
                                     "555-9999 nowhere:port\n"
                                     "   boss   " + telnet_boss.address() + "  \r\n"
                                     "555-7 " + raw_boss.address() + " ssh\n");
    (void)command("ATE0");

    int c = call(raw_boss, "555-1234");
    ASSERT_GE(c, 0);
    const std::vector<std::string> reported{
        "MVPoll.Net line 4: a number, host:port and raw or telnet expected",
        "MVPoll.Net line 5: host:port expected, not nowhere:port",
        "MVPoll.Net line 7: raw or telnet expected, not ssh",
    };
    EXPECT_EQ(g_notices, reported);
    write_port("raw");
    EXPECT_EQ(receive(c, 3), "raw") << "no telnet negotiation on a raw call";
    port_set_dtr(port, false);
    port_set_dtr(port, true);

    c = call(telnet_boss, "BOSS");
    ASSERT_GE(c, 0);
    EXPECT_EQ(receive(c, OFFER.size()), OFFER) << "telnet when the mode is left out";
}

// Direct host:port forms; only a whole address with a port that fits is one.
TEST_F(NetModemTest, AddressForms)
{
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        const char* service;
    };
    const Case cases[] = {
        {"127.0.0.1:2323", true, "127.0.0.1", "2323"},
        {"bbs.example.org:23", true, "bbs.example.org", "23"},
        {"[::1]:60177", true, "::1", "60177"},
        {"host:00023", true, "host", "23"},
        {"host:0", false},
        {"host:65536", false},
        {"host:", false},
        {":23", false},
        {"::1:23", false},
        {"[::1]23", false},
        {"host:23x", false},
        {"555-1234", false},
    };
    for (const Case& c : cases) {
        NetTarget t;
        ASSERT_EQ(net_parse_address(c.text, t), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(t.host, c.host);
            EXPECT_EQ(t.service, c.service);
            EXPECT_TRUE(t.telnet);
        }
    }
}

TEST_F(NetModemTest, RawCallPassesEveryByteUntouched)
{
    Listener l;
    write_file(dir / NET_PHONE_BOOK, "1 " + l.address() + " raw\n");
    int c = call(l, "1");
    ASSERT_GE(c, 0);
    write_port(all_bytes());
    EXPECT_EQ(receive(c, all_bytes().size()), all_bytes());
    send_all(c, all_bytes());
    EXPECT_EQ(read_port("", 500ms), all_bytes());
}

// Binary transmission both ways: 0xFF doubled going out; telnet commands answered and removed
// coming in, also when a command is split between two reads; CR NUL is a CR only until the far end
// sends binary.
TEST_F(NetModemTest, TelnetCallCarriesEightBitData)
{
    Listener l;
    int c = call(l, l.address());
    ASSERT_GE(c, 0);
    EXPECT_EQ(receive(c, OFFER.size()), OFFER);

    send_all(c, "a\r" + std::string(1, '\0') + "b" + IAC + IAC);
    EXPECT_EQ(read_port("", 300ms), "a\rb\xFF") << "NVT CR NUL before binary";
    // The far end agrees to both, asks for echo (refused) and sends a subnegotiation.
    send_all(c, IAC + DO + BINARY + IAC + WILL + BINARY + IAC + DO + SGA + IAC + WILL + SGA + IAC + DO + ECHO_OPT);
    send_all(c, "x" + IAC + "\xFA\x18\x01" + IAC + "\xF0" + "y" + IAC + "\xF1" + "z\r" + std::string(1, '\0'));
    EXPECT_EQ(read_port("", 300ms), "xyz\r"s + '\0');
    EXPECT_EQ(receive(c, 3, 300ms), IAC + WONT + ECHO_OPT) << "only the unknown option is answered";
    send_all(c, "p" + IAC);
    std::this_thread::sleep_for(50ms);
    send_all(c, IAC + "q" + IAC);
    std::this_thread::sleep_for(50ms);
    send_all(c, "\xF1r");
    EXPECT_EQ(read_port("", 300ms), "p\xFFqr");

    std::string data = all_bytes();
    write_port(data);
    std::string doubled;
    for (char b : data)
        doubled += b == '\xFF' ? "\xFF\xFF" : std::string(1, b);
    EXPECT_EQ(receive(c, doubled.size()), doubled);

    send_all(c, doubled);
    EXPECT_EQ(read_port("", 500ms), data);
}

TEST_F(NetModemTest, FarEndHangingUpDropsTheCarrier)
{
    Listener l;
    int c = call(l, l.address());
    ASSERT_GE(c, 0);
    send_all(c, "last words");
    ::shutdown(c, SHUT_RDWR);
    EXPECT_EQ(read_port("NO CARRIER\r\n"), "last words\r\nNO CARRIER\r\n");
    EXPECT_FALSE(port_carrier(port));
    EXPECT_EQ(command("AT"), "\r\nOK\r\n") << "back in command mode";
}

TEST_F(NetModemTest, DroppingDtrHangsUp)
{
    Listener l;
    int c = call(l, l.address());
    ASSERT_GE(c, 0);
    port_set_dtr(port, false);
    port_set_dtr(port, true);
    EXPECT_FALSE(port_carrier(port));
    EXPECT_TRUE(closed_by_modem(c));
}

// "+++" alone between two guard times: command mode with the call held; ATO returns to it, ATH
// ends it. Inside the data, or without its pauses, "+++" is data.
TEST_F(NetModemTest, EscapeWithGuardTimes)
{
    Listener l;
    (void)command("ATS12=10"); // a fifth of a second
    int c = call(l, l.address());
    ASSERT_GE(c, 0);
    (void)receive(c, OFFER.size());

    write_port("a+++b");
    std::this_thread::sleep_for(300ms);
    write_port("+++");
    write_port("c");
    EXPECT_EQ(read_port("OK", 600ms), "") << "no escape without a pause after it";
    EXPECT_EQ(receive(c, 9), "a+++b+++c");

    std::this_thread::sleep_for(300ms);
    write_port("+");
    write_port("++");
    EXPECT_EQ(read_port("OK\r\n", 1000ms), "\r\nOK\r\n");
    EXPECT_TRUE(port_carrier(port)) << "the call is held";
    EXPECT_EQ(receive(c, 3), "+++") << "the escape characters went out as data";
    send_all(c, "while held");

    EXPECT_EQ(command("ATO", "\r\n"), "\r\nCONNECT 19200\r\n");
    EXPECT_EQ(read_port("held"), "while held");
    write_port("d");
    EXPECT_EQ(receive(c, 1), "d");

    std::this_thread::sleep_for(300ms);
    write_port("+++");
    EXPECT_EQ(read_port("OK\r\n", 1000ms), "\r\nOK\r\n");
    EXPECT_EQ(command("ATH"), "\r\nOK\r\n");
    EXPECT_FALSE(port_carrier(port));
    EXPECT_TRUE(closed_by_modem(c));
}

// The line text's rate is the one CONNECT reports; a rate no device could take is refused as on a
// device, and an unknown device name is still a device.
TEST_F(NetModemTest, LineTextAndRate)
{
    EXPECT_EQ(port_set_line(port, "2400N81"), PORT_OK);
    EXPECT_STREQ(port.line, "2400N81");
    EXPECT_EQ(port_set_line(port, "12345N81"), PORT_ERR_LINE);
    Listener l;
    (void)command("ATE0");
    EXPECT_EQ(command("ATD" + l.address(), "\r\n"), "\r\nCONNECT 2400\r\n");
    SerialPort other;
    EXPECT_EQ(port_open_device(other, NET_DEVICE, "0N81"), PORT_ERR_LINE);
    EXPECT_EQ(port_open_device(other, dir / "tcp", "19200N81"), PORT_ERR_DEVICE);
}

} // namespace
