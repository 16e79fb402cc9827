// vm_run: runs one guest (a qemu-system command line) under a hard
// time-out and serves the host ends of its serial ports.
//
//   vm_run [-t SECONDS] [-e SOCKET=LOG]... [-m SOCKET=MONITOR=LOG]...
//          -- COMMAND [ARGUMENT...]
//
// Each -e makes a listening Unix socket at SOCKET before the guest starts;
// a serial port of the guest connects to it as a client (qemu's
// "-chardev socket,id=...,path=SOCKET"). Every byte that arrives is
// appended to LOG and sent straight back, so the port's far end is an
// echo: what the guest reads back is what the host received.
//
// Each -m joins a serial port of the guest (at SOCKET) to QEMU's own
// monitor (at MONITOR, "-chardev socket,id=...,path=MONITOR -mon
// chardev=..."): what the guest writes to that port is what the monitor
// reads, so a guest can plug and unplug its own devices at the moment its
// scenario needs it; the monitor's answers go into LOG only. Sent back,
// they would reach a guest port that is not yet in raw mode (the
// monitor's greeting waits in QEMU until the guest opens the port), whose
// echo would come back to the monitor as commands of its own and spoil
// the guest's next command line.
//
// The guest runs in a process group of its own. When it has not ended
// after SECONDS (default 120), the whole group is killed and vm_run ends
// with status 124 and a line on standard error; SIGINT and SIGTERM kill it
// as well. Otherwise vm_run ends with the guest's own status.
//
// Nothing here blocks: the sockets are non-blocking and bytes the guest
// does not take yet wait in a queue, so a guest that stops reading cannot
// keep the time-out from firing.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

struct echo_port {
    std::string socket_path;
    std::string log_path;
    int listener = -1;
    int connection = -1;
    int log = -1;
    std::string pending; // received, not yet sent on
    int peer = -1;       // the port whose bytes come here (-m); -1: an echo
    bool log_only = false; // what comes in is logged, not sent on (the monitor's side of -m)
};

volatile sig_atomic_t stop_signal = 0;

void on_stop(int signal_number)
{
    stop_signal = signal_number;
}

[[noreturn]] void fail(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "vm_run: %s %s: %s\n", what, detail.c_str(), std::strerror(errno));
    std::exit(2);
}

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: vm_run [-t SECONDS] [-e SOCKET=LOG]... [-m SOCKET=MONITOR=LOG]... -- COMMAND "
                         "[ARGUMENT...]\n");
    std::exit(2);
}

