// The serial port layer of the poller.
// Platform layer for MVPoll and the transfer module. It stands in for an interrupt-driven serial
// kit: the device is non-blocking and raw, and the 4096-byte rings are serviced (read from and
// written to the driver) whenever a port operation runs, the work an interrupt handler would do.
// Output is batched: port_write hands the ring to the driver only when it is half full or full,
// and a read, a wait or a close hands over the rest. A look at the counts (port_rx_count,
// port_tx_pending) leaves it queued, so a sender that looks at the line after every block still
// writes in large pieces: every write wakes the other side. Line settings change with TCSANOW,
// never with a flush, so bytes the other side has already sent survive a change. XON/XOFF from
// the other side is handled here, as the kit's handler did, not by the driver: with output flow
// control on, XON and XOFF are taken out of the input as it arrives and hold or release the
// output, so a hold can be seen, timed and lifted, on a pty as on a serial device. The port keeps
// the settings it made and puts them back when something else changes them. It knows nothing of
// modems or protocols; the network modem (netmodem.cpp) stands where a device would, behind the
// same rings.
#include "serial/port.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Output waiting in the ring from which port_write hands it to the driver.
constexpr std::size_t TX_PUSH_LEN = PORT_RING_LEN / 2;
// Input left in the receive ring that is moved to its start before the driver is read.
constexpr std::size_t RX_GATHER_LEN = 256;
// Output flow control from the other side.
constexpr std::uint8_t XON_BYTE = 0x11;
constexpr std::uint8_t XOFF_BYTE = 0x13;
// A purge on the network modem drops at most this many ringfuls of what has arrived.
constexpr int NET_PURGE_RINGS = 64;

struct RateCode {
    long rate;
    speed_t code;
};
constexpr RateCode RATES[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Parses "<rate><parity><bits><stop>" into termios settings; false when any part is not one the
// driver can set.
bool line_to_termios(const char* line, termios& t)
{
    if (std::strlen(line) > PORT_LINE_MAX)
        return false;
    char* end = nullptr;
    long rate = std::strtol(line, &end, 10);
    if (end == line || std::strlen(end) != 3)
        return false;
    const RateCode* rc = std::find_if(std::begin(RATES), std::end(RATES), [&](const RateCode& r) { return r.rate == rate; });
    if (rc == std::end(RATES))
        return false;
    char parity = end[0], bits = end[1], stop = end[2];
    if ((parity != 'N' && parity != 'E' && parity != 'O') || (bits != '7' && bits != '8') || (stop != '1' && stop != '2'))
        return false;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= bits == '7' ? CS7 : CS8;
    if (parity != 'N')
        t.c_cflag |= PARENB | (parity == 'O' ? PARODD : 0);
    if (stop == '2')
        t.c_cflag |= CSTOPB;
    cfsetispeed(&t, rc->code);
    cfsetospeed(&t, rc->code);
    return true;
}

// Bytes of a ring in at most two contiguous spans.
std::size_t ring_free_span(const PortRing& r, std::uint8_t*& at)
{
    std::size_t tail = (r.head + r.count) % PORT_RING_LEN;
    at = const_cast<std::uint8_t*>(r.data) + tail;
    std::size_t room = PORT_RING_LEN - r.count;
    return std::min(room, PORT_RING_LEN - tail);
}

void ring_put(PortRing& r, const std::uint8_t* src, std::size_t len)
{
    while (len > 0) {
        std::uint8_t* at;
        std::size_t n = std::min(len, ring_free_span(r, at));
        std::memcpy(at, src, n);
        r.count += n;
        src += n;
        len -= n;
    }
}

std::size_t ring_take(PortRing& r, std::uint8_t* dst, std::size_t max)
{
    std::size_t done = 0;
    while (done < max && r.count > 0) {
        std::size_t n = std::min({max - done, r.count, PORT_RING_LEN - r.head});
        std::memcpy(dst + done, r.data + r.head, n);
        r.head = (r.head + n) % PORT_RING_LEN;
        r.count -= n;
        done += n;
    }
    if (r.count == 0)
        r.head = 0;
    return done;
}

void note_hangup(SerialPort& port, int err)
{
    if (err == EIO || err == ENXIO || err == EPIPE)
        port.hungUp = true;
}

// The device, or the network modem in its place.
bool device_open(const SerialPort& port) { return (port.fd >= 0 || port.net) && !port.hungUp; }

ssize_t device_read(SerialPort& port, std::uint8_t* at, std::size_t len)
{
    return port.net ? net_read(*port.net, at, len) : ::read(port.fd, at, len);
}

ssize_t device_write(SerialPort& port, const std::uint8_t* at, std::size_t len)
{
    return port.net ? net_write(*port.net, at, len) : ::write(port.fd, at, len);
}

// Takes XON and XOFF out of `len` bytes just read, the last one deciding whether the output is
// held; returns how many bytes are left.
std::size_t take_flow_bytes(SerialPort& port, std::uint8_t* at, std::size_t len)
{
    auto* xon = static_cast<std::uint8_t*>(std::memchr(at, XON_BYTE, len));
    auto* xoff = static_cast<std::uint8_t*>(std::memchr(at, XOFF_BYTE, len));
    if (!xon && !xoff)
        return len;
    std::uint8_t* to = xon && xoff ? std::min(xon, xoff) : xon ? xon : xoff;
    for (const std::uint8_t* from = to; from < at + len; ++from) {
        if (*from == XON_BYTE || *from == XOFF_BYTE)
            port.txHeld = *from == XOFF_BYTE;
        else
            *to++ = *from;
    }
    return static_cast<std::size_t>(to - at);
}

// Moves waiting input into the receive ring. A few bytes left over are first moved to the ring's
// start, so that the driver is read in spans as long as the room allows, not in the pieces a
// wrapped tail leaves.
void service_rx(SerialPort& port)
{
    if (port.rx.head != 0 && port.rx.count <= RX_GATHER_LEN) {
        std::uint8_t left[RX_GATHER_LEN];
        std::size_t n = ring_take(port.rx, left, port.rx.count);
        std::memcpy(port.rx.data, left, n);
        port.rx.head = 0;
        port.rx.count = n;
    }
    while (device_open(port) && port.rx.count < PORT_RING_LEN) {
        std::uint8_t* at;
        std::size_t span = ring_free_span(port.rx, at);
        ssize_t n = device_read(port, at, span);
        if (n > 0) {
            std::size_t got = static_cast<std::size_t>(n);
            port.rx.count += port.flowMode & PORT_FLOW_XON_OUT ? take_flow_bytes(port, at, got) : got;
            if (got < span)
                break;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && !port.net)
                note_hangup(port, errno);
            break;
        }
    }
}

