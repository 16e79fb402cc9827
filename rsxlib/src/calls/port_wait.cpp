// Waiting on several ports at once until one of them has input.
//
// One poll over all the descriptors; a signal that interrupts it is
// answered by polling again for the time that is left, measured on the
// monotonic clock, so the caller's time-out holds whatever the process's
// signals do. A kind of port whose descriptor wakes the poll for more than
// input (a port on another machine, whose socket carries protocol too)
// tells by its inputReady operation whether it has input: it is asked
// before each poll and when it wakes one, and when nothing else is ready
// the wait goes on for the time that is left.
#include "rsxlib.h"

#include "calls/port_kinds.h"
#include "handle/report.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <time.h>

namespace {

// Ports waited on without taking memory from the heap.
constexpr int LOCAL_PORTS = 16;
constexpr short READY_EVENTS = POLLIN | POLLHUP | POLLERR;

long long nowUs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Polls until something happens or the time-out passes; negative
// time-outs wait without limit. poll's result.
int pollFor(pollfd *waits, int count, int timeoutMs)
{
    long long deadline = nowUs() + static_cast<long long>(timeoutMs) * 1000;
    for (;;) {
        int left = timeoutMs;
        if (timeoutMs > 0) {
            // Whole milliseconds, rounded up: never short of the deadline.
            long long remaining = deadline - nowUs();
            left = remaining > 0 ? static_cast<int>((remaining + 999) / 1000) : 0;
        }
        int result = poll(waits, static_cast<nfds_t>(count), left);
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// Whether the port has input before any poll: only a kind that tells so
// itself.
bool readyWithoutPoll(rsx_handle *handle)
{
    bool (*inputReady)(rsx_handle *) = operationsOf(handle)->inputReady;
    return inputReady != nullptr && inputReady(handle);
}

// Polls until a port is ready or the time-out passes, letting the kinds
// that tell their input themselves take in what their descriptors hold on
// the way. poll's result, counted afresh: such ports are ready only with
// input (or an ended connection).
int waitForInput(rsx_handle *const *handles, pollfd *waits, int count, int timeoutMs)
{
    long long deadline = nowUs() + static_cast<long long>(timeoutMs) * 1000;
    for (;;) {
        bool early = false;
        for (int index = 0; index < count; ++index)
            early = readyWithoutPoll(handles[index]) || early;
        int left = timeoutMs;
        if (early) {
            left = 0;
        } else if (timeoutMs > 0) {
            long long remaining = deadline - nowUs();
            left = remaining > 0 ? static_cast<int>((remaining + 999) / 1000) : 0;
        }
        int result = pollFor(waits, count, left);
        if (result < 0)
            return result;
        result = 0;
        for (int index = 0; index < count; ++index) {
            bool (*inputReady)(rsx_handle *) = operationsOf(handles[index])->inputReady;
            if (inputReady != nullptr && !(waits[index].revents & POLLNVAL))
                waits[index].revents = inputReady(handles[index]) ? POLLIN : 0;
            if (waits[index].revents)
                ++result;
        }
        if (result > 0 || left == 0)
            return result;
    }
}

// A failure of the wait on every port.
void recordOnAll(rsx_handle *const *handles, int count, int code)
{
    for (int index = 0; index < count; ++index)
        recordFailure(handles[index], code, "rsxWaitPorts");
}

} // namespace

int rsxWaitPorts(rsx_handle *const *handles, int count, int timeoutMs, int *ready)
{
    for (int index = 0; ready != nullptr && index < count; ++index)
        ready[index] = 0;
    if (handles == nullptr || ready == nullptr) {
        reportFailure(nullptr, RSX_ERR_NULL, "rsxWaitPorts");
        return -1;
    }
    if (count < 1) {
        reportFailure(nullptr, RSX_ERR_ARGUMENT, "rsxWaitPorts");
        return -1;
    }
    for (int index = 0; index < count; ++index) {
        if (handles[index] == nullptr) {
            reportFailure(nullptr, RSX_ERR_HANDLE, "rsxWaitPorts");
            return -1;
        }
    }
    for (int index = 0; index < count; ++index)
        handles[index]->last_error = RSX_OK;

    pollfd local[LOCAL_PORTS];
    pollfd *waits = local;
    if (count > LOCAL_PORTS) {
        waits = static_cast<pollfd *>(std::malloc(sizeof(pollfd) * static_cast<size_t>(count)));
        if (waits == nullptr) {
            reportFailure(nullptr, RSX_ERR_NO_MEMORY, "rsxWaitPorts");
            return -1;
        }
    }
    for (int index = 0; index < count; ++index)
        waits[index] = pollfd{handles[index]->port_fd, POLLIN, 0};

    int result = waitForInput(handles, waits, count, timeoutMs);
    if (result < 0)
        recordOnAll(handles, count, RSX_ERR_DEVICE);
    for (int index = 0; result > 0 && index < count; ++index) {
        if (waits[index].revents & POLLNVAL) {
            recordFailure(handles[index], RSX_ERR_DEVICE, "rsxWaitPorts");
            result = -1;
        }
    }
    if (result > 0) {
        result = 0;
        for (int index = 0; index < count; ++index) {
            ready[index] = (waits[index].revents & READY_EVENTS) ? 1 : 0;
            result += ready[index];
        }
    }
    if (waits != local)
        std::free(waits);
    return result;
}
