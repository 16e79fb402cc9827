// A serial driver between chosen descriptors and their terminal settings.
//
// A pseudo-terminal keeps every speed and flag it is given; a serial
// driver does not. Attached to a descriptor, this stand-in answers the
// settings requests there as a driver would: tcgetattr, tcsetattr, and
// ioctl with TCGETS, TCSETS, TCSETSW, TCSETSF and their termios2 forms.
// It keeps the line's settings itself and applies to each request first
// the kernel's speed rules, then the driver that the test chose in
// struct serialsim_driver:
//
// - a speed made a little off: asked for `asked`, the driver makes `made`
//   (a UART whose clock divides to 103000 when asked for 100000);
// - a fall-back: a speed above `fastest` becomes 9600, as a UART's driver
//   does above what its clock can make;
// - no hardware flow control: CRTSCTS is cleared from every request;
// - an input speed of its own: from the start the line receives at
//   `input_speed`, apart from its output speed;
// - a UART's clock: TIOCGSERIAL tells the type, clock, flags and custom
//   divisor chosen, from which a program works out what the line runs at.
//
// The kernel's speed rules, as the library meets them on a real port: a
// speed code of BOTHER takes the speed in bit/s that termios2 carries, any
// other code the code's speed; an input code of 0 makes the input speed
// follow the output one; the older requests (TCSETS, which tcsetattr makes)
// carry no speeds, so a BOTHER code in them keeps the speed the line has.
// The settings read back tell the speed the driver made, as standard code
// where there is one, and an input code only where the input speed differs
// or the request named one.
//
// Everything but the speeds and the character's form also goes on to the
// pseudo-terminal, so that raw mode and the read time-out still act on the
// data; a descriptor that is no longer a terminal fails every request as
// it would without the stand-in.
#include "line_driver.h"

#include "fd_table.h"
#include "kernel_termios.h"
#include "real_call.h"
#include "serial_sim.h"

#include <cerrno>
#include <cstring>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace {

// The C library's mark for "input speed 0" in c_iflag, which tcsetattr
// takes out before the request goes to the kernel.
constexpr tcflag_t INPUT_SPEED_ZERO = 020000000000;
constexpr speed_t FALLBACK_SPEED = 9600;

