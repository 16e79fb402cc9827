/*
 * A thread reads each pseudo-terminal's master and writes to the other's, so what one slave sends
 * arrives at the other. startLine has both sides open before the thread starts, and stopLine joins
 * it before closing them, because the thread uses the descriptors without a lock. `noise` must be
 * in place before startLine for the same reason.
 */
#include "line_between.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

int openRawSlave(const PseudoTerminal &terminal)
{
    int fd = open(terminal.slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios settings;
    tcgetattr(fd, &settings);
    // Without raw mode the terminal layer could echo bytes or translate line ends.
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);
    return fd;
}

// Continues after partial writes and signals; any other error drops the rest.
void writeAll(int fd, const unsigned char *bytes, size_t count)
{
    while (count > 0) {
        ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

void relayBytes(LineBetween *line)
{
    size_t offset = 0;
    unsigned char buffer[65536];
    while (!line->stopping) {
        pollfd waits[2] = {{line->near.master, POLLIN, 0}, {line->far.master, POLLIN, 0}};
        // The timeout bounds how long an idle relay takes to notice `stopping`.
        if (poll(waits, 2, 50) <= 0)
            continue;
        for (int side = 0; side < 2; ++side) {
            if ((waits[side].revents & POLLIN) == 0)
                continue;
            ssize_t count = read(waits[side].fd, buffer, sizeof buffer);
            if (count <= 0)
                continue;
            if (side == 0 && line->noise) {
                for (ssize_t at = 0; at < count; ++at)
                    line->noise(offset + static_cast<size_t>(at), buffer[at]);
            }
            // Counts only near-to-far bytes, across reads: after 100 bytes, a read of 20 gives
            // `noise` the offsets 100 to 119.
            if (side == 0)
                offset += static_cast<size_t>(count);
            writeAll(side == 0 ? line->far.master : line->near.master, buffer, static_cast<size_t>(count));
        }
    }
}

} // namespace

bool startLine(LineBetween *line)
{
    if (!openPseudoTerminal(&line->near) || !openPseudoTerminal(&line->far))
        return false;
    fcntl(line->near.master, F_SETFD, FD_CLOEXEC);
    fcntl(line->far.master, F_SETFD, FD_CLOEXEC);
    line->nearSlave = openRawSlave(line->near);
    line->farSlave = openRawSlave(line->far);
    if (line->nearSlave < 0 || line->farSlave < 0)
        return false;
    line->stopping = false;
    line->relay = std::thread(relayBytes, line);
    return true;
}

void stopLine(LineBetween *line)
{
    line->stopping = true;
    if (line->relay.joinable())
        line->relay.join();
    for (int *fd : {&line->nearSlave, &line->farSlave}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    closePseudoTerminal(&line->near);
    closePseudoTerminal(&line->far);
}
