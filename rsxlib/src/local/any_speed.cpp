// Any speed in bit/s on a local port: set and read back through the
// kernel's own terminal requests.
//
// The C library's terminal interface knows only the speed codes B50 to
// B4000000, so this file talks to the kernel directly: termios2 (TCGETS2,
// TCSETS2) carries any speed in c_ispeed and c_ospeed once the code is
// BOTHER. Its structures clash with the C library's <termios.h>, which is
// why no other part of the library is in this file. Standard speeds are
// still written as their codes, so that programs reading the line with
// tcgetattr() see a speed they know. Where the kernel (or an emulator in
// front of it) has no termios2 requests, the older TCGETS and TCSETS serve
// the standard speeds alone.
//
// A driver answers a speed it cannot make by keeping the old one or by
// falling back to another, and reports what it did in the settings; so the
// speed is read back after every change, and the old settings go back when
// the driver strayed from the request by more than a serial line can bear.
// Some drivers report the very speed asked for whatever their UART makes
// of it; where the port's clock tells what the line really runs at
// (uart_clock.cpp), that is the speed judged and reported.
#include "local/local_operations.h"

#include "handle/report.h"
#include "local/uart_clock.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cstring>
#include <sys/ioctl.h>

namespace {

// More than 3 % between the two ends garbles a character's last bits.
constexpr long TOLERANCE_PERCENT = 3;

struct StandardSpeed {
    tcflag_t code;
    long rate;
};

const StandardSpeed STANDARD_SPEEDS[] = {
    {B0, 0},           {B50, 50},           {B75, 75},           {B110, 110},
    {B134, 134},       {B150, 150},         {B200, 200},         {B300, 300},
    {B600, 600},       {B1200, 1200},       {B1800, 1800},       {B2400, 2400},
    {B4800, 4800},     {B9600, 9600},       {B19200, 19200},     {B38400, 38400},
    {B57600, 57600},   {B115200, 115200},   {B230400, 230400},   {B460800, 460800},
    {B500000, 500000}, {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000},
    {B1152000, 1152000}, {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000},
    {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000},
};

// The code of a standard speed; false for any other speed.
bool standardCode(long rate, tcflag_t *code)
{
    for (const StandardSpeed &speed : STANDARD_SPEEDS) {
        if (speed.rate == rate) {
            *code = speed.code;
            return true;
        }
    }
    return false;
}

// A line's settings, and whether they came through termios2.
struct LineSettings {
    termios2 values;
    bool extended;
};

bool readSettings(int fd, LineSettings *settings)
{
    std::memset(settings, 0, sizeof *settings);
    if (ioctl(fd, TCGETS2, &settings->values) == 0) {
        settings->extended = true;
        return true;
    }
    // A kernel without termios2 answers ENOTTY, as for a descriptor that
    // is no terminal, and an emulator ENOSYS: the older request tells.
    termios plain;
    if (ioctl(fd, TCGETS, &plain) != 0)
        return false;
    settings->values.c_iflag = plain.c_iflag;
    settings->values.c_oflag = plain.c_oflag;
    settings->values.c_cflag = plain.c_cflag;
    settings->values.c_lflag = plain.c_lflag;
    settings->values.c_line = plain.c_line;
    std::memcpy(settings->values.c_cc, plain.c_cc, sizeof plain.c_cc);
    settings->extended = false;
    return true;
}

bool writeSettings(int fd, const LineSettings &settings)
{
    if (settings.extended)
        return ioctl(fd, TCSETS2, &settings.values) == 0;
    termios plain;
    std::memset(&plain, 0, sizeof plain);
    plain.c_iflag = settings.values.c_iflag;
    plain.c_oflag = settings.values.c_oflag;
    plain.c_cflag = settings.values.c_cflag;
    plain.c_lflag = settings.values.c_lflag;
    plain.c_line = settings.values.c_line;
    std::memcpy(plain.c_cc, settings.values.c_cc, sizeof plain.c_cc);
    return ioctl(fd, TCSETS, &plain) == 0;
}

// The output speed the settings hold; -1 when they do not tell (a BOTHER
// code seen without termios2).
long outputRate(const LineSettings &settings)
{
    if (settings.extended)
        return static_cast<long>(settings.values.c_ospeed);
    tcflag_t code = settings.values.c_cflag & CBAUD;
    for (const StandardSpeed &speed : STANDARD_SPEEDS) {
        if (speed.code == code)
            return speed.rate;
    }
    return -1;
}

bool closeEnough(long reported, long wanted)
{
    long long difference = static_cast<long long>(reported) - wanted;
    if (difference < 0)
        difference = -difference;
    return reported >= 0 && difference * 100 <= static_cast<long long>(wanted) * TOLERANCE_PERCENT;
}

} // namespace

int localSetSpeed(rsx_handle *handle, long bitsPerSecond)
{
    LineSettings before;
    if (!readSettings(handle->port_fd, &before))
        return recordFailure(handle, RSX_ERR_SPEED, "rsxSetSpeed");

    LineSettings wanted = before;
    tcflag_t code;
    wanted.values.c_cflag &= ~(CBAUD | CIBAUD);
    if (standardCode(bitsPerSecond, &code)) {
        // Input follows output (an input code of 0).
        wanted.values.c_cflag |= code;
    } else if (wanted.extended) {
        wanted.values.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    } else {
        return recordFailure(handle, RSX_ERR_SPEED, "rsxSetSpeed");
    }
    wanted.values.c_ispeed = static_cast<speed_t>(bitsPerSecond);
    wanted.values.c_ospeed = static_cast<speed_t>(bitsPerSecond);
    if (!writeSettings(handle->port_fd, wanted))
        return recordFailure(handle, RSX_ERR_SPEED, "rsxSetSpeed");

    LineSettings after;
    if (!readSettings(handle->port_fd, &after) ||
        !closeEnough(lineRate(handle->port_fd, outputRate(after)), bitsPerSecond)) {
        writeSettings(handle->port_fd, before);
        return recordFailure(handle, RSX_ERR_SPEED, "rsxSetSpeed");
    }
    return handle->last_error;
}

long localGetSpeed(rsx_handle *handle)
{
    LineSettings settings;
    long rate = readSettings(handle->port_fd, &settings) ? lineRate(handle->port_fd, outputRate(settings)) : -1;
    if (rate < 0)
        recordFailure(handle, RSX_ERR_DEVICE, "rsxGetSpeed");
    return rate;
}
