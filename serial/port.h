// The serial port: one open line to the modem (a serial device, a USB modem, a pty or the
// network modem), its 4096-byte receive and transmit rings, line settings, flow control and modem
// lines.
#pragma once

#include "serial/netmodem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <termios.h>

constexpr std::size_t PORT_RING_LEN = 4096;
// The line text: the rate, parity, data bits and stop bits ("%ldN81"), at most 9 characters.
constexpr std::size_t PORT_LINE_MAX = 9;

// Results of port_open and port_set_line
constexpr int PORT_OK = 0;
constexpr int PORT_ERR_NUMBER = 1; // no such port number
constexpr int PORT_ERR_DEVICE = 2; // the device cannot be opened or is not a terminal
constexpr int PORT_ERR_LINE = 3;   // a line text the device cannot take

// Flow-control bits of port_flow_mode and port_set_xon_xoff
constexpr unsigned PORT_FLOW_XON_OUT = 0x01; // output obeys XON/XOFF from the other side
constexpr unsigned PORT_FLOW_XON_IN = 0x02;  // input is throttled with XON/XOFF
constexpr unsigned PORT_FLOW_XON = PORT_FLOW_XON_OUT | PORT_FLOW_XON_IN;
constexpr unsigned PORT_FLOW_CTS = 0x10; // output gated by CTS, RTS raised while input has room

// A byte ring; the interrupt handler's buffers, serviced here on every port operation.
struct PortRing {
    std::uint8_t data[PORT_RING_LEN];
    std::size_t head = 0;  // index of the oldest byte
    std::size_t count = 0; // bytes held
};

// The one open port of a run.
struct SerialPort {
    int fd = -1;
    char line[PORT_LINE_MAX + 1] = {};
    PortRing rx, tx;
    bool modemLines = false; // the device reports DCD and CTS; a pty does not
    bool hungUp = false;     // the other side of a pty closed
    bool txHeld = false;     // an XOFF from the other side holds the output
    unsigned flowMode = 0;
    std::string device;
    termios saved{};    // the device's settings before the open, put back at the close
    termios settings{}; // the port's own settings, as the driver reports them
    std::unique_ptr<NetModem> net; // the network modem in place of a device (fd stays -1)
};

// Devices
// The device of port 1..4: $MVPOLL_COM<n> when set, else /dev/ttyS<n-1>; empty for other numbers.
// The device "tcp" is the network modem.
std::string port_device_name(int number);
// The phone book of a network modem (no effect on a device).
void port_set_phone_book(SerialPort& port, const std::string& path);

// Open and close
// Opens port `number` with a line text; PORT_OK or one of the PORT_ERR codes.
[[nodiscard]] int port_open(SerialPort& port, int number, const char* line);
// Opens a device by path, or the network modem for NET_DEVICE; what port_open does after finding
// the device.
[[nodiscard]] int port_open_device(SerialPort& port, const std::string& device, const char* line);
// Sends what is queued (for up to two seconds), restores the device's settings and closes it.
void port_close(SerialPort& port);
// Whether the port is open, a device or the network modem (no port is, with port number 0).
inline bool port_is_open(const SerialPort& port) { return port.fd >= 0 || port.net != nullptr; }

// Line settings
// Applies a line text such as "115200N81" at once (no flush); it becomes the current text.
[[nodiscard]] int port_set_line(SerialPort& port, const char* line);
// RTS/CTS flow control on (mode with PORT_FLOW_CTS) or off.
void port_set_hw_flow(SerialPort& port, unsigned mode);
// XON/XOFF flow control: PORT_FLOW_XON_OUT and PORT_FLOW_XON_IN bits. Switching output flow
// control off releases a hold.
void port_set_xon_xoff(SerialPort& port, unsigned mode);
unsigned port_flow_mode(const SerialPort& port);
// Puts the port's own settings back when something else has changed them; true when it had to.
// The program on the master side of a pty shares the slave's settings: its tcsetattr changes ours.
// A ZMODEM program there that sets its own modes once a session starts turns on IXON and BRKINT
// on our side; with IXON the driver swallows XON and XOFF and holds the output itself, with ICRNL
// it turns every CR into LF, and out of raw mode it handles every input byte one at a time.
bool port_keep_settings(SerialPort& port);

// Output
// Queue output: -1 when it does not fit (nothing queued), else the room left in the ring.
int port_put_byte(SerialPort& port, std::uint8_t byte);
int port_write(SerialPort& port, const void* buf, std::size_t len);
// Bytes queued and not yet sent: the ring plus what the driver still holds. Output stays queued.
std::size_t port_tx_pending(SerialPort& port);
void port_purge_tx(SerialPort& port);

// Input
// Bytes waiting, after a look at the driver; output stays queued.
std::size_t port_rx_count(SerialPort& port);
// One waiting byte; call only when port_rx_count is not 0 (-1 otherwise).
int port_get_byte(SerialPort& port);
// Copies up to `max` waiting bytes; returns how many.
std::size_t port_read(SerialPort& port, void* buf, std::size_t max);
void port_purge_rx(SerialPort& port);

// Waiting
// Hands queued output to the driver, then blocks for at most `ms` milliseconds until input
// arrives or queued output can move; returns at once when input waits or output moved: what a
// polling loop does between two looks at the port instead of spinning.
void port_wait(SerialPort& port, unsigned ms);

// Modem lines and the transmitter
void port_set_dtr(SerialPort& port, bool on);
void port_set_break(SerialPort& port, bool on);
// Carrier: DCD where the device has modem lines; on a pty, while the other side is open.
bool port_carrier(SerialPort& port);
bool port_cts(SerialPort& port);
// Whether the transmitter is held by an XOFF from the other side (output flow control on): it is
// until an XON comes or port_resume_tx releases it.
bool port_tx_held(SerialPort& port);
// Releases an XOFF hold.
void port_resume_tx(SerialPort& port);
// Restarts a stalled transmitter: releases any hold and pushes the ring to the driver again.
void port_restart(SerialPort& port);
