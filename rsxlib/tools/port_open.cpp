#include "port_open.h"

#include "lock_holder.h"
#include "term_notice.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char DEVICE_FOLDER[] = "/dev/";

// The port's name for messages: a network port's address, or the device
// node that the path leads to now, without "/dev/" (the path itself when
// it leads nowhere).
void nameOfPort(port_target &target)
{
    char node[PATH_MAX];
    const char *shown = target.path;
    if (!target.network && realpath(target.path, node) != nullptr) {
        shown = node;
        if (std::strncmp(node, DEVICE_FOLDER, sizeof DEVICE_FOLDER - 1) == 0)
            shown = node + sizeof DEVICE_FOLDER - 1;
    }
    std::snprintf(target.name, sizeof target.name, "%.*s", static_cast<int>(sizeof target.name - 1), shown);
}

int sizeIndex(int dataBits)
{
    return RSX_BITS_5 + (dataBits - 5);
}

int parityCode(char parity)
{
    switch (parity) {
    case 'E':
        return RSX_PARITY_EVEN;
    case 'O':
        return RSX_PARITY_ODD;
    default:
        return RSX_PARITY_NONE;
    }
}

// The line settings of the options on an open port; false after saying
// which was refused (unless quiet).
bool setLine(rsx_handle *port, const port_target &target, const term_options &options, bool quiet)
{
    char word[4];
    formatWord(options, word);
    char refused[80] = "";
    if (rsxSetParameters(port, RSX_SPEED_9600, sizeIndex(options.dataBits), parityCode(options.parity)) != RSX_OK ||
        rsxSetStopbits(port, options.stopBits) != RSX_OK)
        std::snprintf(refused, sizeof refused, "the format %s", word);
    else if (rsxSetFlowControl(port, options.flow) != RSX_OK)
        std::snprintf(refused, sizeof refused, "the flow control %s", flowWord(options.flow));
    else if (rsxSetSpeed(port, options.speed) != RSX_OK)
        std::snprintf(refused, sizeof refused, "%ld bit/s", options.speed);
    else
        return true;
    if (!quiet) {
        char code[32];
        std::snprintf(code, sizeof code, " (error %d)", rsxQueryLastError(port));
        noticeBegin();
        noticeShown(target.name);
        noticeText(" does not take ");
        noticeText(refused);
        noticeText(code);
        noticeEnd();
    }
    return false;
}

void sayLocked(const port_target &target, const lock_holder &holder)
{
    char detail[40];
    std::snprintf(detail, sizeof detail, " is in use by process %d", static_cast<int>(holder.pid));
    noticeBegin();
    noticeShown(target.name);
    noticeText(detail);
    if (holder.command[0] != '\0') {
        noticeText(" (");
        noticeShown(holder.command);
        noticeText(")");
    }
    noticeEnd();
}

} // namespace

open_outcome openPort(port_target &target, const term_options &options, bool quiet, rsx_handle **port)
{
    // Reads and writes never wait: the pump waits for the port itself,
    // with the keyboard and the signals (term_pump.h, port_output.h).
    uint32_t openOptions = RSX_OPT_NO_CARRIER_WAIT | RSX_OPT_IMMEDIATE_READ;
    if (options.lock)
        openOptions |= RSX_OPT_LOCKFILE;
    if (target.network && !quiet)
        openOptions |= RSX_OPT_REPORT;
    nameOfPort(target);

    errno = 0;
    *port = rsxOpenPort(target.path, openOptions);
    int openError = errno;
    if (*port == nullptr) {
        lock_holder holder;
        if (options.lock && !target.network && findLockHolder(target.path, holder)) {
            if (!quiet)
                sayLocked(target, holder);
            return OPEN_LOCKED;
        }
        if (!quiet) {
            noticeBegin();
            noticeText("cannot open ");
            noticeShown(target.path);
            if (openError != 0 && !target.network) {
                noticeText(": ");
                noticeText(std::strerror(openError));
            }
            noticeEnd();
        }
        return OPEN_FAILED;
    }
    if (!setLine(*port, target, options, quiet)) {
        rsxClosePort(*port);
        *port = nullptr;
        return OPEN_FAILED;
    }
    // A port without modem lines (a pseudo-terminal) refuses; no failure.
    rsxSetDTR(*port, 1);
    if (options.flow != RSX_FLOW_RTS_CTS)
        rsxSetRTS(*port, 1);
    return OPEN_DONE;
}
