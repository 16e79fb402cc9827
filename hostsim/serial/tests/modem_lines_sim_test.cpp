// The modem-line stand-in as a program sees it through ioctl.
#include "serial_sim.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int LOOP = 0x8000; // TIOCM_LOOP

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
    EXPECT_EQ(serialsim_modem_writes(fds[0]), 2);

    serialsim_modem_detach(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
