// A record of the terminal settings written to each descriptor, and a
// tcdrain that can be made to fail.
#include "serial_sim.h"

#include "fd_table.h"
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

// Holds 32 descriptors. For a further one, tcsetattr still takes effect but goes unrecorded, and a
// drain failure cannot be set.
FdTable<LineRecord, 32> records;

// A new record starts empty.
LineRecord *findOrAdd(int fd)
{
    LineRecord *record = records.find(fd);
    // A slot reused after a forget still holds its former contents, since add sets only `fd`, so
    // the whole record is reset here.
    if (record == nullptr && (record = records.add(fd)) != nullptr)
        *record = LineRecord{fd, 0, false, {}};
    return record;
}

using TcsetattrFunction = int (*)(int, int, const termios *);
TcsetattrFunction realTcsetattr = nullptr;
using TcdrainFunction = int (*)(int);
TcdrainFunction realTcdrain = nullptr;

} // namespace

void serialsim_line_forget(void)
{
    // Lookups stop at `count`, so this hides every record at once, and with it any drain failure
    // that was set.
    records.count = 0;
}

int serialsim_line_writes(int fd)
{
    LineRecord *record = records.find(fd);
    return record != nullptr ? record->writes : 0;
}

int serialsim_line_last(int fd, termios *settings)
{
    LineRecord *record = records.find(fd);
    // A record may exist without a write, when only serialsim_line_fail_drain created it.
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
    // Recorded before the call is served, so `last` holds the settings as asked for, not as a
    // driver alters them, and a write that then fails counts too.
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
    LineRecord *record = records.find(fd);
    if (record != nullptr && record->drainFails) {
        errno = EIO;
        return -1;
    }
    return realCall(realTcdrain, "tcdrain")(fd);
}
