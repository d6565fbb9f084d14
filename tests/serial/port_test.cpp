// The tick timer's deadlines across the wrap, and the port layer on a real pty: rings, line texts,
// purges, the carrier of a pty and settings changed from its other side.
#include "serial/port.h"
#include "serial/ticks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <unistd.h>

namespace {

TEST(Ticks, InstallAndRemoveOnlyOnce)
{
    tick_reset();
    EXPECT_EQ(tick_hook_remove(), -1);
    EXPECT_EQ(tick_hook_install(), 0);
    EXPECT_LT(tick_count(), 5u) << "installing zeroes the counter";
    EXPECT_EQ(tick_hook_install(), -1);
    EXPECT_EQ(tick_hook_remove(), 0);
    EXPECT_EQ(tick_hook_remove(), -1);
}

TEST(Ticks, DeadlinesSurviveTheWrap)
{
    struct Case {
        std::uint32_t counter, deadline;
        bool passed;
    } cases[] = {
        {100, 99, true},
        {100, 100, true},
        {100, 101, false},
        {0x7FFFFFFF, 0x80000000, false},   // both sides of bit 31, the deadline just ahead
        {0x80000000, 0x7FFFFFF0, true},    // the counter just crossed bit 31
        {0x80000005, 0x3FFF0000, false},   // deadline bit 31 clear, upper half below 0x4000
        {0x80000005, 0x40000000, true},    // ... at 0x4000
        {0x00000005, 0xFFFFFFF0, true},    // the counter wrapped past a deadline near the top
        {0x40000000, 0xFFFFFFF0, true},    // counter's upper half 0x4000
        {0x40010000, 0xFFFFFFF0, false},   // ... above 0x4000
        {0xFFFFFFF0, 0x00000005, false},   // a deadline set across the wrap is still ahead
        {0xFFFFFFF0, 0xFFFFFFF0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(deadline_reached(c.counter, c.deadline), c.passed) << std::hex << c.counter << " " << c.deadline;
}

TEST(Ticks, ADelayAcrossTheWrapEnds)
{
    tick_reset(0xFFFFFFFC);
    std::uint32_t d;
    deadline_set(d, 8);
    EXPECT_LT(d, 8u);
    EXPECT_FALSE(deadline_passed(d));
    delay_ticks(8);
    EXPECT_TRUE(deadline_passed(d));
    EXPECT_LT(tick_count(), 100u);
    tick_reset();
}

class Port : public ::testing::Test {
protected:
    int master = -1;
    std::string slave_name;
    SerialPort port;

    void SetUp() override
    {
        int slave;
        char name[256];
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        slave_name = name;
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        ASSERT_EQ(port_open_device(port, slave_name, "115200N81"), PORT_OK);
    }
    void TearDown() override
    {
        port_close(port);
        if (master >= 0)
            ::close(master);
    }
    std::string from_port()
    {
        std::string out;
        char buf[8192];
        for (pollfd p{master, POLLIN, 0}; ::poll(&p, 1, 100) > 0;) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    std::size_t wait_rx(std::size_t want)
    {
        for (int i = 0; i < 200 && port_rx_count(port) < want; ++i)
            port_wait(port, 10);
        return port_rx_count(port);
    }
};

TEST(PortDevice, NumbersNameTheirDevices)
{
    ::unsetenv("MVPOLL_COM2");
    EXPECT_EQ(port_device_name(1), "/dev/ttyS0");
    EXPECT_EQ(port_device_name(4), "/dev/ttyS3");
    ::setenv("MVPOLL_COM2", "/dev/pts/77", 1);
    EXPECT_EQ(port_device_name(2), "/dev/pts/77");
    ::unsetenv("MVPOLL_COM2");
    EXPECT_EQ(port_device_name(0), "");
    EXPECT_EQ(port_device_name(5), "");
    SerialPort p;
    EXPECT_EQ(port_open(p, 5, "2400N81"), PORT_ERR_NUMBER);
    EXPECT_EQ(port_open_device(p, "/nonexistent/tty", "2400N81"), PORT_ERR_DEVICE);
    EXPECT_EQ(port_open_device(p, "/dev/null", "2400N81"), PORT_ERR_DEVICE) << "not a terminal";
}

TEST_F(Port, LineTextsTheDriverCannotSetAreRefused)
{
    for (const char* bad : {"12345N81", "115200X81", "115200N91", "115200N8", "N81", "1152000N81"})
        EXPECT_EQ(port_set_line(port, bad), PORT_ERR_LINE) << bad;
    EXPECT_STREQ(port.line, "115200N81");
    EXPECT_EQ(port_set_line(port, "2400N81"), PORT_OK);
    EXPECT_STREQ(port.line, "2400N81");
}

TEST_F(Port, BytesTravelBothWaysAndSurviveALineChange)
{
    EXPECT_EQ(port_write(port, "ATZ\r", 4), static_cast<int>(PORT_RING_LEN - 4));
    EXPECT_EQ(port_put_byte(port, 'x'), static_cast<int>(PORT_RING_LEN - 5));
    EXPECT_EQ(port.tx.count, 5u) << "small writes wait in the ring";
    EXPECT_EQ(port_tx_pending(port), 5u) << "a look at the counts leaves them queued";
    (void)port_rx_count(port);
    EXPECT_EQ(port.tx.count, 5u);
    port_wait(port, 0);
    EXPECT_EQ(port.tx.count, 0u) << "a wait hands them to the driver";
    EXPECT_EQ(from_port(), "ATZ\rx");

    ASSERT_EQ(::write(master, "OK\r\n", 4), 4);
    ASSERT_EQ(wait_rx(4), 4u);
    // A line change does not throw away what the other side has sent.
    ASSERT_EQ(::write(master, "CONNECT", 7), 7);
    ASSERT_EQ(wait_rx(11), 11u);
    ASSERT_EQ(port_set_line(port, "9600N81"), PORT_OK);
    EXPECT_EQ(port_get_byte(port), 'O');
    char buf[32];
    EXPECT_EQ(port_read(port, buf, sizeof buf), 10u);
    EXPECT_EQ(std::string(buf, 10), "K\r\nCONNECT");
    EXPECT_EQ(port_get_byte(port), -1);
}

TEST_F(Port, AFullRingRefusesAWholeWriteAndPurgesEmptyIt)
{
    // Nobody reads the master: the driver fills, then the ring.
    std::string block(1000, 'b');
    int room = 0;
    std::size_t before = 0;
    for (int writes = 0; writes < 10000; ++writes) {
        before = port.tx.count;
        if ((room = port_write(port, block.data(), block.size())) < 0)
            break;
    }
    EXPECT_EQ(room, -1);
    EXPECT_GT(before, PORT_RING_LEN - block.size());
    EXPECT_LE(port.tx.count, before) << "nothing of a refused write is queued";
    std::string too_big(PORT_RING_LEN + 1, 'x');
    EXPECT_EQ(port_write(port, too_big.data(), too_big.size()), -1);
    port_purge_tx(port);
    EXPECT_EQ(port.tx.count, 0u);

    std::string in(3000, 'i');
    ASSERT_EQ(::write(master, in.data(), in.size()), static_cast<ssize_t>(in.size()));
    ASSERT_EQ(wait_rx(in.size()), in.size());
    port_purge_rx(port);
    EXPECT_EQ(port_rx_count(port), 0u);
}

TEST_F(Port, APtyHasCarrierUntilTheOtherSideHangsUp)
{
    EXPECT_TRUE(port_carrier(port));
    EXPECT_TRUE(port_cts(port));
    ::close(master);
    master = -1;
    EXPECT_FALSE(port_carrier(port));
    EXPECT_EQ(port_write(port, "x", 1), static_cast<int>(PORT_RING_LEN - 1));
    EXPECT_EQ(port_tx_pending(port), 0u) << "output to a hung-up line is dropped, not kept waiting";
}

// An XOFF from the other side holds the output until an XON comes or the port releases the hold
// itself; XON and XOFF never reach the program while output flow control is on, and pass as data
// when it is off.
TEST_F(Port, AnXoffHoldsTheOutputUntilXonOrResume)
{
    port_set_xon_xoff(port, PORT_FLOW_XON_OUT);
    EXPECT_FALSE(port_tx_held(port));
    ASSERT_EQ(::write(master, "a\x13" "b", 3), 3);
    ASSERT_EQ(wait_rx(2), 2u);
    EXPECT_TRUE(port_tx_held(port));
    char buf[8];
    ASSERT_EQ(port_read(port, buf, sizeof buf), 2u);
    EXPECT_EQ(std::string(buf, 2), "ab");
    (void)port_write(port, "held", 4);
    for (int i = 0; i < 20; ++i)
        port_wait(port, 5);
    EXPECT_EQ(port_tx_pending(port), 4u);
    EXPECT_EQ(from_port(), "");

    // An XON lets it go, and what was queued goes out at the next port operation.
    ASSERT_EQ(::write(master, "\x11", 1), 1);
    for (int i = 0; i < 100 && port_tx_held(port); ++i)
        port_wait(port, 10);
    EXPECT_FALSE(port_tx_held(port));
    EXPECT_EQ(port_tx_pending(port), 0u);
    EXPECT_EQ(from_port(), "held");
    EXPECT_EQ(port_rx_count(port), 0u);

    // Released by the port, with no XON from the other side.
    ASSERT_EQ(::write(master, "\x13", 1), 1);
    for (int i = 0; i < 100 && !port_tx_held(port); ++i)
        port_wait(port, 10);
    ASSERT_TRUE(port_tx_held(port));
    (void)port_write(port, "again", 5);
    EXPECT_EQ(port_tx_pending(port), 5u);
    port_resume_tx(port);
    EXPECT_FALSE(port_tx_held(port));
    EXPECT_EQ(port_tx_pending(port), 0u);
    EXPECT_EQ(from_port(), "again");
    EXPECT_EQ(port_flow_mode(port), PORT_FLOW_XON_OUT);

    // Without output flow control XON and XOFF are data like any other byte.
    port_set_xon_xoff(port, 0);
    ASSERT_EQ(::write(master, "\x13\x11", 2), 2);
    ASSERT_EQ(wait_rx(2), 2u);
    EXPECT_FALSE(port_tx_held(port));
    EXPECT_EQ(port_get_byte(port), 0x13);
    EXPECT_EQ(port_get_byte(port), 0x11);
}

// The program on the master side shares the slave's settings: what it changes there (IXON, ICRNL,
// canonical input) is put back, and CR and XOFF then reach the port as they were sent.
TEST_F(Port, SettingsChangedFromTheMasterSideArePutBack)
{
    port_set_xon_xoff(port, PORT_FLOW_XON_OUT);
    ASSERT_EQ(port_set_line(port, "38400N81"), PORT_OK);
    EXPECT_FALSE(port_keep_settings(port)) << "its own changes are its settings";
    termios t;
    ASSERT_EQ(::tcgetattr(master, &t), 0);
    t.c_iflag |= IXON | ICRNL | BRKINT;
    t.c_lflag |= ICANON | ISIG;
    cfsetspeed(&t, B9600);
    ASSERT_EQ(::tcsetattr(master, TCSANOW, &t), 0);
    EXPECT_TRUE(port_keep_settings(port));
    EXPECT_FALSE(port_keep_settings(port));

    termios now;
    ASSERT_EQ(::tcgetattr(master, &now), 0);
    EXPECT_EQ(now.c_iflag & (IXON | ICRNL | BRKINT), 0u);
    EXPECT_EQ(now.c_lflag & (ICANON | ISIG), 0u);
    EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B38400));
    ASSERT_EQ(::write(master, "a\r\x13", 3), 3);
    ASSERT_EQ(wait_rx(2), 2u);
    EXPECT_TRUE(port_tx_held(port)) << "the XOFF came to the port, not to the driver";
    char buf[8];
    ASSERT_EQ(port_read(port, buf, sizeof buf), 2u);
    EXPECT_EQ(std::string(buf, 2), "a\r");
}

} // namespace
