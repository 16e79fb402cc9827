// The modem-line stand-in for another program: the shared library
// hostsim_serial_preload, loaded into a program with LD_PRELOAD, gives the
// device node that SERIALSIM_PORT names modem lines and breaks as
// modem_lines.cpp serves them, and appends what happens on them to the
// file SERIALSIM_RECORD (serialsim_modem_record). So a test can play the
// board on a pseudo-terminal's far side and still see the breaks and the
// DTR and RTS levels that the program sends, which a pseudo-terminal does
// not pass on.
//
//   SERIALSIM_PORT    the device node (a path that leads to it will do)
//   SERIALSIM_LINES   TIOCM_ bits the port starts with, in decimal; the
//                     inputs among them (CTS, DSR, CD, RI) stay as given
//   SERIALSIM_RECORD  the file the events are appended to
//   SERIALSIM_UART_CLOCK  when set: the port is a 16550A whose clock over
//                     16 is this many bit/s, told through TIOCGSERIAL by
//                     the line driver stand-in (line_driver.cpp), which
//                     reports every speed as asked
//
// Every descriptor opened on the node is attached when it is opened and
// detached when it is closed.
#include "serial_sim.h"

#include "real_call.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <unistd.h>

namespace {

using OpenFunction = int (*)(const char *, int, ...);
using CloseFunction = int (*)(int);
OpenFunction realOpen = nullptr;
OpenFunction realOpen64 = nullptr;
CloseFunction realClose = nullptr;

int recordFd = -1;

// Whether `path` leads to the node that SERIALSIM_PORT names.
bool isThePort(const char *path)
{
    const char *port = std::getenv("SERIALSIM_PORT");
    char wanted[PATH_MAX];
    char opened[PATH_MAX];
    return port != nullptr && path != nullptr && realpath(port, wanted) != nullptr &&
           realpath(path, opened) != nullptr && std::strcmp(wanted, opened) == 0;
}

int attachOpened(const char *path, int fd)
{
    if (fd < 0 || !isThePort(path))
        return fd;
    const char *lines = std::getenv("SERIALSIM_LINES");
    serialsim_modem_attach(fd, lines != nullptr ? std::atoi(lines) : 0);
    const char *record = std::getenv("SERIALSIM_RECORD");
    if (recordFd < 0 && record != nullptr)
        recordFd = realCall(realOpen, "open")(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    serialsim_modem_record(fd, recordFd);
    const char *clock = std::getenv("SERIALSIM_UART_CLOCK");
    if (clock != nullptr) {
        serialsim_driver driver{};
        driver.uart_type = PORT_16550A;
        driver.baud_base = std::atol(clock);
        serialsim_driver_attach(fd, &driver);
    }
    return fd;
}

// open and open64: the C library's call, then the port attached.
int openAndAttach(OpenFunction &real, const char *name, const char *path, int flags, va_list arguments)
{
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
    return attachOpened(path, realCall(real, name)(path, flags, mode));
}

} // namespace

extern "C" int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    int fd = openAndAttach(realOpen, "open", path, flags, arguments);
    va_end(arguments);
    return fd;
}

extern "C" int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    int fd = openAndAttach(realOpen64, "open64", path, flags, arguments);
    va_end(arguments);
    return fd;
}

extern "C" int close(int fd)
{
    serialsim_modem_detach(fd);
    serialsim_driver_detach(fd);
    return realCall(realClose, "close")(fd);
}