// Hands queued output to the driver as far as it takes it and no XOFF holds it.
void push_tx(SerialPort& port)
{
    if (port.hungUp || (port.net && net_take_dropped(*port.net))) {
        port.tx.count = 0;
        port.tx.head = 0;
        if (port.hungUp)
            return;
    }
    while (device_open(port) && port.tx.count > 0 && !port.txHeld) {
        std::size_t span = std::min(port.tx.count, PORT_RING_LEN - port.tx.head);
        ssize_t n = device_write(port, port.tx.data + port.tx.head, span);
        if (n > 0) {
            port.tx.head = (port.tx.head + static_cast<std::size_t>(n)) % PORT_RING_LEN;
            port.tx.count -= static_cast<std::size_t>(n);
            if (port.tx.count == 0)
                port.tx.head = 0;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && !port.net)
                note_hangup(port, errno);
            break;
        }
    }
}

// Output, after a look for an XOFF that has arrived.
void service_tx(SerialPort& port)
{
    if (port.tx.count > 0 && (port.flowMode & PORT_FLOW_XON_OUT))
        service_rx(port);
    push_tx(port);
}

void service(SerialPort& port)
{
    service_rx(port);
    push_tx(port);
}

// Sets `t` on the device; `kept` receives what the driver then reports, the settings to keep.
bool apply_settings(int fd, const termios& t, termios& kept)
{
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        return false;
    if (::tcgetattr(fd, &kept) != 0)
        kept = t;
    return true;
}

bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

void apply_flow(SerialPort& port)
{
    if (port.net)
        return; // TCP has flow control of its own; XON/XOFF from the far end is handled here
    termios t = port.settings;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    if (port.flowMode & PORT_FLOW_XON_IN)
        t.c_iflag |= IXOFF;
    if (port.flowMode & PORT_FLOW_CTS)
        t.c_cflag |= CRTSCTS;
    apply_settings(port.fd, t, port.settings);
}

