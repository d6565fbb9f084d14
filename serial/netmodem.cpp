// The network modem: a Hayes modem whose calls are TCP connections.
// Platform layer, beside the device port: the port layer calls it in place of read, write and poll
// on a device, and it answers as a modem on a serial line would. In command mode it takes "AT"
// lines (ATZ, AT&F, ATE0/1, ATH, ATO, ATSn=v, ATD; every other command answers OK), echoing them
// while echo is on. ATD[T|P]<number> looks the number up in the phone book, else dials it as
// host:port, and answers:
//
//   CONNECT <rate>  the connection is made (the rate of the port's line text)
//   BUSY            the connection is refused
//   NO ANSWER       no answer within S7 seconds
//   NO DIALTONE     the number is neither in the book nor host:port, or the host has no address
//   NO CARRIER      the far end hangs up (or the dial is ended by a byte written)
//
// The carrier is the connection. Dropping DTR or ATH hangs up; "+++" after and before a guard
// time (S12) brings command mode back with the call held. On a telnet call both sides are asked
// for binary transmission and suppress-go-ahead; 0xFF is doubled in what goes out, and telnet
// commands are answered and taken out of what comes in, so 8-bit data crosses unchanged. A raw
// call passes bytes untouched. It never blocks except in a name look-up and in net_wait.
//
//              ATD                   connection made           "+++", guard time
//   Command ──────────> Dialing ─────────────────────> Online ───────────────────> Escaped
//     ^  ^                │ refused, no answer, a        │ ^                          │
//     │  └────────────────┘ byte written, DTR off        │ └────────── ATO ───────────┤
//     │                                                  │ far end gone, DTR off      │ ATH, ATZ,
//     └──────────────────────────────────────────────────┴────────────────────────────┘ DTR off
#include "serial/netmodem.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Telnet commands and the options spoken here.
constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, BRK = 243;
constexpr std::uint8_t OPT_BINARY = 0, OPT_SGA = 3;
constexpr std::uint8_t OPTIONS[] = {OPT_BINARY, OPT_SGA};
constexpr std::uint8_t CR = 0x0D;

// Where the telnet receiver is.
enum TelnetIn { TN_DATA, TN_CR, TN_IAC, TN_OPTION, TN_SUB, TN_SUB_IAC };

// Output taken in one piece on a telnet call (it may double).
constexpr std::size_t ENCODE_CHUNK = 4096;
// Longest command line; a longer one is thrown away with ERROR.
constexpr std::size_t COMMAND_MAX = 255;

NetNoticeFn g_notice = nullptr;

void notice(const std::string& text)
{
    if (g_notice != nullptr)
        g_notice(text);
}

void respond(NetModem& m, const std::string& text) { m.answer += "\r\n" + text + "\r\n"; }

Clock::duration guard(const NetModem& m) { return std::chrono::milliseconds(m.guardTime * 20); }

int option_index(std::uint8_t opt)
{
    for (int i = 0; i < 2; ++i)
        if (OPTIONS[i] == opt)
            return i;
    return -1;
}

void stage_command(NetModem& m, std::uint8_t verb, std::uint8_t opt)
{
    m.stage += static_cast<char>(IAC);
    m.stage += static_cast<char>(verb);
    m.stage += static_cast<char>(opt);
}

// Hands staged output to the connection; true when all of it went.
bool flush_stage(NetModem& m);

void free_addresses(NetModem& m)
{
    if (m.addresses != nullptr)
        ::freeaddrinfo(m.addresses);
    m.addresses = m.tried = nullptr;
}

// Ends the call or the dial: the connection closed, command mode.
void hang_up(NetModem& m)
{
    if (m.sock >= 0)
        ::close(m.sock);
    m.sock = -1;
    free_addresses(m);
    m.state = NetState::Command;
    m.stage.clear();
    m.stageOfs = 0;
    m.plusCount = 0;
}

// The far end has gone: NO CARRIER, and the port drops what it still had queued for the call.
void lose_carrier(NetModem& m)
{
    hang_up(m);
    respond(m, "NO CARRIER");
    m.droppedCall = true;
}

