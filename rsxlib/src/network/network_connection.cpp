// Opening and closing a port on another machine.
//
// The open resolves the host, connects, and asks for the Telnet options
// the port needs: binary both ways (RFC 856), no go-ahead (RFC 858), and
// the COM port control option on our side (RFC 2217), which makes us the
// client of the server's port. The server must take that option within
// the answer bound; then the line is programmed as for a local port
// (9600 bit/s, 8 data bits, no parity, the read time-out of 600 tenths),
// within the bound of rsxSetParameters. The close sends its hang-up
// requests within the same bound and releases the socket whatever the
// server does.
//
// Each way an open can fail has its own code, because each asks for a
// different remedy: a mistyped address, a host name not found, nothing
// listening (or nothing reachable) at the port, the server's port held by
// another client, the server ending the connection during the open (its
// device cannot be opened), a server that does not speak the option. A
// server that refuses a client sends its reason as text before it closes:
// "Port already in use", or that its device is already in use; that text
// tells the busy port from the other closes.
//
// No lock file is taken: the lock directory is a matter of the machine the
// port is on, and the server keeps its port to one client itself.
#include "network/network_port.h"

#include "handle/new_handle.h"
#include "handle/report.h"
#include "network/network_address.h"
#include "network/network_operations.h"
#include "network/network_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const PortOperations NETWORK_OPERATIONS = {
    netClosePort,
    netSetParameters,
    netSetStopbits,
    netSetTimeouts,
    netSetSpeed,
    netGetSpeed,
    netSetFlowControl,
    netSendBreak,
    netWrite,
    netRead,
    netGets,
    netHaveData,
    netPendingOutput,
    netFlushTxQueue,
    netFlushRxQueue,
    netGetCTS,
    netGetDSR,
    netSetRTS,
    netSetDTR,
    // The socket wakes a poll for protocol too.
    netInputReady,
};

// How long a connect to one of the host's addresses may take.
constexpr int CONNECT_WAIT_MS = 5000;
// What a server that refuses a second client says of its port.
constexpr char IN_USE_TEXT[] = "already in use";

bool connectWithin(int fd, const sockaddr *address, socklen_t length)
{
    if (connect(fd, address, length) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EINTR)
        return false;
    long long deadline = deadlineAfterMs(CONNECT_WAIT_MS);
    for (;;) {
        long long left = (deadline - monotonicUs() + 999) / 1000;
        pollfd wait{fd, POLLOUT, 0};
        int result = poll(&wait, 1, left > 0 ? static_cast<int>(left) : 0);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        int error = 0;
        socklen_t size = sizeof error;
        return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
}

// Connects to the first of the host's addresses that answers; RSX_OK with
// the socket in port_fd, or the code of the failure.
int connectToServer(rsx_handle *handle, const NetworkAddress &address)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (getaddrinfo(address.host, address.service, &hints, &found) != 0 || found == nullptr)
        return RSX_ERR_HOST_UNKNOWN;
    for (addrinfo *each = found; each != nullptr; each = each->ai_next) {
        int fd = socket(each->ai_family, each->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                        each->ai_protocol);
        if (fd < 0)
            continue;
        if (connectWithin(fd, each->ai_addr, each->ai_addrlen)) {
            handle->port_fd = fd;
            break;
        }
        close(fd);
    }
    freeaddrinfo(found);
    if (handle->port_fd < 0)
        return RSX_ERR_CONNECT;
    // Requests and single bytes go out at once.
    int on = 1;
    setsockopt(handle->port_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return RSX_OK;
}

// Asks for the options and waits for the server to take the COM port
// option; RSX_OK, or the code of the failure.
int negotiate(NetworkRecord *record)
{
    long long deadline = requestDeadline();
    uint8_t requests[16];
    size_t length = telnetAskOptions(&record->options, requests);
    if (!sendProtocol(record, requests, length, deadline))
        return record->gone ? RSX_ERR_GONE : RSX_ERR_NO_PORT_CONTROL;
    while (record->options.local[OPTION_COM_PORT] == OPTION_ASKED) {
        if (record->gone)
            return RSX_ERR_GONE;
        if (!waitReadable(record, deadline))
            return RSX_ERR_NO_PORT_CONTROL;
        if (!absorbInput(record) && inputWaiting(record) == NETWORK_INPUT_SIZE)
            return RSX_ERR_NO_PORT_CONTROL;
    }
    return record->options.local[OPTION_COM_PORT] == OPTION_ON ? RSX_OK : RSX_ERR_NO_PORT_CONTROL;
}

// The code of an open that the server ended: a port in use, if its text
// says so.
int closedDuringOpen(const NetworkRecord *record)
{
    const void *text = memmem(record->input + record->inputStart, inputWaiting(record), IN_USE_TEXT,
                              sizeof IN_USE_TEXT - 1);
    return text != nullptr ? RSX_ERR_PORT_IN_USE : RSX_ERR_REMOTE_CLOSED;
}

void abandonOpen(NetworkRecord *record, int code)
{
    record->handle.last_error = code;
    reportFailure(&record->handle, code, "rsxOpenPort");
    if (record->handle.port_fd >= 0)
        close(record->handle.port_fd);
    std::free(record);
}

rsx_handle *openNetworkPort(const char *path, uint32_t options, FirstSettings firstSettings)
{
    rsx_handle *handle = newHandle(sizeof(NetworkRecord), path, options);
    if (handle == nullptr)
        return nullptr;
    NetworkRecord *record = networkRecordOf(handle);
    record->immediate = (options & RSX_OPT_IMMEDIATE_READ) != 0;
    startStream(record);

    NetworkAddress address;
    if (!parseNetworkAddress(path, &address)) {
        abandonOpen(record, RSX_ERR_ADDRESS);
        return nullptr;
    }
    int code = connectToServer(handle, address);
    if (code == RSX_OK)
        code = negotiate(record);
    if (code == RSX_OK && firstSettings(handle) != RSX_OK)
        code = handle->last_error;
    if (code != RSX_OK && record->gone)
        code = closedDuringOpen(record);
    if (code != RSX_OK) {
        abandonOpen(record, code);
        return nullptr;
    }
    return handle;
}

} // namespace

const PortKind NETWORK_PORT = {isNetworkAddress, openNetworkPort, &NETWORK_OPERATIONS};

int netClosePort(rsx_handle *handle)
{
    NetworkRecord *record = networkRecordOf(handle);
    if ((handle->options & RSX_OPT_HANGUP_ON_CLOSE) && !record->gone) {
        // Sent, not answered, within one deadline: a server that stops
        // reading cannot keep the socket.
        long long deadline = requestDeadline();
        if (sendRequest(record, COM_SET_CONTROL, CONTROL_DTR_OFF, 1, deadline))
            sendRequest(record, COM_SET_CONTROL, CONTROL_RTS_OFF, 1, deadline);
    }
    close(handle->port_fd);
    std::free(record);
    return RSX_OK;
}
