// The line driver stand-in with nothing chosen plays the kernel's own
// speed rules: two pseudo-terminals, one behind the stand-in, read back
// the same speeds after the same requests.
#include "serial_sim.h"

#include "kernel_termios.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A pseudo-terminal pair; -1 marks an end that has not been opened. Nothing closes the descriptors
// on destruction, so the test closes them itself.
struct Terminal {
    int master = -1;
    int slave = -1;
};

bool openTerminal(Terminal *terminal)
{
    terminal->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave can be opened only after grantpt and unlockpt have succeeded on the master.
    if (terminal->master < 0 || grantpt(terminal->master) != 0 || unlockpt(terminal->master) != 0)
        return false;
    terminal->slave = open(ptsname(terminal->master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return terminal->slave >= 0;
}

// A request, made alike on both terminals.
struct Step {
    const char *what;
    std::function<int(int fd)> request;
};

// Changes only the speed bits of the current settings. The output code sits in CBAUD and the input
// code in CIBAUD, INPUT_SHIFT bits higher; an input code of 0 makes input follow output. The two
// speed numbers count only where the matching code is BOTHER_CODE.
int setSpeeds(int fd, tcflag_t codes, speed_t input, speed_t output)
{
    termios2 line{};
    if (ioctl(fd, TCGETS2, &line) != 0)
        return -1;
    line.c_cflag = (line.c_cflag & ~(CBAUD | CIBAUD)) | codes;
    line.c_ispeed = input;
    line.c_ospeed = output;
    return ioctl(fd, TCSETS2, &line);
}

int setCode(int fd, speed_t code)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return -1;
    cfsetispeed(&settings, code);
    cfsetospeed(&settings, code);
    return tcsetattr(fd, TCSANOW, &settings);
}

TEST(LineDriverSim, SpeedsFollowTheKernelsRules)
{
    Terminal plain, driven;
    ASSERT_TRUE(openTerminal(&plain));
    ASSERT_TRUE(openTerminal(&driven));
    termios2 probe{};
    if (ioctl(plain.slave, TCGETS2, &probe) != 0)
        GTEST_SKIP() << "no TCGETS2 here (qemu-user lacks it): the kernel's rules cannot be read";
    // With all fields zero the driver chooses nothing, which is the case compared with the plain
    // terminal.
    const serialsim_driver keepsAll{};
    serialsim_driver_attach(driven.slave, &keepsAll);

    // The order matters, as each step starts from the settings the one before left. The third, for
    // example, sends speed numbers of 0 with B57600, so the code must replace the 19200 set before
    // it.
    const Step steps[] = {
        {"another speed both ways", [](int fd) { return setSpeeds(fd, BOTHER_CODE | BOTHER_CODE << INPUT_SHIFT, 31250, 31250); }},
        {"a code through tcsetattr", [](int fd) { return setCode(fd, B19200); }},
        {"a code, input following", [](int fd) { return setSpeeds(fd, B57600, 0, 0); }},
        {"input and output apart", [](int fd) { return setSpeeds(fd, BOTHER_CODE | B1200 << INPUT_SHIFT, 0, 74880); }},
        {"a code through tcsetattr", [](int fd) { return setCode(fd, B9600); }},
        {"another speed, input following", [](int fd) { return setSpeeds(fd, BOTHER_CODE, 0, 250000); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_EQ(step.request(plain.slave), 0);
        ASSERT_EQ(step.request(driven.slave), 0);
        termios2 kernel{}, standIn{};
        ASSERT_EQ(ioctl(plain.slave, TCGETS2, &kernel), 0);
        ASSERT_EQ(ioctl(driven.slave, TCGETS2, &standIn), 0);
        EXPECT_EQ(standIn.c_ispeed, kernel.c_ispeed);
        EXPECT_EQ(standIn.c_ospeed, kernel.c_ospeed);
        EXPECT_EQ(standIn.c_cflag & CBAUD, kernel.c_cflag & CBAUD);
        termios library{};
        // The library's view of the driven terminal must carry the same speed code that the kernel
        // reports for the plain one.
        ASSERT_EQ(tcgetattr(driven.slave, &library), 0);
        EXPECT_EQ(cfgetospeed(&library), kernel.c_cflag & CBAUD);
    }

    // A descriptor that is no longer a terminal fails as it would without.
    const int file = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(file, 0);
    ASSERT_EQ(dup2(file, driven.slave), driven.slave);
    close(file);
    termios library{};
    errno = 0;
    EXPECT_EQ(tcgetattr(driven.slave, &library), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(setCode(driven.slave, B9600), -1);

    serialsim_driver_detach(driven.slave);
    for (Terminal *terminal : {&plain, &driven}) {
        close(terminal->slave);
        close(terminal->master);
    }
}

} // namespace
