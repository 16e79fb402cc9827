/*
 * Runs one file transfer over a session's port by handing sendFile a set of callbacks that share
 * one port_link as their context. Port bytes are read in chunks into that link and given out one
 * at a time, and while a callback waits it looks at the signals and the keyboard between short
 * waits. transferFile checks the file before the port is used, closes the progress display before
 * passing leftover bytes on, and deals with a vanished port last.
 */
#include "file_transfer.h"

#include "port_return.h"
#include "steady_clock.h"
#include "stop_signals.h"
#include "term_notice.h"
#include "term_pump.h"
#include "transfer_progress.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// How often a wait for the port looks at the keyboard and the signals:
// the longest a cancel waits to be seen. An answer from the port ends the
// wait at once.
constexpr int LOOK_MS = 100;
constexpr unsigned char CTRL_C = 0x03;

struct port_link {
    term_session &session;
    transfer_progress progress;
    // Stays true once set: the key that caused it has already been consumed, so a later look could
    // not find it again.
    bool cancelled;
    unsigned char bytes[512]; // read from the port, not yet taken
    size_t at;
    size_t count;
};

// Keys typed during the transfer: Ctrl-C or the escape key stop it, the
// others are dropped (they are not for the receiver).
bool cancelKeyTyped(term_session &session)
{
    // Reads until poll, which does not wait here, finds nothing more, so that a cancel key behind
    // a long run of other keys is still reached.
    for (;;) {
        pollfd keys = {STDIN_FILENO, POLLIN, 0};
        if (poll(&keys, 1, 0) <= 0 || (keys.revents & POLLIN) == 0)
            return false;
        unsigned char typed[64];
        ssize_t count = read(STDIN_FILENO, typed, sizeof typed);
        if (count <= 0)
            return false;
        for (ssize_t index = 0; index < count; ++index)
            if (typed[index] == CTRL_C || typed[index] == session.settings.escape)
                return true;
    }
}

bool cancelAsked(void *context)
{
    port_link &link = *static_cast<port_link *>(context);
    // Standard input is read only in an interactive session; otherwise its bytes are left where
    // they are.
    if (!link.cancelled)
        link.cancelled = stopSignalWaiting() || (link.session.interactive && cancelKeyTyped(link.session));
    return link.cancelled;
}

// A write is tried before any look at the cancel state, so the CAN bytes sendFile sends after a
// cancel still go out while the port has room.
bool sendBytes(void *context, const unsigned char *bytes, size_t count)
{
    port_link &link = *static_cast<port_link *>(context);
    rsx_handle *port = link.session.port;
    while (count > 0) {
        // Cleared so that a value left by an earlier call cannot pass for this one's EINTR or
        // EAGAIN and turn a failure into a retry.
        errno = 0;
        ssize_t written = rsxWrite(port, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is handled like EAGAIN: both go on to the wait below.
        if (written < 0 && errno != EAGAIN)
            return false;
        // The port takes nothing now: wait until it does, or the user stops.
        if (cancelAsked(context))
            return false;
        pollfd room = {rsxQueryFileHandle(port), POLLOUT, 0};
        poll(&room, 1, LOOK_MS);
    }
    return true;
}

int receiveByte(void *context, long long deadline)
{
    port_link &link = *static_cast<port_link *>(context);
    // Buffered bytes are handed out without looking at the deadline or the cancel state; those
    // count only once the buffer is empty.
    while (link.at == link.count) {
        if (cancelAsked(context))
            return RECEIVE_TIMEOUT;
        long long left = deadline - nowMs();
        if (left <= 0)
            return RECEIVE_TIMEOUT;
        int ready = 0;
        // With 5000 ms left this waits 100 ms and looks again; with 30 ms left it waits 30, so the
        // deadline is not overrun by a full look.
        int waited = rsxWaitPorts(&link.session.port, 1, left < LOOK_MS ? static_cast<int>(left) : LOOK_MS, &ready);
        if (waited < 0)
            return RECEIVE_FAILED;
        if (waited == 0)
            continue;
        errno = 0;
        ssize_t count = rsxRead(link.session.port, link.bytes, sizeof link.bytes);
        // A read that brings nothing, or is interrupted, leaves the buffer empty and the loop
        // waits again within the same deadline.
        if (count > 0) {
            link.at = 0;
            link.count = static_cast<size_t>(count);
        } else if (count < 0 && errno != EINTR && errno != EAGAIN) {
            return RECEIVE_FAILED;
        }
    }
    // The buffer is unsigned, so a byte is 0 to 255 and cannot be mistaken for the negative
    // RECEIVE codes.
    return link.bytes[link.at++];
}

long long linkNow(void *)
{
    return nowMs();
}

void linkProgress(void *context, uint64_t done)
{
    port_link &link = *static_cast<port_link *>(context);
    showProgress(link.progress, done, nowMs());
}

// The file's size, after saying why it cannot be sent (then false).
bool checkFile(int fd, const char *path, send_protocol protocol, uint64_t *size)
{
    struct stat status;
    const char *problem = nullptr;
    char text[96];
    // For a negative fd the reason is still the errno of the caller's open, so nothing that may
    // change errno can come between the two.
    if (fd < 0 || fstat(fd, &status) != 0) {
        problem = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        problem = "not a regular file";
    } else if (protocol == SEND_YMODEM && static_cast<uint64_t>(status.st_size) > YMODEM_MAX_SIZE) {
        std::snprintf(text, sizeof text, "%llu bytes, more than YMODEM carries (%llu)",
                      static_cast<unsigned long long>(status.st_size),
                      static_cast<unsigned long long>(YMODEM_MAX_SIZE));
        problem = text;
    }
    if (problem != nullptr) {
        noticeBegin();
        noticeText("cannot send ");
        noticeShown(path);
        noticeText(": ");
        noticeText(problem);
        noticeEnd();
        return false;
    }
    *size = static_cast<uint64_t>(status.st_size);
    return true;
}

// The bytes read after the last answer (the receiver's closing text) go
// where the pump would have put them.
void passOnRest(port_link &link)
{
    if (link.at == link.count)
        return;
    passReceived(link.session, link.bytes + link.at, link.count - link.at);
}

} // namespace

bool transferFile(term_session &session, send_protocol protocol, const char *path)
{
    if (session.port == nullptr) {
        notice("the port is gone; nothing sent");
        return false;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    uint64_t size = 0;
    bool readable = checkFile(fd, path, protocol, &size);
    if (!readable) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    // Only the part after the last slash goes to the receiver: "out/boot.bin" is sent as
    // "boot.bin".
    const char *name = std::strrchr(path, '/') != nullptr ? std::strrchr(path, '/') + 1 : path;
    port_link link = {session, {}, false, {}, 0, 0};
    beginProgress(link.progress, path, protocol, size, isatty(STDERR_FILENO) == 1);
    // Holds a pointer to the local link, which has to outlive the sendFile call.
    const send_link through = {&link, sendBytes, receiveByte, cancelAsked, linkNow, linkProgress};
    send_result result = sendFile(through, protocol, send_file{fd, name, size});
    close(fd);
    endProgress(link.progress, result, nowMs());
    passOnRest(link);
    if (result.outcome == SEND_LINK_FAILED && rsxQueryLastError(session.port) == RSX_ERR_GONE)
        portGone(session);
    // SEND_DONE also covers a transfer whose blocks were all acknowledged but whose end was not
    // confirmed.
    return result.outcome == SEND_DONE;
}
