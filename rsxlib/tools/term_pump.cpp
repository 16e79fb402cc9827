#include "term_pump.h"

#include "escape_commands.h"
#include "full_write.h"
#include "paced_input.h"
#include "port_output.h"
#include "port_return.h"
#include "steady_clock.h"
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
// How often a scripted session whose input has ended looks whether the
// port has sent its output queue.
constexpr long long OUTPUT_LOOK_MS = 50;

// What the port sent, to the screen (through screen_view.h unless it is
// left unchanged) and the log. The port never makes the read wait (it is
// opened to read at once): a network port whose socket brought protocol
// alone, a modem-state notice, gives nothing.
void takeFromPort(term_session &session, short events)
{
    unsigned char bytes[CHUNK];
    errno = 0;
    ssize_t count = rsxRead(session.port, bytes, sizeof bytes);
    if (count > 0) {
        passReceived(session, bytes, static_cast<size_t>(count));
        return;
    }
    // Nothing read although the wait said there was something: the
    // device is gone (hung up, unplugged, its far side closed), unless
    // nothing was there yet or the read was only interrupted.
    bool hungUp = (events & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    bool failed = count < 0 && errno != EINTR && errno != EAGAIN && !session.target.network;
    if (hungUp || rsxQueryLastError(session.port) == RSX_ERR_GONE || failed)
        portGone(session);
}

// Standard input's bytes, as many as the port's queue has room for: to the
// escape commands or straight to the port. False at its end.
bool takeInput(term_session &session)
{
    unsigned char bytes[CHUNK];
    ssize_t count = read(STDIN_FILENO, bytes, inputRoom(session, sizeof bytes));
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (count <= 0)
        return false;
    if (session.interactive)
        takeKeys(session, bytes, static_cast<size_t>(count));
    else
        sendPaced(session, bytes, static_cast<size_t>(count));
    return true;
}

} // namespace

void passReceived(term_session &session, const unsigned char *bytes, size_t count)
{
    stamp_time at = stampNow();
    logReceived(session.log, bytes, count, at);
    bool shown = true;
    if (screenUnchanged(session.screen)) {
        shown = writeAll(STDOUT_FILENO, bytes, count);
    } else {
        showReceived(session.screen, bytes, count, at, session.screenOut);
        shown = flushOut(session.screenOut);
    }
    if (!shown) {
        notice("standard output: %s", std::strerror(errno));
        session.status = EXIT_FAILED;
    }
}

int runSession(term_session &session, const sigset_t &waitMask)
{
    bool inputOpen = true;
    long long lastHeard = nowMs(); // scripted use: when the port last sent, took the last byte, or the input ended
    long long lastLook = 0;
    while (session.status == RUNNING) {
        long long due = sendDueBytes(session); // the next delayed byte's time, or -1
        if (session.status != RUNNING)
            break;
        if (session.port == nullptr) {
            long long now = nowMs();
            if (now - lastLook >= RETURN_LOOK_MS) {
                lastLook = now;
                lookForPort(session);
                if (session.port != nullptr)
                    lastHeard = now;
            }
        }
        // Data the library has taken in already (a network port reads its
        // socket ahead) wakes no poll: it is read at once.
        bool portHasData = session.port != nullptr && rsxHaveData(session.port) > 0;
        pollfd waits[2];
        nfds_t count = 0;
        int inputAt = -1;
        int portAt = -1;
        if (inputOpen && inputRoom(session, CHUNK) > 0) {
            inputAt = static_cast<int>(count);
            waits[count++] = {STDIN_FILENO, POLLIN, 0};
        }
        if (session.port != nullptr) {
            portAt = static_cast<int>(count);
            short events = POLLIN;
            if (outputWaiting(session.output) > 0)
                events |= POLLOUT;
            waits[count++] = {rsxQueryFileHandle(session.port), events, 0};
        }
        long long timeout = -1;
        if (!inputOpen) {
            // Bytes held back by the delays are on their way too.
            bool sending = stillSending(session) || due >= 0;
            if (sending)
                lastHeard = nowMs();
            timeout = session.settings.quietMs - (nowMs() - lastHeard);
            if (timeout <= 0 && !sending)
                return EXIT_DONE;
            // The port's own queue wakes no poll: looked at now and then.
            if (sending && outputWaiting(session.output) == 0)
                timeout = OUTPUT_LOOK_MS;
            else if (sending)
                timeout = -1;
        }
        if (session.port == nullptr && (timeout < 0 || timeout > RETURN_LOOK_MS))
            timeout = RETURN_LOOK_MS;
        if (portHasData)
            timeout = 0;
        long long timeoutUs = timeout >= 0 ? timeout * 1000 : -1;
        if (due >= 0) {
            long long untilDue = due > pacingNow() ? due - pacingNow() : 0;
            if (timeoutUs < 0 || untilDue < timeoutUs)
                timeoutUs = untilDue;
        }
        timespec wait = {static_cast<time_t>(timeoutUs / 1000000), static_cast<long>(timeoutUs % 1000000) * 1000L};
        int ready = ppoll(waits, count, timeoutUs >= 0 ? &wait : nullptr, &waitMask);
        takeStopSignals();
        if (stopSignal() != 0)
            return SIGNAL_STATUS_BASE + stopSignal();
        if (ready < 0)
            continue;
        short portEvents = portAt >= 0 ? waits[portAt].revents : 0;
        if (portAt >= 0 && (portEvents & POLLOUT) && session.port != nullptr)
            sendWaiting(session);
        if (session.port != nullptr && session.status == RUNNING &&
            (portHasData || (portEvents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0)) {
            takeFromPort(session, portEvents & ~POLLOUT);
            lastHeard = nowMs();
        }
        if (inputAt >= 0 && waits[inputAt].revents != 0 && session.status == RUNNING) {
            if (!takeInput(session)) {
                inputOpen = false;
                lastHeard = nowMs();
                if (session.interactive)
                    return EXIT_DONE;
            }
            // What was typed goes out at once to a local port, which
            // takes what fits; a network port's socket is asked first.
            if (session.port != nullptr && session.status == RUNNING && !session.target.network)
                sendWaiting(session);
        }
    }
    return session.status;
}
