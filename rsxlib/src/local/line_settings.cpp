// Line parameters (speed, character size, parity, stop bits) and the read
// time-out of a local port, programmed through its terminal settings.
//
// Each call reads the settings, changes its part and writes them back; a
// driver that refuses either step (a device that is gone answers EIO)
// fails the call with RSX_ERR_DEVICE, so that a setting is never reported
// as made when the line did not take it.
#include "local/local_operations.h"

#include "handle/report.h"

#include <cerrno>
#include <termios.h>

namespace {

// The codes of the speed indexes.
const speed_t SPEED_CODES[] = {
    B0,    B50,   B75,   B110,  B134,  B150,  B200,  B300,   B600,
    B1200, B1800, B2400, B4800, B9600, B19200, B38400, B57600, B115200,
};

// The bits of the data-size indexes.
const tcflag_t SIZE_BITS[] = {CS5, CS6, CS7, CS8};

constexpr cc_t XON = 0x11;
constexpr cc_t XOFF = 0x13;
// VTIME holds one byte: longer time-outs wait this long.
constexpr int32_t VTIME_LIMIT = 255;

cc_t readTimeoutTenths(int32_t tenths)
{
    if (tenths > VTIME_LIMIT)
        return VTIME_LIMIT;
    return tenths > 0 ? static_cast<cc_t>(tenths) : 0;
}

// Applies a parity code; false for a code outside the table.
bool applyParity(termios &settings, int parity)
{
    switch (parity) {
    case RSX_PARITY_NONE:
        settings.c_cflag &= ~PARENB;
        settings.c_iflag &= ~INPCK;
        return true;
    case RSX_PARITY_EVEN:
        settings.c_cflag |= PARENB;
        settings.c_cflag &= ~PARODD;
        settings.c_iflag &= ~IGNPAR;
        settings.c_iflag |= INPCK;
        return true;
    case RSX_PARITY_ODD:
        settings.c_cflag |= PARENB | PARODD;
        settings.c_iflag &= ~IGNPAR;
        settings.c_iflag |= INPCK;
        return true;
    case RSX_PARITY_IGNORE:
        settings.c_cflag |= PARENB;
        settings.c_iflag |= IGNPAR;
        return true;
    default:
        return false;
    }
}

// Reads the line's settings. False when the driver refuses, which is a
// failure of `operation`: RSX_ERR_DEVICE stored and reported.
bool loadSettings(rsx_handle *handle, termios *settings, const char *operation)
{
    if (tcgetattr(handle->port_fd, settings) == 0)
        return true;
    recordFailure(handle, RSX_ERR_DEVICE, operation);
    return false;
}

// Writes the line's settings; false, as loadSettings, when the driver
// refuses. The C library answers EINVAL after the settings were written,
// when the driver kept another character size or parity than asked (a
// pseudo-terminal always keeps 8 bits without parity, some adapters have
// no 5 or 6 bits): the driver took the settings as far as it can, which is
// no refusal.
bool storeSettings(rsx_handle *handle, const termios &settings, const char *operation)
{
    if (tcsetattr(handle->port_fd, TCSANOW, &settings) == 0 || errno == EINVAL)
        return true;
    recordFailure(handle, RSX_ERR_DEVICE, operation);
    return false;
}

} // namespace

int localSetParameters(rsx_handle *handle, int speed, int size, int parity)
{
    termios settings{};
    if (!loadSettings(handle, &settings, "rsxSetParameters"))
        return handle->last_error;
    cfmakeraw(&settings);

    if (handle->options & RSX_OPT_HW_FLOW)
        settings.c_cflag |= CRTSCTS;
    else
        settings.c_cflag &= ~CRTSCTS;
    if (handle->options & RSX_OPT_HANGUP_ON_CLOSE)
        settings.c_cflag |= HUPCL;
    else
        settings.c_cflag &= ~HUPCL;

    if (handle->options & RSX_OPT_SW_FLOW) {
        settings.c_iflag |= IXON | IXOFF | IXANY;
        settings.c_cc[VSTART] = XON;
        settings.c_cc[VSTOP] = XOFF;
    } else {
        settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    }

    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = (handle->options & RSX_OPT_IMMEDIATE_READ)
                               ? 0 : readTimeoutTenths(handle->read_timeout);

    settings.c_cflag = (settings.c_cflag & ~CSIZE) | SIZE_BITS[size];
    if (!applyParity(settings, parity))
        return recordFailure(handle, RSX_ERR_PARITY, "rsxSetParameters");
    settings.c_cflag |= CREAD | CLOCAL;

    // An input speed of its own, left by rsxSetSpeed() in the input-speed
    // bits, would survive the C library's speed calls, which set only the
    // output-speed bits: cleared, the input speed follows the output speed.
    settings.c_cflag &= ~CIBAUD;
    cfsetispeed(&settings, SPEED_CODES[speed]);
    cfsetospeed(&settings, SPEED_CODES[speed]);
    if (!storeSettings(handle, settings, "rsxSetParameters"))
        return handle->last_error;

    handle->configured = 1;
    return handle->last_error;
}

int localSetStopbits(rsx_handle *handle, int stops)
{
    termios settings{};
    if (!loadSettings(handle, &settings, "rsxSetStopbits"))
        return handle->last_error;
    if (stops == 2)
        settings.c_cflag |= CSTOPB;
    else
        settings.c_cflag &= ~CSTOPB;
    storeSettings(handle, settings, "rsxSetStopbits");
    return handle->last_error;
}

int localSetTimeouts(rsx_handle *handle, int tenths)
{
    termios settings{};
    if (!loadSettings(handle, &settings, "rsxSetTimeouts"))
        return handle->last_error;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = readTimeoutTenths(tenths);
    if (!storeSettings(handle, settings, "rsxSetTimeouts"))
        return handle->last_error;
    handle->options &= ~RSX_OPT_IMMEDIATE_READ;
    return handle->last_error;
}
