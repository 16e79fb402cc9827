// Modem control lines and breaks for chosen descriptors, served through
// ioctl.
//
// As a serial driver does, TIOCMSET drives only the lines that the port
// puts out (DTR, RTS, OUT1, OUT2, LOOP); the lines it reads in (CTS, DSR,
// CD, RI) keep the levels that were attached, whatever bits are written.
#include "serial_sim.h"

#include "fd_table.h"
#include "line_driver.h"
#include "real_call.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#ifndef TIOCM_OUT1
#define TIOCM_OUT1 0x2000
#endif
#ifndef TIOCM_OUT2
#define TIOCM_OUT2 0x4000
#endif
#ifndef TIOCM_LOOP
#define TIOCM_LOOP 0x8000
#endif

namespace {

constexpr int OUTPUT_LINES = TIOCM_DTR | TIOCM_RTS | TIOCM_OUT1 | TIOCM_OUT2 | TIOCM_LOOP;

constexpr int BREAK_ON = -1;
constexpr int NO_BREAK_YET = -2;

struct ModemPort {
    int fd;
    int lines;
    int writes;
    bool broken;
    int breakLength;
    int breaks;
    timespec breakStart;
    int recordFd; // where the port's events are written, or -1
};

FdTable<ModemPort, 16> ports;

using IoctlFunction = int (*)(int, unsigned long, ...);
IoctlFunction realIoctl = nullptr;

long long milliseconds(const timespec &time)
{
    return time.tv_sec * 1000LL + time.tv_nsec / 1000000;
}

// One line of the port's record: "<ms> <event>\n", the time on the
// monotonic clock; written with one write call, so that a reader sees
// whole lines.
void record(const ModemPort &port, const timespec &now, const char *event)
{
    if (port.recordFd < 0)
        return;
    char line[96];
    int length = std::snprintf(line, sizeof line, "%lld %s\n", milliseconds(now), event);
    if (write(port.recordFd, line, static_cast<size_t>(length)) < 0)
        return;
}

// "lines DTR RTS": the outputs that are raised, "-" for none.
void recordLines(const ModemPort &port)
{
    char event[64];
    std::snprintf(event, sizeof event, "lines%s%s%s", (port.lines & TIOCM_DTR) ? " DTR" : "",
                  (port.lines & TIOCM_RTS) ? " RTS" : "", (port.lines & (TIOCM_DTR | TIOCM_RTS)) ? "" : " -");
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    record(port, now, event);
}

} // namespace

void serialsim_modem_attach(int fd, int lines)
{
    ModemPort *port = ports.findOrAdd(fd);
    if (port != nullptr)
        *port = {fd, lines, 0, false, NO_BREAK_YET, 0, {}, -1};
}

void serialsim_modem_record(int fd, int recordFd)
{
    ModemPort *port = ports.find(fd);
    if (port != nullptr)
        port->recordFd = recordFd;
}

void serialsim_modem_break(int fd)
{
    ModemPort *port = ports.findOrAdd(fd);
    if (port != nullptr)
        port->broken = true;
}

int serialsim_modem_lines(int fd)
{
    ModemPort *port = ports.find(fd);
    return port != nullptr ? port->lines : 0;
}

int serialsim_modem_writes(int fd)
{
    ModemPort *port = ports.find(fd);
    return port != nullptr ? port->writes : 0;
}

int serialsim_break_length(int fd)
{
    ModemPort *port = ports.find(fd);
    return port != nullptr ? port->breakLength : NO_BREAK_YET;
}

int serialsim_break_count(int fd)
{
    ModemPort *port = ports.find(fd);
    return port != nullptr ? port->breaks : 0;
}

void serialsim_modem_detach(int fd)
{
    ports.remove(fd);
}

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);

    int served;
    if (lineDriverRequest(fd, request, argument, &served))
        return served;
    ModemPort *port = ports.find(fd);
    if (port != nullptr && (request == TIOCSBRK || request == TIOCCBRK)) {
        if (port->broken) {
            errno = EIO;
            return -1;
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (request == TIOCSBRK && port->breakLength != BREAK_ON) {
            port->breakStart = now;
            port->breakLength = BREAK_ON;
            ++port->breaks;
        } else if (request == TIOCCBRK && port->breakLength == BREAK_ON) {
            long long nanoseconds = (now.tv_sec - port->breakStart.tv_sec) * 1000000000LL +
                                    (now.tv_nsec - port->breakStart.tv_nsec);
            port->breakLength = static_cast<int>(nanoseconds / 1000000);
            char event[32];
            std::snprintf(event, sizeof event, "break %d", port->breakLength);
            record(*port, now, event);
        }
        return 0;
    }
    if (port != nullptr && (request == TIOCMGET || request == TIOCMSET)) {
        if (port->broken) {
            errno = EIO;
            return -1;
        }
        int *bits = static_cast<int *>(argument);
        if (request == TIOCMGET) {
            *bits = port->lines;
        } else {
            port->lines = (port->lines & ~OUTPUT_LINES) | (*bits & OUTPUT_LINES);
            ++port->writes;
            recordLines(*port);
        }
        return 0;
    }
    return realCall(realIoctl, "ioctl")(fd, request, argument);
}
