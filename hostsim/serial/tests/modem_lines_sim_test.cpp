// The modem-line stand-in as a program sees it through ioctl.
#include "serial_sim.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int LOOP = 0x8000; // TIOCM_LOOP

// Starts from -1, all bits set, so that a failed request does not pass for a port with its lines
// low.
int lines_of(int fd)
{
    int bits = -1;
    EXPECT_EQ(ioctl(fd, TIOCMGET, &bits), 0);
    return bits;
}

TEST(ModemLinesSim, SetDrivesTheOutputsAndLeavesTheInputs)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int inputs = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;
    serialsim_modem_attach(fds[0], inputs | TIOCM_RTS);

    // Written without the inputs: they stay; RTS drops, DTR rises.
    int bits = TIOCM_DTR;
    ASSERT_EQ(ioctl(fds[0], TIOCMSET, &bits), 0);
    EXPECT_EQ(lines_of(fds[0]), inputs | TIOCM_DTR);

    // Written with an input that is low: it stays low.
    bits = TIOCM_RNG | TIOCM_RTS | LOOP;
    ASSERT_EQ(ioctl(fds[0], TIOCMSET, &bits), 0);
    EXPECT_EQ(lines_of(fds[0]), inputs | TIOCM_RTS | LOOP);
    // The two TIOCMSET requests count as writes; attaching and reading the lines do not.
    EXPECT_EQ(serialsim_modem_writes(fds[0]), 2);

    serialsim_modem_detach(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

TEST(ModemLinesSim, RecordsBreaksAndOutputLevels)
{
    // The first pipe plays the port; the second collects the event text that the test reads back.
    int port[2];
    int record[2];
    ASSERT_EQ(pipe(port), 0);
    ASSERT_EQ(pipe(record), 0);
    serialsim_modem_attach(port[0], TIOCM_CTS);
    serialsim_modem_record(port[0], record[1]);

    int bits = TIOCM_DTR | TIOCM_RTS;
    ASSERT_EQ(ioctl(port[0], TIOCMSET, &bits), 0);
    ASSERT_EQ(ioctl(port[0], TIOCSBRK), 0);
    // Holds the break for at least 30 ms. The sleep may run longer, so the recorded length is
    // checked only against a lower bound.
    usleep(30000);
    ASSERT_EQ(ioctl(port[0], TIOCCBRK), 0);
    // Neither DTR nor RTS is in this value, so both drop and the record shows "-" for the outputs.
    bits = TIOCM_CTS;
    ASSERT_EQ(ioctl(port[0], TIOCMSET, &bits), 0);

    char text[256] = {};
    // Reading one byte less than the zeroed buffer holds keeps the text terminated for sscanf.
    ASSERT_GT(read(record[0], text, sizeof text - 1), 0);
    long long first = 0;
    long long second = 0;
    long long third = 0;
    int length = 0;
    ASSERT_EQ(std::sscanf(text, "%lld lines DTR RTS\n%lld break %d\n%lld lines -\n", &first, &second, &length, &third), 4)
        << text;
    EXPECT_GE(length, 30);
    EXPECT_LE(first, second);
    EXPECT_LE(second, third);

    serialsim_modem_detach(port[0]);
    for (int fd : {port[0], port[1], record[0], record[1]})
        close(fd);
}

} // namespace
