#include "term_pump.h"

#include "escape_commands.h"
#include "full_write.h"
#include "port_return.h"
#include "stop_signals.h"
#include "term_notice.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr size_t CHUNK = 4096;
constexpr int SIGNAL_STATUS_BASE = 128;

long long nowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

long long nowUs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// What the port sent, to the screen (screen_view.h) and the log.
void takeFromPort(term_session &session, short events)
{
    unsigned char bytes[CHUNK];
    errno = 0;
    ssize_t count = rsxRead(session.port, bytes, sizeof bytes);
    if (count > 0) {
        stamp_time at = stampNow();
        logReceived(session.log, bytes, static_cast<size_t>(count), at);
        bool shown = true;
        if (screenUnchanged(session.screen)) {
            shown = writeAll(STDOUT_FILENO, bytes, static_cast<size_t>(count));
        } else {
            showReceived(session.screen, bytes, static_cast<size_t>(count), at, session.screenOut);
            shown = flushOut(session.screenOut);
        }
        if (!shown) {
            notice("standard output: %s", std::strerror(errno));
            session.status = EXIT_FAILED;
        }
        return;
    }
    // Nothing read although the wait said there was something: the
    // device is gone (hung up, unplugged, its far side closed), unless
    // the read was only interrupted.
    bool hungUp = (events & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    bool interrupted = errno == EINTR || errno == EAGAIN;
    if (hungUp || rsxQueryLastError(session.port) == RSX_ERR_GONE || (count < 0 && !interrupted))
        portGone(session);
}

// Standard input's bytes: to the escape commands or straight to the port.
// While delays apply no more is read than the send queue has room for,
// also after Enter's CR has become two bytes. False at its end.
bool takeInput(term_session &session)
{
    unsigned char bytes[CHUNK];
    size_t room = pacingOn(session.pacing) ? pacingRoom(session.pacing) / 2 : sizeof bytes;
    ssize_t count = read(STDIN_FILENO, bytes, room < sizeof bytes ? room : sizeof bytes);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (count <= 0)
        return false;
    if (session.interactive)
        takeKeys(session, bytes, static_cast<size_t>(count));
    else
        sendToPort(session, bytes, static_cast<size_t>(count));
    return true;
}

// Hands bytes to the port at once.
void writeToPort(term_session &session, const unsigned char *bytes, size_t count)
{
    while (count > 0 && session.port != nullptr) {
        errno = 0;
        ssize_t written = rsxWrite(session.port, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (rsxQueryLastError(session.port) == RSX_ERR_GONE || errno == EIO || errno == ENXIO ||
                   errno == ENODEV) {
            portGone(session);
        } else {
            noticeBegin();
            noticeShown(session.target.name);
            noticeText(": writing failed: ");
            noticeText(std::strerror(errno));
            noticeEnd();
            session.status = EXIT_FAILED;
            return;
        }
    }
}

// Hands the bytes whose delays have passed to the port; returns when the
// next one is due (monotonic microseconds), or -1 when none waits.
long long sendDue(term_session &session)
{
    long long now = nowUs();
    unsigned char due[CHUNK];
    size_t count = takeDue(session.pacing, now, due, sizeof due);
    if (count > 0)
        writeToPort(session, due, count);
    return nextDue(session.pacing);
}

} // namespace

void sendToPort(term_session &session, const unsigned char *bytes, size_t count)
{
    if (pacingOn(session.pacing))
        queueBytes(session.pacing, bytes, count);
    else
        writeToPort(session, bytes, count);
}

int runSession(term_session &session, const sigset_t &waitMask)
{
    bool inputOpen = true;
    long long lastHeard = nowMs(); // scripted use: when the port last sent or the input ended
    long long lastLook = 0;
    while (session.status == RUNNING) {
        long long due = -1; // when the next queued byte may leave
        if (session.port != nullptr && pacingOn(session.pacing)) {
            bool waited = nextDue(session.pacing) >= 0;
            due = sendDue(session);
            if (waited && !inputOpen)
                lastHeard = nowMs(); // scripted use: quiet counts from the last byte sent
            if (session.status != RUNNING)
                break;
        }
        if (session.port == nullptr) {
            long long now = nowMs();
            if (now - lastLook >= RETURN_LOOK_MS) {
                lastLook = now;
                lookForPort(session);
                if (session.port != nullptr)
                    lastHeard = now;
            }
        }
        pollfd waits[2];
        nfds_t count = 0;
        int inputAt = -1;
        int portAt = -1;
        if (inputOpen && (!pacingOn(session.pacing) || pacingRoom(session.pacing) >= 2)) {
            inputAt = static_cast<int>(count);
            waits[count++] = {STDIN_FILENO, POLLIN, 0};
        }
        if (session.port != nullptr) {
            portAt = static_cast<int>(count);
            waits[count++] = {rsxQueryFileHandle(session.port), POLLIN, 0};
        }
        long long timeout = -1; // microseconds
        if (!inputOpen && due < 0) {
            timeout = (session.settings.quietMs - (nowMs() - lastHeard)) * 1000;
            if (timeout <= 0)
                return EXIT_DONE;
        }
        if (session.port == nullptr && (timeout < 0 || timeout > RETURN_LOOK_MS * 1000LL))
            timeout = RETURN_LOOK_MS * 1000LL;
        if (due >= 0) {
            long long untilDue = due - nowUs();
            if (untilDue < 0)
                untilDue = 0;
            if (timeout < 0 || untilDue < timeout)
                timeout = untilDue;
        }
        timespec wait = {static_cast<time_t>(timeout / 1000000), static_cast<long>(timeout % 1000000) * 1000L};
        int ready = ppoll(waits, count, timeout >= 0 ? &wait : nullptr, &waitMask);
        if (stopSignal() != 0)
            return SIGNAL_STATUS_BASE + stopSignal();
        if (ready <= 0)
            continue;
        if (portAt >= 0 && waits[portAt].revents != 0) {
            takeFromPort(session, waits[portAt].revents);
            lastHeard = nowMs();
        }
        if (inputAt >= 0 && waits[inputAt].revents != 0 && session.status == RUNNING && !takeInput(session)) {
            inputOpen = false;
            lastHeard = nowMs();
            if (session.interactive)
                return EXIT_DONE;
        }
    }
    return session.status;
}