// The stand-in's own table, not the library's: sharing it would make the
// stand-in agree with any fault of the library's.
struct StandardSpeed {
    tcflag_t code;
    speed_t rate;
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

speed_t rateOfCode(tcflag_t code)
{
    for (const StandardSpeed &speed : STANDARD_SPEEDS) {
        if (speed.code == code)
            return speed.rate;
    }
    return 0;
}

tcflag_t codeOfRate(speed_t rate)
{
    for (const StandardSpeed &speed : STANDARD_SPEEDS) {
        if (speed.rate == rate)
            return speed.code;
    }
    return BOTHER_CODE;
}

struct Driver {
    int fd;
    serialsim_driver behaviour;
    termios2 line;
};

FdTable<Driver, 16> drivers;

using TcgetattrFunction = int (*)(int, termios *);
TcgetattrFunction realTcgetattr = nullptr;
using TcsetattrFunction = int (*)(int, int, const termios *);
TcsetattrFunction realTcsetattr = nullptr;

// The speed the chosen driver makes when asked for `rate`.
speed_t madeSpeed(const serialsim_driver &behaviour, speed_t rate)
{
    if (behaviour.made != 0 && static_cast<long>(rate) == behaviour.asked)
        return static_cast<speed_t>(behaviour.made);
    if (behaviour.fastest != 0 && static_cast<long>(rate) > behaviour.fastest)
        return FALLBACK_SPEED;
    return rate;
}

// Writes the speeds into the settings as the driver reports them.
void encodeSpeeds(termios2 *line, speed_t input, speed_t output, bool inputNamed)
{
    line->c_cflag &= ~(CBAUD | CIBAUD);
    line->c_cflag |= codeOfRate(output);
    if (input != output || inputNamed)
        line->c_cflag |= codeOfRate(input) << INPUT_SHIFT;
    line->c_ispeed = input;
    line->c_ospeed = output;
}

// What the driver makes of `request`; `withSpeeds` false for the older
// requests, which carry no speeds in bit/s.
termios2 driverSettings(const Driver &driver, const termios2 &request, bool withSpeeds)
{
    termios2 line = request;
    if (!withSpeeds) {
        line.c_ispeed = driver.line.c_ispeed;
        line.c_ospeed = driver.line.c_ospeed;
    }
    const tcflag_t outputCode = line.c_cflag & CBAUD;
    const tcflag_t inputCode = (line.c_cflag >> INPUT_SHIFT) & CBAUD;
    speed_t output = outputCode == BOTHER_CODE ? line.c_ospeed : rateOfCode(outputCode);
    speed_t input = inputCode == B0 ? output : inputCode == BOTHER_CODE ? line.c_ispeed : rateOfCode(inputCode);

    if (driver.behaviour.no_hardware_flow)
        line.c_cflag &= ~CRTSCTS;
    const speed_t madeOutput = madeSpeed(driver.behaviour, output);
    const speed_t madeInput = input == output ? madeOutput : madeSpeed(driver.behaviour, input);
    encodeSpeeds(&line, madeInput, madeOutput, inputCode != B0);
    return line;
}

// What the driver keeps and the pseudo-terminal does not: the speeds, and
// the character size and parity (it keeps 8 bits without parity, and the
// C library takes a request that changes only what it does not keep as
// refused).
constexpr tcflag_t DRIVER_ONLY = CBAUD | CIBAUD | CSIZE | PARENB | PARODD;

// Passes the rest of the settings on to the terminal; false with errno
// set when it is no terminal.
bool passOn(int fd, int when, const termios2 &line)
{
    termios terminal;
    if (realCall(realTcgetattr, "tcgetattr")(fd, &terminal) != 0)
        return false;
    terminal.c_iflag = line.c_iflag;
    terminal.c_oflag = line.c_oflag;
    terminal.c_cflag = (line.c_cflag & ~DRIVER_ONLY) | (terminal.c_cflag & DRIVER_ONLY);
    terminal.c_lflag = line.c_lflag;
    terminal.c_line = line.c_line;
    std::memcpy(terminal.c_cc, line.c_cc, sizeof line.c_cc);
    return realCall(realTcsetattr, "tcsetattr")(fd, when, &terminal) == 0;
}

// Fails as the terminal would when the descriptor is no terminal.
bool stillATerminal(int fd)
{
    termios terminal;
    return realCall(realTcgetattr, "tcgetattr")(fd, &terminal) == 0;
}

int setLine(Driver *driver, int when, const termios2 &request, bool withSpeeds)
{
    termios2 line = driverSettings(*driver, request, withSpeeds);
    if (!passOn(driver->fd, when, line))
        return -1;
    driver->line = line;
    return 0;
}

termios2 fromKernelTermios(const void *settings)
{
    termios2 line{};
    std::memcpy(&line, settings, KERNEL_TERMIOS_SIZE);
    return line;
}

// The C library's tcsetattr turns its struct termios into the kernel's.
termios2 fromLibraryTermios(const termios &settings)
{
    termios2 line{};
    line.c_iflag = settings.c_iflag & ~INPUT_SPEED_ZERO;
    line.c_oflag = settings.c_oflag;
    line.c_cflag = settings.c_cflag;
    line.c_lflag = settings.c_lflag;
    line.c_line = settings.c_line;
    std::memcpy(line.c_cc, settings.c_cc, sizeof line.c_cc);
    return line;
}

// The tcsetattr `when` of a settings request: now, after the output is
// drained, or after that with the input flushed.
int whenOf(unsigned long request)
{
    if (request == TCSETSW || request == TCSETSW2)
        return TCSADRAIN;
    if (request == TCSETSF || request == TCSETSF2)
        return TCSAFLUSH;
    return TCSANOW;
}

} // namespace