// The connection is made: CONNECT, and on a telnet call the options asked for.
void connected(NetModem& m)
{
    free_addresses(m);
    int one = 1;
    (void)::setsockopt(m.sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m.state = NetState::Online;
    m.us = m.him = TelnetSide{};
    m.telnetState = TN_DATA;
    m.plusCount = 0;
    m.lastOut = Clock::now();
    respond(m, "CONNECT " + std::to_string(m.rate));
    if (m.telnet) {
        for (int i = 0; i < 2; ++i) {
            stage_command(m, WILL, OPTIONS[i]);
            stage_command(m, DO, OPTIONS[i]);
            m.us.asked[i] = m.him.asked[i] = true;
        }
        (void)flush_stage(m);
    }
}

// The dial's answer when no address took the call.
void dial_failed(NetModem& m, int err)
{
    hang_up(m);
    if (err == ECONNREFUSED)
        respond(m, "BUSY");
    else if (err == ETIMEDOUT || err == EHOSTUNREACH)
        respond(m, "NO ANSWER");
    else if (err == ENETUNREACH || err == EAFNOSUPPORT)
        respond(m, "NO DIALTONE");
    else
        respond(m, "NO CARRIER");
}

// Starts connecting to the next address of the dial; false when none is left.
bool connect_next(NetModem& m)
{
    for (; m.tried != nullptr; m.tried = m.tried->ai_next) {
        const addrinfo* a = m.tried;
        int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            m.lastError = errno;
            continue;
        }
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
            m.sock = s;
            return true;
        }
        m.lastError = errno;
        ::close(s);
    }
    return false;
}

// A dial under way: the connection made, refused (the next address), or out of time.
void dial_progress(NetModem& m)
{
    pollfd p{m.sock, POLLOUT, 0};
    if (::poll(&p, 1, 0) > 0) {
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(m.sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
        if (err == 0)
            return connected(m);
        m.lastError = err;
        ::close(m.sock);
        m.sock = -1;
        m.tried = m.tried->ai_next;
        if (!connect_next(m))
            return dial_failed(m, m.lastError);
    }
    if (Clock::now() >= m.dialEnd)
        dial_failed(m, ETIMEDOUT);
}

// The timed parts of the modem: a dial's progress, and the guard time after "+++".
void progress(NetModem& m)
{
    if (m.state == NetState::Dialing) {
        dial_progress(m);
    } else if (m.state == NetState::Online && m.plusCount == 3 && Clock::now() - m.lastOut >= guard(m)) {
        m.state = NetState::Escaped;
        m.plusCount = 0;
        respond(m, "OK");
    }
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s)
{
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") + 1 - a);
}

// ATD: the number (blanks, a leading T or P taken out) to an address, then the first connection.
void dial(NetModem& m, const std::string& rest)
{
    std::string number;
    for (char c : rest)
        if (c != ' ' && c != '\t')
            number += c;
    if (!number.empty() && (std::toupper(static_cast<unsigned char>(number[0])) == 'T' ||
                            std::toupper(static_cast<unsigned char>(number[0])) == 'P'))
        number.erase(0, 1);
    NetTarget t;
    bool known = !number.empty() && (net_book_lookup(m.phoneBook, number, t) || net_parse_address(number, t));
    if (!known) {
        notice(number.empty() ? "No number dialled" : number + ": not in " + NET_PHONE_BOOK + ", not host:port");
        return respond(m, "NO DIALTONE");
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int e = ::getaddrinfo(t.host.c_str(), t.service.c_str(), &hints, &found); e != 0) {
        notice("Host " + t.host + " not found: " + ::gai_strerror(e));
        return respond(m, "NO DIALTONE");
    }
    m.telnet = t.telnet;
    m.addresses = m.tried = found;
    m.lastError = ECONNREFUSED;
    m.dialEnd = Clock::now() + std::chrono::seconds(m.answerWait);
    if (!connect_next(m))
        return dial_failed(m, m.lastError);
    m.state = NetState::Dialing;
    dial_progress(m);
}

void factory_settings(NetModem& m)
{
    m.echo = true;
    m.escapeChar = '+';
    m.answerWait = 50;
    m.guardTime = 50;
}

// A number at `i` of a command line (0 when there is none).
int number_at(const std::string& line, std::size_t& i)
{
    int n = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && n < 100000)
        n = n * 10 + (line[i++] - '0');
    return n;
}