int modem_bits(SerialPort& port)
{
    int bits = 0;
    if (!port.modemLines || ::ioctl(port.fd, TIOCMGET, &bits) != 0)
        return 0;
    return bits;
}

} // namespace

std::string port_device_name(int number)
{
    if (number < 1 || number > 4)
        return {};
    std::string var = "MVPOLL_COM" + std::to_string(number);
    if (const char* dev = std::getenv(var.c_str()); dev && *dev)
        return dev;
    return "/dev/ttyS" + std::to_string(number - 1);
}

int port_open(SerialPort& port, int number, const char* line)
{
    std::string device = port_device_name(number);
    if (device.empty())
        return PORT_ERR_NUMBER;
    return port_open_device(port, device, line);
}

namespace {

// The network modem: no device, a line text checked as a device's would be.
int open_net_modem(SerialPort& port, const char* line)
{
    termios t{};
    if (!line_to_termios(line, t))
        return PORT_ERR_LINE;
    port = SerialPort{};
    port.device = NET_DEVICE;
    port.net = std::make_unique<NetModem>();
    port.net->rate = std::strtol(line, nullptr, 10);
    std::strcpy(port.line, line);
    return PORT_OK;
}

} // namespace

int port_open_device(SerialPort& port, const std::string& device, const char* line)
{
    if (device == NET_DEVICE)
        return open_net_modem(port, line);
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return PORT_ERR_DEVICE;
    termios saved;
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return PORT_ERR_DEVICE;
    }
    termios t = saved;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    termios kept;
    if (!line_to_termios(line, t) || !apply_settings(fd, t, kept)) {
        ::close(fd);
        return PORT_ERR_LINE;
    }
    port = SerialPort{};
    port.fd = fd;
    port.saved = saved;
    port.settings = kept;
    port.device = device;
    std::strcpy(port.line, line);
    int bits;
    port.modemLines = ::ioctl(fd, TIOCMGET, &bits) == 0;
    return PORT_OK;
}

void port_close(SerialPort& port)
{
    if (port.net) {
        for (int i = 0; i < 200 && port.tx.count + net_staged(*port.net) > 0 && net_carrier(*port.net); ++i)
            port_wait(port, 10);
        net_close(*port.net);
        port.net.reset();
        return;
    }
    if (port.fd < 0)
        return;
    for (int i = 0; i < 200 && port.tx.count > 0 && !port.hungUp; ++i)
        port_wait(port, 10);
    ::tcsetattr(port.fd, TCSANOW, &port.saved);
    ::close(port.fd);
    port.fd = -1;
}

int port_set_line(SerialPort& port, const char* line)
{
    termios t = port.settings;
    if (port.net) {
        if (!line_to_termios(line, t))
            return PORT_ERR_LINE;
        port.net->rate = std::strtol(line, nullptr, 10);
    } else if (port.fd < 0 || !line_to_termios(line, t) || !apply_settings(port.fd, t, port.settings)) {
        return PORT_ERR_LINE;
    }
    std::strcpy(port.line, line);
    return PORT_OK;
}

void port_set_phone_book(SerialPort& port, const std::string& path)
{
    if (port.net)
        port.net->phoneBook = path;
}

void port_set_hw_flow(SerialPort& port, unsigned mode)
{
    port.flowMode = (port.flowMode & ~PORT_FLOW_CTS) | (mode & PORT_FLOW_CTS);
    apply_flow(port);
}

void port_set_xon_xoff(SerialPort& port, unsigned mode)
{
    port.flowMode = (port.flowMode & ~PORT_FLOW_XON) | (mode & PORT_FLOW_XON);
    if (!(port.flowMode & PORT_FLOW_XON_OUT))
        port.txHeld = false;
    apply_flow(port);
}

unsigned port_flow_mode(const SerialPort& port) { return port.flowMode; }

bool port_keep_settings(SerialPort& port)
{
    termios now;
    if (port.net || port.fd < 0 || port.hungUp || ::tcgetattr(port.fd, &now) != 0 || same_settings(now, port.settings))
        return false;
    ::tcsetattr(port.fd, TCSANOW, &port.settings);
    return true;
}

int port_put_byte(SerialPort& port, std::uint8_t byte) { return port_write(port, &byte, 1); }