void serialsim_driver_attach(int fd, const serialsim_driver *behaviour)
{
    termios terminal;
    if (realCall(realTcgetattr, "tcgetattr")(fd, &terminal) != 0)
        return;
    Driver *driver = drivers.findOrAdd(fd);
    if (driver == nullptr)
        return;
    driver->behaviour = *behaviour;
    driver->line = fromLibraryTermios(terminal);
    const speed_t output = rateOfCode(terminal.c_cflag & CBAUD);
    const speed_t input = behaviour->input_speed != 0 ? static_cast<speed_t>(behaviour->input_speed) : output;
    encodeSpeeds(&driver->line, input, output, false);
}

void serialsim_driver_detach(int fd)
{
    drivers.remove(fd);
}

int serialsim_driver_speeds(int fd, long *input, long *output)
{
    Driver *driver = drivers.find(fd);
    if (driver == nullptr)
        return 0;
    *input = static_cast<long>(driver->line.c_ispeed);
    *output = static_cast<long>(driver->line.c_ospeed);
    return 1;
}

bool lineDriverRequest(int fd, unsigned long request, void *argument, int *result)
{
    Driver *driver = drivers.find(fd);
    if (driver == nullptr)
        return false;
    switch (request) {
    case TCGETS2:
    case TCGETS:
        if (!stillATerminal(fd)) {
            *result = -1;
        } else {
            std::memcpy(argument, &driver->line, request == TCGETS2 ? sizeof(termios2) : KERNEL_TERMIOS_SIZE);
            *result = 0;
        }
        return true;
    case TCSETS2:
    case TCSETSW2:
    case TCSETSF2:
        *result = setLine(driver, whenOf(request), *static_cast<const termios2 *>(argument), true);
        return true;
    case TCSETS:
    case TCSETSW:
    case TCSETSF:
        *result = setLine(driver, whenOf(request), fromKernelTermios(argument), false);
        return true;
    case TIOCGSERIAL: {
        if (driver->behaviour.uart_type == 0)
            return false;
        serial_struct told{};
        told.type = driver->behaviour.uart_type;
        told.baud_base = static_cast<int>(driver->behaviour.baud_base);
        told.flags = driver->behaviour.serial_flags;
        told.custom_divisor = driver->behaviour.custom_divisor;
        std::memcpy(argument, &told, sizeof told);
        *result = 0;
        return true;
    }
    default:
        return false;
    }
}

bool lineDriverSetattr(int fd, int when, const termios *settings, int *result)
{
    Driver *driver = drivers.find(fd);
    if (driver == nullptr)
        return false;
    if (when != TCSANOW && when != TCSADRAIN && when != TCSAFLUSH) {
        errno = EINVAL;
        *result = -1;
    } else {
        *result = setLine(driver, when, fromLibraryTermios(*settings), false);
    }
    return true;
}

// The C library's tcgetattr, read from the driver: the speed fields hold
// the output speed's code, as the C library fills them.
extern "C" int tcgetattr(int fd, termios *settings) noexcept
{
    Driver *driver = drivers.find(fd);
    if (driver == nullptr)
        return realCall(realTcgetattr, "tcgetattr")(fd, settings);
    if (!stillATerminal(fd))
        return -1;
    std::memset(settings, 0, sizeof *settings);
    settings->c_iflag = driver->line.c_iflag;
    settings->c_oflag = driver->line.c_oflag;
    settings->c_cflag = driver->line.c_cflag;
    settings->c_lflag = driver->line.c_lflag;
    settings->c_line = driver->line.c_line;
    std::memcpy(settings->c_cc, driver->line.c_cc, sizeof driver->line.c_cc);
    settings->c_ispeed = settings->c_ospeed = driver->line.c_cflag & CBAUD;
    return 0;
}