// One command line, ended by CR.
void run_command(NetModem& m, const std::string& typed)
{
    const std::string text = trimmed(typed);
    const std::string line = upper(text);
    if (line.size() < 2 || line.compare(0, 2, "AT") != 0)
        return;
    bool call_held = m.state == NetState::Escaped;
    for (std::size_t i = 2; i < line.size();) {
        char c = line[i++];
        switch (c) {
        case 'D':
            if (call_held)
                return respond(m, "ERROR");
            return dial(m, text.substr(i));
        case 'E':
            m.echo = number_at(line, i) != 0;
            break;
        case 'Z':
            (void)number_at(line, i);
            hang_up(m);
            factory_settings(m);
            break;
        case '&':
            if (i < line.size() && line[i++] == 'F')
                factory_settings(m);
            (void)number_at(line, i);
            break;
        case 'H':
            if (number_at(line, i) == 0)
                hang_up(m);
            break;
        case 'O':
            (void)number_at(line, i);
            if (!call_held)
                return respond(m, "NO CARRIER");
            m.state = NetState::Online;
            m.lastOut = Clock::now();
            return respond(m, "CONNECT " + std::to_string(m.rate));
        case 'S': {
            int reg = number_at(line, i);
            if (i < line.size() && line[i] == '=') {
                ++i;
                int value = std::min(number_at(line, i), 255);
                if (reg == 2)
                    m.escapeChar = value;
                else if (reg == 7)
                    m.answerWait = value;
                else if (reg == 12)
                    m.guardTime = value;
            } else if (i < line.size() && line[i] == '?') {
                ++i;
                int value = reg == 2 ? m.escapeChar : reg == 7 ? m.answerWait : reg == 12 ? m.guardTime : 0;
                char shown[8];
                std::snprintf(shown, sizeof shown, "%03d", value);
                respond(m, shown);
            }
            break;
        }
        default:
            (void)number_at(line, i);
            break;
        }
    }
    respond(m, "OK");
}

// A byte written in command mode: echoed, edited, and a command run at CR.
void command_byte(NetModem& m, std::uint8_t b)
{
    if (m.echo)
        m.answer += static_cast<char>(b);
    if (b == CR) {
        std::string line;
        line.swap(m.command);
        run_command(m, line);
    } else if (b == 0x08 || b == 0x7F) {
        if (!m.command.empty())
            m.command.pop_back();
    } else if (b >= ' ') {
        m.command += static_cast<char>(b);
        if (m.command.size() > COMMAND_MAX) {
            m.command.clear();
            respond(m, "ERROR");
        }
    }
}

// A telnet option command from the far end, answered so that no request loops: an option is
// agreed to once, a refusal is confirmed once, every other option is refused.
void telnet_option(NetModem& m, std::uint8_t verb, std::uint8_t opt)
{
    int i = option_index(opt);
    bool for_us = verb == DO || verb == DONT; // DO/DONT ask about our side, WILL/WONT about theirs
    bool enable = verb == DO || verb == WILL;
    if (i < 0) {
        if (enable)
            stage_command(m, for_us ? WONT : DONT, opt);
        return;
    }
    TelnetSide& side = for_us ? m.us : m.him;
    if (enable != side.on[i] && !side.asked[i])
        stage_command(m, for_us ? (enable ? WILL : WONT) : (enable ? DO : DONT), opt);
    side.on[i] = enable;
    side.asked[i] = false;
}

// Takes telnet commands out of `len` received bytes (in place) and answers them; returns the data
// bytes left. Without binary transmission from the far end, its CR NUL is a CR.
std::size_t telnet_decode(NetModem& m, std::uint8_t* buf, std::size_t len)
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (m.telnetState == TN_DATA) {
            // A run of plain data moves as a whole, up to the next IAC (or CR without binary).
            const std::uint8_t* from = buf + i;
            const std::uint8_t* ff = static_cast<const std::uint8_t*>(std::memchr(from, IAC, len - i));
            const std::uint8_t* cr = m.him.on[0] ? nullptr : static_cast<const std::uint8_t*>(std::memchr(from, CR, len - i));
            const std::uint8_t* stop = ff && cr ? std::min(ff, cr) : ff ? ff : cr;
            std::size_t plain = stop ? static_cast<std::size_t>(stop - from) : len - i;
            if (out != i)
                std::memmove(buf + out, from, plain);
            out += plain;
            i += plain;
            if (i == len)
                break;
        }
        std::uint8_t b = buf[i];
        switch (m.telnetState) {
        case TN_CR:
            m.telnetState = TN_DATA;
            if (b == 0)
                break;
            [[fallthrough]];
        case TN_DATA:
            if (b == IAC) {
                m.telnetState = TN_IAC;
            } else {
                buf[out++] = b;
                if (b == CR && !m.him.on[0])
                    m.telnetState = TN_CR;
            }
            break;
        case TN_IAC:
            if (b == IAC) {
                buf[out++] = IAC;
                m.telnetState = TN_DATA;
            } else if (b >= WILL) {
                m.telnetVerb = b;
                m.telnetState = TN_OPTION;
            } else {
                m.telnetState = b == SB ? TN_SUB : TN_DATA;
            }
            break;
        case TN_OPTION:
            telnet_option(m, static_cast<std::uint8_t>(m.telnetVerb), b);
            m.telnetState = TN_DATA;
            break;
        case TN_SUB:
            if (b == IAC)
                m.telnetState = TN_SUB_IAC;
            break;
        case TN_SUB_IAC:
            m.telnetState = b == SE ? TN_DATA : TN_SUB;
            break;
        }
    }
    return out;
}