int port_write(SerialPort& port, const void* buf, std::size_t len)
{
    if (PORT_RING_LEN - port.tx.count < len)
        service_tx(port);
    if (PORT_RING_LEN - port.tx.count < len)
        return -1;
    ring_put(port.tx, static_cast<const std::uint8_t*>(buf), len);
    if (port.tx.count >= TX_PUSH_LEN)
        service_tx(port);
    return static_cast<int>(PORT_RING_LEN - port.tx.count);
}

std::size_t port_tx_pending(SerialPort& port)
{
    if (port.net)
        return port.tx.count + net_staged(*port.net);
    if (port.hungUp)
        push_tx(port); // drops what can no longer go out
    // A pty hands its output over at once (and reports nothing queued).
    int queued = 0;
    if (port.hungUp || !port.modemLines || ::ioctl(port.fd, TIOCOUTQ, &queued) != 0 || queued < 0)
        queued = 0;
    return port.tx.count + static_cast<std::size_t>(queued);
}

void port_purge_tx(SerialPort& port)
{
    port.tx.count = 0;
    port.tx.head = 0;
    if (port.fd >= 0)
        ::tcflush(port.fd, TCOFLUSH);
}

std::size_t port_rx_count(SerialPort& port)
{
    service_rx(port);
    return port.rx.count;
}

int port_get_byte(SerialPort& port)
{
    std::uint8_t b;
    return port_read(port, &b, 1) == 1 ? b : -1;
}

std::size_t port_read(SerialPort& port, void* buf, std::size_t max)
{
    if (port.rx.count < max)
        service(port);
    else
        service_tx(port);
    return ring_take(port.rx, static_cast<std::uint8_t*>(buf), max);
}

void port_purge_rx(SerialPort& port)
{
    if (port.fd >= 0)
        ::tcflush(port.fd, TCIFLUSH);
    service_rx(port);
    port.rx.count = 0;
    port.rx.head = 0;
    // The network modem has no driver buffer to flush: what has arrived is read and dropped.
    for (int i = 1; port.net && i < NET_PURGE_RINGS; ++i) {
        service_rx(port);
        if (port.rx.count == 0)
            break;
        port.rx.count = 0;
        port.rx.head = 0;
    }
}

void port_wait(SerialPort& port, unsigned ms)
{
    // Output handed to the driver is progress enough: the caller looks again at once. Input is
    // not read before the poll, which reports input already waiting in the driver at once.
    std::size_t queued = port.tx.count;
    push_tx(port);
    if (port.rx.count > 0 || port.tx.count < queued)
        return;
    if (port.net) {
        net_wait(*port.net, port.tx.count > 0 && !port.txHeld, ms);
        service(port);
        return;
    }
    if (port.fd < 0 || port.hungUp) {
        ::poll(nullptr, 0, static_cast<int>(ms));
        return;
    }
    pollfd p{port.fd, static_cast<short>(POLLIN | (port.tx.count > 0 && !port.txHeld ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, static_cast<int>(ms)) > 0 && (p.revents & POLLHUP) && !port.modemLines) {
        service_rx(port);
        port.hungUp = true;
        return;
    }
    service(port);
}

void port_set_dtr(SerialPort& port, bool on)
{
    if (port.net)
        return net_set_dtr(*port.net, on);
    int bit = TIOCM_DTR;
    if (port.modemLines)
        ::ioctl(port.fd, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void port_set_break(SerialPort& port, bool on)
{
    if (port.net)
        net_set_break(*port.net, on);
    else if (port.fd >= 0)
        ::ioctl(port.fd, on ? TIOCSBRK : TIOCCBRK);
}

bool port_carrier(SerialPort& port)
{
    if (port.net) {
        service_rx(port);
        return net_carrier(*port.net);
    }
    if (port.fd < 0)
        return false;
    if (port.modemLines)
        return (modem_bits(port) & TIOCM_CAR) != 0;
    if (!port.hungUp) {
        pollfd p{port.fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) {
            service_rx(port);
            port.hungUp = true;
        }
    }
    return !port.hungUp;
}

bool port_cts(SerialPort& port) { return !port.modemLines || (modem_bits(port) & TIOCM_CTS) != 0; }

bool port_tx_held(SerialPort& port) { return port.txHeld; }

void port_resume_tx(SerialPort& port)
{
    port.txHeld = false;
    service_tx(port);
}

// Besides a hold of our own, the driver may have stopped its output (a tcflow from elsewhere).
void port_restart(SerialPort& port)
{
    if (port.fd >= 0)
        ::tcflow(port.fd, TCOON);
    port_resume_tx(port);
}
