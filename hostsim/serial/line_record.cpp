// A record of the terminal settings written to each descriptor, and a
// tcdrain that can be made to fail.
#include "serial_sim.h"

#include "line_driver.h"
#include "real_call.h"

#include <cerrno>

namespace {

struct LineRecord {
    int fd;
    int writes;
    bool drainFails;
    termios last;
};

constexpr int LINES = 32;
LineRecord records[LINES];
int recordCount = 0;

LineRecord *find(int fd)
{
    for (int i = 0; i < recordCount; ++i) {
        if (records[i].fd == fd)
            return &records[i];
    }
    return nullptr;
}

LineRecord *findOrAdd(int fd)
{
    LineRecord *record = find(fd);
    if (record == nullptr && recordCount < LINES) {
        record = &records[recordCount++];
        *record = LineRecord{};
        record->fd = fd;
    }
    return record;
}

using TcsetattrFunction = int (*)(int, int, const termios *);
TcsetattrFunction realTcsetattr = nullptr;
using TcdrainFunction = int (*)(int);
TcdrainFunction realTcdrain = nullptr;

} // namespace

void serialsim_line_forget(void)
{
    recordCount = 0;
}

int serialsim_line_writes(int fd)
{
    LineRecord *record = find(fd);
    return record != nullptr ? record->writes : 0;
}

int serialsim_line_last(int fd, termios *settings)
{
    LineRecord *record = find(fd);
    if (record == nullptr || record->writes == 0)
        return 0;
    *settings = record->last;
    return 1;
}

void serialsim_line_fail_drain(int fd, int failing)
{
    LineRecord *record = findOrAdd(fd);
    if (record != nullptr)
        record->drainFails = failing != 0;
}

extern "C" int tcsetattr(int fd, int when, const termios *settings) noexcept
{
    LineRecord *record = findOrAdd(fd);
    if (record != nullptr && settings != nullptr) {
        record->last = *settings;
        ++record->writes;
    }
    int served;
    if (lineDriverSetattr(fd, when, settings, &served))
        return served;
    return realCall(realTcsetattr, "tcsetattr")(fd, when, settings);
}

extern "C" int tcdrain(int fd)
{
    LineRecord *record = find(fd);
    if (record != nullptr && record->drainFails) {
        errno = EIO;
        return -1;
    }
    return realCall(realTcdrain, "tcdrain")(fd);
}