// Data for a telnet call: 0xFF doubled, and a CR followed by NUL while we have no binary
// transmission.
void telnet_encode(NetModem& m, const std::uint8_t* buf, std::size_t len)
{
    const bool binary = m.us.on[0];
    while (len > 0) {
        const std::uint8_t* ff = static_cast<const std::uint8_t*>(std::memchr(buf, IAC, len));
        const std::uint8_t* cr = binary ? nullptr : static_cast<const std::uint8_t*>(std::memchr(buf, CR, len));
        const std::uint8_t* stop = ff && cr ? std::min(ff, cr) : ff ? ff : cr;
        std::size_t plain = stop ? static_cast<std::size_t>(stop - buf) : len;
        m.stage.append(reinterpret_cast<const char*>(buf), plain);
        if (!stop)
            break;
        m.stage += static_cast<char>(*stop);
        m.stage += *stop == IAC ? static_cast<char>(IAC) : '\0';
        buf += plain + 1;
        len -= plain + 1;
    }
}

bool flush_stage(NetModem& m)
{
    while (m.stageOfs < m.stage.size()) {
        ssize_t n = ::send(m.sock, m.stage.data() + m.stageOfs, m.stage.size() - m.stageOfs, MSG_NOSIGNAL);
        if (n > 0) {
            m.stageOfs += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return false;
        } else {
            lose_carrier(m);
            return true;
        }
    }
    m.stage.clear();
    m.stageOfs = 0;
    return true;
}

// Watches data going out for the escape: a guard time, exactly three escape characters close
// together, then a guard time (which progress() waits out).
void watch_escape(NetModem& m, const std::uint8_t* buf, std::size_t len)
{
    Clock::time_point now = Clock::now();
    bool after_pause = now - m.lastOut >= guard(m);
    bool all_escape = std::all_of(buf, buf + len, [&](std::uint8_t b) { return b == m.escapeChar; });
    int before = after_pause ? 0 : m.plusCount;
    if (m.guardTime > 0 && all_escape && (after_pause || before > 0) && before + static_cast<int>(len) <= 3)
        m.plusCount = before + static_cast<int>(len);
    else
        m.plusCount = 0;
    m.lastOut = now;
}

} // namespace

void net_set_notice_hook(NetNoticeFn fn) { g_notice = fn; }

ssize_t net_read(NetModem& m, std::uint8_t* buf, std::size_t len)
{
    progress(m);
    for (;;) {
        if (!m.answer.empty()) {
            std::size_t n = std::min(len, m.answer.size());
            std::memcpy(buf, m.answer.data(), n);
            m.answer.erase(0, n);
            return static_cast<ssize_t>(n);
        }
        if (m.state != NetState::Online)
            break;
        ssize_t n = ::recv(m.sock, buf, len, 0);
        if (n > 0) {
            std::size_t got = m.telnet ? telnet_decode(m, buf, static_cast<std::size_t>(n)) : static_cast<std::size_t>(n);
            if (m.telnet && !m.stage.empty())
                (void)flush_stage(m); // answers to the far end's options
            if (got > 0)
                return static_cast<ssize_t>(got);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            lose_carrier(m);
        }
    }
    errno = EAGAIN;
    return -1;
}

ssize_t net_write(NetModem& m, const std::uint8_t* buf, std::size_t len)
{
    progress(m);
    switch (m.state) {
    case NetState::Command:
    case NetState::Escaped:
        for (std::size_t i = 0; i < len; ++i)
            command_byte(m, buf[i]);
        return static_cast<ssize_t>(len);
    case NetState::Dialing:
        hang_up(m);
        respond(m, "NO CARRIER");
        return static_cast<ssize_t>(len);
    case NetState::Online:
        break;
    }
    if (!flush_stage(m)) {
        errno = EAGAIN;
        return -1;
    }
    if (m.state != NetState::Online)
        return static_cast<ssize_t>(len); // the call ended: what was meant for it is dropped
    if (!m.telnet) {
        ssize_t n = ::send(m.sock, buf, len, MSG_NOSIGNAL);
        if (n > 0) {
            watch_escape(m, buf, static_cast<std::size_t>(n));
            return n;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            errno = EAGAIN;
            return -1;
        }
        lose_carrier(m);
        return static_cast<ssize_t>(len);
    }
    std::size_t take = std::min(len, ENCODE_CHUNK);
    telnet_encode(m, buf, take);
    watch_escape(m, buf, take);
    (void)flush_stage(m);
    return static_cast<ssize_t>(take);
}

