// The network modem: a Hayes modem in the port layer whose calls are TCP connections (telnet or
// raw). A port whose device is given as "tcp" is one; the port operations reach it through the
// device calls below, so the dial, the session and ZMODEM know nothing of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// The device name that makes a port the network modem ($MVPOLL_COM<n>=tcp).
inline constexpr char NET_DEVICE[] = "tcp";
// The phone book in the poller's root: one entry a line, "number host:port [raw|telnet]".
inline constexpr char NET_PHONE_BOOK[] = "MVPoll.Net";

// Where a dialled number goes.
struct NetTarget {
    std::string host;
    std::string service; // the port, as digits
    bool telnet = true;
};

// One side of the telnet options this modem speaks: binary transmission and suppress-go-ahead.
struct TelnetSide {
    bool on[2] = {};    // enabled, by option (0 binary, 1 suppress-go-ahead)
    bool asked[2] = {}; // a request of ours is waiting for its answer
};

enum class NetState {
    Command, // no call: bytes written are commands
    Dialing, // a connection is being made; any byte written ends the attempt
    Online,  // a call: bytes pass to and from the connection
    Escaped, // a call held while "+++" brought back command mode (ATO returns, ATH hangs up)
};

// The modem of one port.
struct NetModem {
    NetState state = NetState::Command;
    int sock = -1;
    long rate = 0; // the line text's rate, reported in CONNECT
    std::string phoneBook;
    // Command mode
    std::string command;  // the line being typed
    std::string answer;   // modem output not yet read by the port (echo, result texts)
    bool echo = true;
    int escapeChar = '+';  // S2
    int answerWait = 50;   // S7, seconds a dial may take
    int guardTime = 50;    // S12, fiftieths of a second before and after "+++"
    // Dialing
    struct addrinfo* addresses = nullptr;
    struct addrinfo* tried = nullptr; // the address being connected to
    int lastError = 0;
    std::chrono::steady_clock::time_point dialEnd;
    // The call
    bool telnet = true;
    TelnetSide us, him;
    int telnetState = 0; // the receiver's place in a telnet command
    int telnetVerb = 0;
    std::string stage;      // encoded output the connection has not taken yet
    std::size_t stageOfs = 0;
    int plusCount = 0;      // escape characters in a row after a guard time
    std::chrono::steady_clock::time_point lastOut;
    bool droppedCall = false; // the far end hung up; the port drops its queued output once
};

// Device calls of the port layer
// Reads modem output or received data: bytes copied, or -1 with errno EAGAIN when none waits.
ssize_t net_read(NetModem& m, std::uint8_t* buf, std::size_t len);
// Takes commands or data: bytes taken, or -1 with errno EAGAIN when the connection takes none now.
ssize_t net_write(NetModem& m, const std::uint8_t* buf, std::size_t len);
// Encoded output taken but not yet handed to the connection.
std::size_t net_staged(const NetModem& m);
// Blocks for at most `ms` until the modem has something to do: input, room for output (when
// `output` waits), a dial's progress or the end of a guard time.
void net_wait(NetModem& m, bool output, unsigned ms);
// Carrier: a call is up.
bool net_carrier(NetModem& m);
// Dropping DTR hangs up.
void net_set_dtr(NetModem& m, bool on);
// A break on a telnet call is the telnet break command.
void net_set_break(NetModem& m, bool on);
// True once after the far end has ended a call.
bool net_take_dropped(NetModem& m);
// Hangs up and forgets the call.
void net_close(NetModem& m);

// Numbers and the phone book
// "host:port" or "[address]:port" into `t` (telnet); false when the text has another form.
bool net_parse_address(const std::string& text, NetTarget& t);
// Looks a number up in the phone book at `path`; false when no line names it (or there is no
// book). Each malformed line is reported through the notice hook with its line number.
bool net_book_lookup(const std::string& path, const std::string& number, NetTarget& t);

// Notices
// Why a dial gave NO DIALTONE, a malformed phone-book line: texts for the user, handed to the
// program's hook (none is set by default).
using NetNoticeFn = void (*)(const std::string& text);
void net_set_notice_hook(NetNoticeFn fn);