double now_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void set_nonblocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void open_port(echo_port &port)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (port.socket_path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        fail("socket path", port.socket_path);
    }
    std::memcpy(address.sun_path, port.socket_path.c_str(), port.socket_path.size() + 1);
    unlink(port.socket_path.c_str());
    port.listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (port.listener < 0 ||
        bind(port.listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(port.listener, 1) != 0)
        fail("cannot listen on", port.socket_path);
    set_nonblocking(port.listener);
    if (port.log_path.empty())
        return;
    port.log = open(port.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (port.log < 0)
        fail("cannot write", port.log_path);
}

void write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Takes what the port's far side sent, logs it and queues it to go back,
// or on to the port it is joined to (not for a port that is only logged).
void serve_input(echo_port &port, echo_port &target)
{
    char buffer[4096];
    for (;;) {
        ssize_t n = read(port.connection, buffer, sizeof buffer);
        if (n > 0) {
            if (port.log >= 0)
                write_all(port.log, buffer, static_cast<size_t>(n));
            if (!port.log_only)
                target.pending.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        close(port.connection); // the guest's end went away
        port.connection = -1;
        port.pending.clear();
        return;
    }
}

void serve_output(echo_port &port)
{
    while (!port.pending.empty()) {
        ssize_t n = write(port.connection, port.pending.data(), port.pending.size());
        if (n < 0)
            return;
        port.pending.erase(0, static_cast<size_t>(n));
    }
}

void accept_connection(echo_port &port)
{
    int fd = accept4(port.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    if (port.connection >= 0)
        close(port.connection);
    port.connection = fd;
    if (port.peer < 0)
        port.pending.clear();
}

pid_t start_guest(char **argv)
{
    pid_t pid = fork();
    if (pid < 0)
        fail("cannot start", argv[0]);
    if (pid == 0) {
        setpgid(0, 0);
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) {
            dup2(null_fd, STDIN_FILENO);
            close(null_fd);
        }
        execvp(argv[0], argv);
        std::fprintf(stderr, "vm_run: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

int exit_status(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char **argv)
{
    double limit = 120;
    std::vector<echo_port> ports;
    int at = 1;
    for (; at < argc; ++at) {
        std::string arg = argv[at];
        if (arg == "--") {
            ++at;
            break;
        }
        if (arg == "-t" && at + 1 < argc) {
            limit = std::atof(argv[++at]);
        } else if (arg == "-e" && at + 1 < argc) {
            std::string pair = argv[++at];
            size_t eq = pair.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == pair.size())
                usage();
            echo_port port;
            port.socket_path = pair.substr(0, eq);
            port.log_path = pair.substr(eq + 1);
            ports.push_back(port);
        } else if (arg == "-m" && at + 1 < argc) {
            // SOCKET=MONITOR=LOG: two ports, each the other's peer; what
            // the monitor says is logged (it echoes the commands) and not
            // sent on.
            std::string triple = argv[++at];
            size_t first = triple.find('=');
            size_t second = first == std::string::npos ? first : triple.find('=', first + 1);
            if (second == std::string::npos || first == 0 || second == first + 1 || second + 1 == triple.size())
                usage();
            echo_port guest_side, monitor_side;
            guest_side.socket_path = triple.substr(0, first);
            monitor_side.socket_path = triple.substr(first + 1, second - first - 1);
            monitor_side.log_path = triple.substr(second + 1);
            guest_side.peer = static_cast<int>(ports.size()) + 1;
            monitor_side.peer = static_cast<int>(ports.size());
            monitor_side.log_only = true;
            ports.push_back(guest_side);
            ports.push_back(monitor_side);
        } else {
            usage();
        }
    }
    if (at >= argc || limit <= 0)
        usage();

    for (echo_port &port : ports)
        open_port(port);

    struct sigaction action = {};
    action.sa_handler = on_stop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const pid_t guest = start_guest(argv + at);
    const double deadline = now_seconds() + limit;
    int result = -1;
    while (result < 0) {
        int status = 0;
        if (waitpid(guest, &status, WNOHANG) == guest) {
            result = exit_status(status);
            break;
        }
        if (stop_signal != 0 || now_seconds() >= deadline) {
            kill(-guest, SIGKILL);
            waitpid(guest, &status, 0);
            if (stop_signal != 0) {
                result = 128 + stop_signal;
            } else {
                std::fprintf(stderr, "vm_run: %s did not finish within %g s; stopped\n",
                             argv[at], limit);
                result = 124;
            }
            break;
        }

        std::vector<pollfd> fds;
        for (const echo_port &port : ports) {
            fds.push_back({port.listener, POLLIN, 0});
            if (port.connection >= 0)
                fds.push_back({port.connection,
                               static_cast<short>(POLLIN | (port.pending.empty() ? 0 : POLLOUT)), 0});
        }
        // Short waits: the guest's end is noticed by waitpid above.
        if (poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        size_t index = 0;
        for (echo_port &port : ports) {
            const pollfd &listener = fds[index++];
            if (port.connection >= 0) {
                const pollfd &connection = fds[index++];
                if (connection.revents & (POLLIN | POLLHUP | POLLERR))
                    serve_input(port, port.peer >= 0 ? ports[static_cast<size_t>(port.peer)] : port);
            }
            if (listener.revents & POLLIN)
                accept_connection(port);
        }
        // Bytes for a joined port may have come in through its peer.
        for (echo_port &port : ports) {
            if (port.connection >= 0 && !port.pending.empty())
                serve_output(port);
        }
    }

    for (echo_port &port : ports) {
        if (port.connection >= 0)
            close(port.connection);
        close(port.listener);
        if (port.log >= 0)
            close(port.log);
        unlink(port.socket_path.c_str());
    }
    return result;
}