std::size_t net_staged(const NetModem& m) { return m.stage.size() - m.stageOfs; }

void net_wait(NetModem& m, bool output, unsigned ms)
{
    progress(m);
    if (!m.answer.empty())
        return;
    int timeout = static_cast<int>(ms);
    auto limit = [&](Clock::time_point at) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - Clock::now()).count() + 1;
        timeout = static_cast<int>(std::clamp<long long>(left, 0, timeout));
    };
    pollfd p{m.sock, 0, 0};
    switch (m.state) {
    case NetState::Command:
        p.fd = -1;
        break;
    case NetState::Dialing:
        p.events = POLLOUT;
        limit(m.dialEnd);
        break;
    case NetState::Online:
        p.events = static_cast<short>(POLLIN | POLLRDHUP | (output || net_staged(m) > 0 ? POLLOUT : 0));
        if (m.plusCount == 3)
            limit(m.lastOut + guard(m));
        break;
    case NetState::Escaped:
        p.events = POLLRDHUP;
        break;
    }
    (void)::poll(&p, 1, timeout);
    if (net_staged(m) > 0 && (p.revents & POLLOUT))
        (void)flush_stage(m);
    progress(m);
}

bool net_carrier(NetModem& m)
{
    progress(m);
    if (m.state == NetState::Escaped) {
        // Held in command mode, the call's data is not read: a hang-up shows on the connection.
        pollfd p{m.sock, POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            lose_carrier(m);
    }
    return m.state == NetState::Online || m.state == NetState::Escaped;
}

void net_set_dtr(NetModem& m, bool on)
{
    if (!on) {
        hang_up(m);
        m.command.clear();
    }
}

void net_set_break(NetModem& m, bool on)
{
    if (on && m.state == NetState::Online && m.telnet) {
        m.stage += static_cast<char>(IAC);
        m.stage += static_cast<char>(BRK);
        (void)flush_stage(m);
    }
}

bool net_take_dropped(NetModem& m) { return std::exchange(m.droppedCall, false); }

void net_close(NetModem& m)
{
    hang_up(m);
    m.answer.clear();
    m.command.clear();
}

bool net_parse_address(const std::string& text, NetTarget& t)
{
    std::string host, service;
    if (text.starts_with('[')) {
        std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        host = text.substr(1, close - 1);
        service = text.substr(close + 2);
    } else {
        std::size_t colon = text.find(':');
        if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
            return false;
        host = text.substr(0, colon);
        service = text.substr(colon + 1);
    }
    if (host.empty() || service.empty() || service.size() > 5 ||
        !std::all_of(service.begin(), service.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        std::stol(service) < 1 || std::stol(service) > 65535)
        return false;
    if (std::any_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
        return false;
    t = NetTarget{.host = host, .service = std::to_string(std::stol(service)), .telnet = true};
    return true;
}

// Phone-book lines:  number  host:port  [raw|telnet]     blank lines and "#" lines are skipped.
bool net_book_lookup(const std::string& path, const std::string& number, NetTarget& t)
{
    if (path.empty())
        return false;
    std::ifstream book(path);
    std::string line;
    bool found = false;
    for (int line_no = 1; std::getline(book, line); ++line_no) {
        line = trimmed(line);
        if (line.empty() || line.starts_with('#'))
            continue;
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < line.size();) {
            std::size_t end = line.find_first_of(" \t", i);
            if (end == std::string::npos)
                end = line.size();
            fields.push_back(line.substr(i, end - i));
            i = line.find_first_not_of(" \t", end);
        }
        NetTarget entry;
        std::string problem;
        if (fields.size() < 2 || fields.size() > 3)
            problem = "a number, host:port and raw or telnet expected";
        else if (!net_parse_address(fields[1], entry))
            problem = "host:port expected, not " + fields[1];
        else if (fields.size() == 3 && upper(fields[2]) != "RAW" && upper(fields[2]) != "TELNET")
            problem = "raw or telnet expected, not " + fields[2];
        if (!problem.empty()) {
            notice(std::string(NET_PHONE_BOOK) + " line " + std::to_string(line_no) + ": " + problem);
            continue;
        }
        if (!found && upper(fields[0]) == upper(number)) {
            entry.telnet = fields.size() < 3 || upper(fields[2]) == "TELNET";
            t = entry;
            found = true;
        }
    }
    return found;
}
