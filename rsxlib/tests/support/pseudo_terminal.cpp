/*
 * Wraps a pseudo-terminal's master descriptor for the tests. openPseudoTerminal has to succeed
 * before feedPort or collectFromPort is used, and closePseudoTerminal ends the use.
 */
#include "pseudo_terminal.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

bool openPseudoTerminal(PseudoTerminal *terminal)
{
    terminal->master = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal->master < 0)
        return false;
    const char *name = nullptr;
    // The slave can be opened only after grantpt and unlockpt. ptsname may return static storage
    // that a later call overwrites, hence the copy into the struct.
    if (grantpt(terminal->master) != 0 || unlockpt(terminal->master) != 0 ||
        (name = ptsname(terminal->master)) == nullptr) {
        closePseudoTerminal(terminal);
        return false;
    }
    std::snprintf(terminal->slave, sizeof terminal->slave, "%s", name);
    return true;
}

void closePseudoTerminal(PseudoTerminal *terminal)
{
    if (terminal->master >= 0)
        close(terminal->master);
    // Makes a second close do nothing.
    terminal->master = -1;
}

void feedPort(const PseudoTerminal &terminal, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(terminal.master, bytes.data() + done, bytes.size() - done);
        // An error drops the remaining bytes silently.
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string collectFromPort(const PseudoTerminal &terminal, size_t count, int milliseconds)
{
    std::string received;
    // The timeout starts afresh after each chunk, and a read of up to 256 bytes may return more
    // than `count`.
    while (received.size() < count) {
        pollfd ready{terminal.master, POLLIN, 0};
        if (poll(&ready, 1, milliseconds) <= 0 || !(ready.revents & POLLIN))
            break;
        char buffer[256];
        ssize_t n = read(terminal.master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<size_t>(n));
    }
    return received;
}
