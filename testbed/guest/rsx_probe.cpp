// rsx_probe: runs rsxlib against the real tty drivers of a test-bed guest
// and prints what it saw, one "key: value" line per fact, for the host's
// checks. Built static, so it needs nothing in the guest but the kernel.
//
//   rsx_probe line DEVICE SPEED BITS PARITY STOPS
//       open DEVICE with its lock file, program the line (rsxlib's indexes:
//       SPEED 0-17, BITS 0-3, PARITY 0-3, STOPS 1 or 2), show the lock file
//       and the settings as the driver keeps them (tcgetattr), wait in
//       silence for 0.5 s, send 256 bytes to the far end (which echoes
//       them) and show what came back; close, and show the lock is gone.
//   rsx_probe modem DEVICE
//       put the UART into loopback (RTS drives CTS, DTR drives DSR) and
//       show CTS and DSR for the four levels of RTS and DTR; then the same
//       port under RTS/CTS flow control.
//   rsx_probe count [UID]
//       rsxCountPorts on the kernel's list, and the list itself; as user
//       UID when it is given.
//   rsx_probe loop DEVICE BYTES
//       move BYTES through the UART's own loopback so its counters grow,
//       then count the ports while it is still open.
//   rsx_probe share FIRST SECOND
//       open FIRST (a link to a port) with its lock file, show whether the
//       descriptor is the device SECOND (the same port by another name) and
//       the lock; a second process then opens SECOND with its lock file;
//       close, show the lock, and let the second process open SECOND again.
//   rsx_probe speed DEVICE RATE...
//       set each speed in bit/s in turn and show what the driver reports
//       before and after, and whether the line holds a standard code.
//   rsx_probe flow DEVICE
//       in the UART's loopback (RTS drives CTS): output held by RTS/CTS
//       flow control while CTS is low, with the output queue's count, and
//       let go when the flow control ends; then flowing with CTS high;
//       XON/XOFF's flags.
//   rsx_probe break DEVICE MS
//       send a break of MS milliseconds and show how long the call took.
//   rsx_probe wait DEVICE DEVICE
//       both UARTs in loopback: wait on both with nothing coming, then
//       with input on the second, on the first, and on both.
//   rsx_probe unplug MONITOR
//       pull the USB serial adapter out three times and plug a new one in
//       after each, through QEMU's monitor on the port MONITOR (a line
//       written there is a monitor command); the adapters are the devices
//       plug0, plug1, ..., each on its chardev usb-echo0, usb-echo1, ...
//       The adapter goes while the program waits in rsxRead, while it
//       waits in rsxWaitPorts, and between two calls; each time every
//       call's result, code and time, the lock file after rsxClosePort,
//       and the new adapter listed, opened and echoing.
//
// Every command ends with status 0 once it has printed its facts, and 1
// when it could not get as far as that (the reason on standard error).
#include "rsxlib.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#ifndef TIOCM_OUT1
#define TIOCM_OUT1 0x2000
#endif
#ifndef TIOCM_OUT2
#define TIOCM_OUT2 0x4000
#endif
#ifndef TIOCM_LOOP
#define TIOCM_LOOP 0x8000
#endif

namespace {

constexpr size_t PATTERN_SIZE = 256;
constexpr size_t CHUNK = 4096;

double now_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void print_hex(const char *key, const uint8_t *bytes, size_t count)
{
    std::printf("%s:", key);
    for (size_t i = 0; i < count; ++i)
        std::printf(" %02x", bytes[i]);
    std::printf("\n");
}

// The lock file of DEVICE as rsxlib names it: after the base name of the
// device node that DEVICE resolves to, links followed.
void lock_path(const char *device, char *path, size_t size)
{
    char node[PATH_MAX];
    if (realpath(device, node) == nullptr)
        std::snprintf(node, sizeof node, "%s", device);
    const char *base = std::strrchr(node, '/');
    std::snprintf(path, size, "/var/lock/LCK..%s", base ? base + 1 : node);
}

void show_lock(const char *device)
{
    char path[PATH_MAX + 16];
    lock_path(device, path, sizeof path);
    struct stat st;
    if (lstat(path, &st) != 0) {
        std::printf("lock: %s absent\n", path);
        return;
    }
    char content[64] = {};
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    ssize_t got = fd >= 0 ? read(fd, content, sizeof content - 1) : -1;
    if (fd >= 0)
        close(fd);
    char mine[16];
    std::snprintf(mine, sizeof mine, "%10d\n", static_cast<int>(getpid()));
    std::printf("lock: %s present mode=%04o bytes=%zd owner=%s\n", path,
                static_cast<unsigned>(st.st_mode & 07777), got,
                got > 0 && std::strcmp(content, mine) == 0 ? "self" : "other");
}

// Closes `port`, opened on `device`, and shows the lock file after it.
void close_showing_lock(rsx_handle *port, const char *device)
{
    std::printf("close: %d\n", rsxClosePort(port));
    show_lock(device);
}

// Bit/s of a terminal speed code; 0 for codes not listed.
unsigned bits_per_second(speed_t code)
{
    const struct {
        speed_t code;
        unsigned rate;
    } rates[] = {{B1200, 1200},   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
                 {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    for (const auto &r : rates) {
        if (r.code == code)
            return r.rate;
    }
    return 0;
}

void show_settings(int fd)
{
    termios t;
    if (tcgetattr(fd, &t) != 0) {
        std::printf("termios: unreadable (%s)\n", std::strerror(errno));
        return;
    }
    int size = 5;
    switch (t.c_cflag & CSIZE) {
    case CS6: size = 6; break;
    case CS7: size = 7; break;
    case CS8: size = 8; break;
    default: break;
    }
    const char parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    std::printf("termios: bits=%d parity=%c stops=%d ispeed=%u ospeed=%u raw=%d\n", size, parity,
                (t.c_cflag & CSTOPB) ? 2 : 1, bits_per_second(cfgetispeed(&t)),
                bits_per_second(cfgetospeed(&t)),
                (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 ? 1 : 0);
}

// Reads until `count` bytes are in or a read brings nothing.
size_t read_up_to(rsx_handle *port, uint8_t *buffer, size_t count)
{
    size_t got = 0;
    while (got < count) {
        ssize_t n = rsxRead(port, buffer + got, count - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

int line(const char *device, int speed, int bits, int parity, int stops)
{
    rsx_handle *port = rsxOpenPort(device, RSX_OPT_LOCKFILE | RSX_OPT_REPORT);
    if (port == nullptr) {
        std::fprintf(stderr, "rsx_probe: cannot open %s\n", device);
        return 1;
    }
    show_lock(device);
    std::printf("set: parameters=%d stopbits=%d\n", rsxSetParameters(port, speed, bits, parity),
                rsxSetStopbits(port, stops));
    show_settings(rsxQueryFileHandle(port));
    rsxFlushRxQueue(port);

    // Silence: nothing is sent, so the far end sends nothing either.
    rsxSetTimeouts(port, 5);
    uint8_t byte = 0;
    double start = now_seconds();
    ssize_t result = rsxRead(port, &byte, 1);
    std::printf("silence: result=%zd last_error=%d seconds=%.2f\n", result,
                rsxQueryLastError(port), now_seconds() - start);

    // Every value the character size carries, in order, then again.
    uint8_t pattern[PATTERN_SIZE];
    const unsigned values = 1u << (5 + bits);
    for (size_t i = 0; i < PATTERN_SIZE; ++i)
        pattern[i] = static_cast<uint8_t>(i % values);
    rsxSetTimeouts(port, 20);
    ssize_t sent = rsxWrite(port, pattern, sizeof pattern);
    std::printf("sent: %zd\n", sent);
    uint8_t echo[PATTERN_SIZE] = {};
    size_t got = read_up_to(port, echo, sizeof echo);
    print_hex("received", echo, got);

    close_showing_lock(port, device);
    return 0;
}

int modem_bits(int fd)
{
    int bits = 0;
    return ioctl(fd, TIOCMGET, &bits) == 0 ? bits : -1;
}

int modem(const char *device)
{
    rsx_handle *port = rsxOpenPort(device, RSX_OPT_REPORT);
    if (port == nullptr) {
        std::fprintf(stderr, "rsx_probe: cannot open %s\n", device);
        return 1;
    }
    int loop = TIOCM_LOOP;
    std::printf("loopback: %d\n", ioctl(rsxQueryFileHandle(port), TIOCMBIS, &loop));
    for (int rts = 0; rts <= 1; ++rts) {
        for (int dtr = 0; dtr <= 1; ++dtr) {
            int cts = -1, dsr = -1;
            int results[4] = {rsxSetRTS(port, rts), rsxSetDTR(port, dtr), rsxGetCTS(port, &cts),
                              rsxGetDSR(port, &dsr)};
            std::printf("lines: rts=%d dtr=%d cts=%d dsr=%d results=%d,%d,%d,%d tiocm=0x%x\n", rts,
                        dtr, cts, dsr, results[0], results[1], results[2], results[3],
                        static_cast<unsigned>(modem_bits(rsxQueryFileHandle(port))));
        }
    }
    rsxClosePort(port);

    port = rsxOpenPort(device, RSX_OPT_HW_FLOW | RSX_OPT_REPORT);
    if (port == nullptr) {
        std::fprintf(stderr, "rsx_probe: cannot open %s with flow control\n", device);
        return 1;
    }
    std::printf("loopback: %d\n", ioctl(rsxQueryFileHandle(port), TIOCMBIS, &loop));
    rsxSetDTR(port, 0);
    const int before = modem_bits(rsxQueryFileHandle(port));
    const int set_rts = rsxSetRTS(port, (before & TIOCM_RTS) ? 0 : 1);
    const int after = modem_bits(rsxQueryFileHandle(port));
    int cts = -1, dsr = -1;
    const int get_cts = rsxGetCTS(port, &cts);
    const int set_dtr = rsxSetDTR(port, 1);
    const int get_dsr = rsxGetDSR(port, &dsr);
    std::printf("hwflow: set_rts=%d rts_unchanged=%d get_cts=%d cts=%d set_dtr=%d get_dsr=%d dsr=%d\n",
                set_rts, (before & TIOCM_RTS) == (after & TIOCM_RTS) ? 1 : 0, get_cts, cts, set_dtr,
                get_dsr, dsr);
    rsxClosePort(port);
    return 0;
}

void show_port_list()
{
    std::FILE *list = std::fopen("/proc/tty/driver/serial", "r");
    if (list == nullptr) {
        std::printf("list: unreadable (%s)\n", std::strerror(errno));
        return;
    }
    char text[512];
    while (std::fgets(text, sizeof text, list) != nullptr) {
        size_t length = std::strcspn(text, "\n");
        text[length] = '\0';
        std::printf("list: %zu %s\n", length, text);
    }
    std::fclose(list);
}

int count(const char *uid = nullptr)
{
    if (uid != nullptr) {
        const uid_t id = static_cast<uid_t>(std::atoi(uid));
        if (setgid(id) != 0 || setuid(id) != 0) {
            std::fprintf(stderr, "rsx_probe: cannot become user %s: %s\n", uid, std::strerror(errno));
            return 1;
        }
    }
    uint32_t mask = 0;
    int ports = rsxCountPorts(&mask);
    std::printf("count: %d mask=0x%x\n", ports, static_cast<unsigned>(mask));
    show_port_list();
    return 0;
}

int loop(const char *device, long bytes)
{
    rsx_handle *port = rsxOpenPort(device, RSX_OPT_REPORT);
    if (port == nullptr) {
        std::fprintf(stderr, "rsx_probe: cannot open %s\n", device);
        return 1;
    }
    rsxSetParameters(port, RSX_SPEED_115200, RSX_BITS_8, RSX_PARITY_NONE);
    rsxSetTimeouts(port, 20);
    int lines = TIOCM_LOOP | TIOCM_OUT1 | TIOCM_OUT2;
    ioctl(rsxQueryFileHandle(port), TIOCMBIS, &lines);
    static uint8_t out[CHUNK], in[CHUNK];
    long moved = 0;
    bool exact = true;
    double start = now_seconds();
    while (moved < bytes) {
        size_t chunk = static_cast<size_t>(bytes - moved < static_cast<long>(CHUNK) ? bytes - moved : CHUNK);
        for (size_t i = 0; i < chunk; ++i)
            out[i] = static_cast<uint8_t>((moved + static_cast<long>(i)) * 7);
        if (rsxWrite(port, out, chunk) != static_cast<ssize_t>(chunk))
            break;
        size_t got = read_up_to(port, in, chunk);
        exact = exact && got == chunk && std::memcmp(in, out, chunk) == 0;
        moved += static_cast<long>(got);
        if (got != chunk)
            break;
    }
    std::printf("looped: %ld exact=%d seconds=%.1f\n", moved, exact ? 1 : 0, now_seconds() - start);
    count();
    rsxClosePort(port);
    return 0;
}

// Whether the open descriptor `fd` is the device node `device`.
int same_device(int fd, const char *device)
{
    struct stat open_one, named;
    return fstat(fd, &open_one) == 0 && stat(device, &named) == 0 && S_ISCHR(open_one.st_mode) &&
                   open_one.st_rdev == named.st_rdev
               ? 1
               : 0;
}

// Another process opens `device` with its lock file, shows the lock and
// closes again.
void open_in_other_process(const char *device)
{
    std::fflush(nullptr);
    pid_t other = fork();
    if (other == 0) {
        rsx_handle *port = rsxOpenPort(device, RSX_OPT_LOCKFILE | RSX_OPT_REPORT);
        std::printf("second: open=%s\n", port != nullptr ? "ok" : "failed");
        if (port != nullptr) {
            show_lock(device);
            std::printf("second: close=%d\n", rsxClosePort(port));
        }
        std::fflush(nullptr);
        _exit(0);
    }
    waitpid(other, nullptr, 0);
}

int share(const char *first, const char *second)
{
    rsx_handle *port = rsxOpenPort(first, RSX_OPT_LOCKFILE | RSX_OPT_REPORT);
    if (port == nullptr) {
        std::fprintf(stderr, "rsx_probe: cannot open %s\n", first);
        return 1;
    }
    std::printf("first: device_path=%s same_device=%d\n", rsxQueryDeviceName(port),
                same_device(rsxQueryFileHandle(port), second));
    show_lock(first);
    open_in_other_process(second);
    show_lock(first);
    close_showing_lock(port, first);
    open_in_other_process(second);
    show_lock(second);
    return 0;
}

// The kernel's speed code for "other speed" (its <asm/termbits.h>), which
// the C library's <termios.h> does not name.
constexpr tcflag_t OTHER_SPEED_CODE = 0010000;

// Whether the line holds a standard speed code rather than the code for
// another speed, whose value lives in the kernel's termios2 alone.
int standard_code(int fd)
{
    termios t;
    if (tcgetattr(fd, &t) != 0)
        return -1;
    return (t.c_cflag & CBAUD) != OTHER_SPEED_CODE ? 1 : 0;
}

int speed(const char *device, char **rates, int count)
{
    rsx_handle *port = rsxOpenPort(device, RSX_OPT_REPORT);
    if (port == nullptr) {
        std::fprintf(stderr, "rsx_probe: cannot open %s\n", device);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const long before = rsxGetSpeed(port);
        const int result = rsxSetSpeed(port, std::atol(rates[i]));
        const long after = rsxGetSpeed(port);
        std::printf("speed: request=%s result=%d before=%ld reported=%ld standard=%d\n", rates[i], result,
                    before, after, standard_code(rsxQueryFileHandle(port)));
    }
    rsxClosePort(port);
    return 0;
}

// Turns the UART's loopback on: RTS drives CTS, DTR drives DSR, and what
// it sends comes back as input.
void loopback_on(rsx_handle *port)
{
    int lines = TIOCM_LOOP;
    ioctl(rsxQueryFileHandle(port), TIOCMBIS, &lines);
}

// The flow-control flags of the line: "crtscts=N ixon=N ixoff=N".
void show_flow_flags(rsx_handle *port)
{
    termios t{};
    tcgetattr(rsxQueryFileHandle(port), &t);
    std::printf(" crtscts=%d ixon=%d ixoff=%d hw_option=%d sw_option=%d\n", (t.c_cflag & CRTSCTS) ? 1 : 0,
                (t.c_iflag & IXON) ? 1 : 0, (t.c_iflag & IXOFF) ? 1 : 0,
                (port->options & RSX_OPT_HW_FLOW) ? 1 : 0, (port->options & RSX_OPT_SW_FLOW) ? 1 : 0);
}

int flow(const char *device)
{
    rsx_handle *port = rsxOpenPort(device, RSX_OPT_REPORT);
    if (port == nullptr) {
        std::fprintf(stderr, "rsx_probe: cannot open %s\n", device);
        return 1;
    }
    const int fd = rsxQueryFileHandle(port);
    rsxSetParameters(port, RSX_SPEED_115200, RSX_BITS_8, RSX_PARITY_NONE);
    rsxSetTimeouts(port, 5);
    loopback_on(port);
    rsxFlushRxQueue(port);
    uint8_t out[64], in[64];
    for (size_t i = 0; i < sizeof out; ++i)
        out[i] = static_cast<uint8_t>(i * 5);

    // CTS low (RTS dropped): the driver holds the output.
    rsxSetRTS(port, 0);
    const int held = rsxSetFlowControl(port, RSX_FLOW_RTS_CTS);
    std::printf("held: flow=%d cts=%d", held, (modem_bits(fd) & TIOCM_CTS) ? 1 : 0);
    show_flow_flags(port);
    const ssize_t sent = rsxWrite(port, out, sizeof out);
    usleep(300000);
    const int pending = rsxPendingOutput(port);
    std::printf("held: sent=%zd pending=%d waiting=%d\n", sent, pending, rsxHaveData(port));

    // Flow control off: what was held goes out, and comes back.
    const int none = rsxSetFlowControl(port, RSX_FLOW_NONE);
    size_t got = read_up_to(port, in, sizeof in);
    std::printf("released: flow=%d received=%zu exact=%d pending=%d", none, got,
                got == sizeof out && std::memcmp(in, out, got) == 0 ? 1 : 0, rsxPendingOutput(port));
    show_flow_flags(port);

    // CTS high (RTS raised before, as flow control then owns it): output flows.
    const int raise = rsxSetRTS(port, 1);
    const int on = rsxSetFlowControl(port, RSX_FLOW_RTS_CTS);
    const int refused = rsxSetRTS(port, 0);
    const ssize_t resent = rsxWrite(port, out, sizeof out);
    std::printf("flowing: set_rts=%d flow=%d set_rts_under_flow=%d sent=%zd", raise, on, refused, resent);
    got = read_up_to(port, in, sizeof in);
    std::printf(" received=%zu exact=%d pending=%d\n", got,
                got == sizeof out && std::memcmp(in, out, got) == 0 ? 1 : 0, rsxPendingOutput(port));

    const int software = rsxSetFlowControl(port, RSX_FLOW_XON_XOFF);
    std::printf("xonxoff: flow=%d", software);
    show_flow_flags(port);
    const int unknown = rsxSetFlowControl(port, 7);
    std::printf("unknown: flow=%d last_error=%d", unknown, rsxQueryLastError(port));
    show_flow_flags(port);
    rsxClosePort(port);
    return 0;
}

int send_break(const char *device, int milliseconds)
{
    rsx_handle *port = rsxOpenPort(device, RSX_OPT_REPORT);
    if (port == nullptr) {
        std::fprintf(stderr, "rsx_probe: cannot open %s\n", device);
        return 1;
    }
    const double start = now_seconds();
    const int result = rsxSendBreak(port, milliseconds);
    std::printf("break: result=%d ms=%d seconds=%.3f\n", result, milliseconds, now_seconds() - start);
    rsxClosePort(port);
    return 0;
}

// One wait on both ports: its result, the ready flags and how long it took.
void show_wait(const char *title, rsx_handle *const *ports, int timeout_ms)
{
    int ready[2] = {7, 7};
    const double start = now_seconds();
    const int result = rsxWaitPorts(ports, 2, timeout_ms, ready);
    std::printf("%s: result=%d ready=%d,%d seconds=%.3f\n", title, result, ready[0], ready[1],
                now_seconds() - start);
}

int wait_ports(const char *first, const char *second)
{
    rsx_handle *ports[2] = {rsxOpenPort(first, RSX_OPT_REPORT), rsxOpenPort(second, RSX_OPT_REPORT)};
    if (ports[0] == nullptr || ports[1] == nullptr) {
        std::fprintf(stderr, "rsx_probe: cannot open %s and %s\n", first, second);
        return 1;
    }
    uint8_t bytes[16];
    for (rsx_handle *port : ports) {
        rsxSetParameters(port, RSX_SPEED_115200, RSX_BITS_8, RSX_PARITY_NONE);
        rsxSetTimeouts(port, 5);
        loopback_on(port);
        rsxFlushRxQueue(port);
    }
    show_wait("none", ports, 300);
    rsxPuts(ports[1], "b");
    show_wait("second", ports, 5000);
    read_up_to(ports[1], bytes, 1);
    rsxPuts(ports[0], "a");
    show_wait("first", ports, 5000);
    read_up_to(ports[0], bytes, 1);
    rsxPuts(ports[0], "a");
    rsxPuts(ports[1], "b");
    usleep(200000);
    show_wait("both", ports, 5000);
    rsxClosePort(ports[0]);
    rsxClosePort(ports[1]);
    return 0;
}

// Sends one command line to QEMU's monitor through the guest's port
// `monitor`, `delay_ms` from now; in a process of its own when `delay_ms`
// is positive, so that the caller can be waiting in a call meanwhile.
void monitor_command(const char *monitor, const char *command, int delay_ms)
{
    std::fflush(nullptr);
    if (delay_ms > 0 && fork() != 0)
        return;
    usleep(static_cast<useconds_t>(delay_ms) * 1000);
    rsx_handle *port = rsxOpenPort(monitor, RSX_OPT_REPORT);
    if (port != nullptr) {
        char line[128];
        std::snprintf(line, sizeof line, "%s\n", command);
        rsxPuts(port, line);
        rsxClosePort(port);
    }
    std::printf("monitor: %s sent=%d\n", command, port != nullptr ? 1 : 0);
    std::fflush(nullptr);
    if (delay_ms > 0)
        _exit(0);
}

// Waits up to `seconds` until `path` exists (`present`) or not.
bool await_node(const char *path, bool present, double seconds)
{
    const double end = now_seconds() + seconds;
    while ((access(path, F_OK) == 0) != present) {
        if (now_seconds() > end)
            return false;
        usleep(50000);
    }
    return true;
}

// The first USB serial adapter that rsxListPorts finds: its device path
// into `path`; shows what the list says of it.
bool find_adapter(char *path, size_t size)
{
    rsx_port_info *list = nullptr;
    const int count = rsxListPorts(&list);
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        if (list[i].kind != RSX_PORT_USB_SERIAL)
            continue;
        std::printf("listed: %s driver=%s usb=%04x:%04x\n", list[i].device_path, list[i].driver,
                    static_cast<unsigned>(list[i].usb_vendor_id), static_cast<unsigned>(list[i].usb_product_id));
        std::snprintf(path, size, "%s", list[i].device_path);
        found = true;
    }
    rsxFreePortList(list);
    if (!found)
        std::printf("listed: none (%d ports)\n", count);
    return found;
}

// Plugs adapter number `number` in, waits for the kernel's tty, finds it
// in the list and opens it with its lock file; shows the open, the lock
// and an echo through it. The open handle, or null.
rsx_handle *plug_in(const char *monitor, int number, char *path, size_t size)
{
    char command[96];
    std::snprintf(command, sizeof command, "device_add usb-serial,id=plug%d,chardev=usb-echo%d", number, number);
    if (number > 0)
        monitor_command(monitor, command, 0);
    await_node("/sys/class/tty/ttyUSB0", true, 20);
    if (!find_adapter(path, size))
        return nullptr;
    rsx_handle *port = rsxOpenPort(path, RSX_OPT_LOCKFILE | RSX_OPT_REPORT);
    std::printf("open: adapter=plug%d %s\n", number, port != nullptr ? "ok" : "failed");
    if (port == nullptr)
        return nullptr;
    show_lock(path);
    rsxSetParameters(port, RSX_SPEED_115200, RSX_BITS_8, RSX_PARITY_NONE);
    rsxSetTimeouts(port, 20);
    rsxPuts(port, "ping");
    uint8_t echo[8] = {};
    const size_t got = read_up_to(port, echo, 4);
    std::printf("echo: %.*s\n", static_cast<int>(got), reinterpret_cast<const char *>(echo));
    // Reads from here on wait 10 s: a read that ends sooner did not time out.
    rsxSetTimeouts(port, 100);
    return port;
}

// Pulls adapter number `number` out, `delay_ms` from now (0: at once).
void pull_out(const char *monitor, int number, int delay_ms)
{
    char command[32];
    std::snprintf(command, sizeof command, "device_del plug%d", number);
    monitor_command(monitor, command, delay_ms);
}

// One call on the gone adapter, made here and timed: "after: call=NAME
// result=R last_error=E seconds=S", and " KEY=V" when `key` is given, V
// being what the call left in `*value`.
template <typename Call>
void show_call(rsx_handle *port, const char *name, Call call, const char *key = nullptr, const int *value = nullptr)
{
    const double start = now_seconds();
    const long result = call();
    std::printf("after: call=%s result=%ld last_error=%d seconds=%.2f", name, result, rsxQueryLastError(port),
                now_seconds() - start);
    if (key != nullptr)
        std::printf(" %s=%d", key, *value);
    std::printf("\n");
}

// Every call on a port whose adapter is gone, one after the other.
void calls_on_gone_port(rsx_handle *port)
{
    uint8_t bytes[8];
    char line[8];
    int state = -1, ready = -1;
    show_call(port, "rsxRead", [&] { return rsxRead(port, bytes, sizeof bytes); });
    show_call(port, "rsxGetc", [&] { return rsxGetc(port); });
    show_call(port, "rsxGets", [&] { return rsxGets(port, line, sizeof line); });
    show_call(port, "rsxWrite", [&] { return rsxWrite(port, "ab", 2); });
    show_call(port, "rsxPuts", [&] { return rsxPuts(port, "ab"); });
    show_call(port, "rsxPutc", [&] { return rsxPutc(port, 'a'); });
    show_call(port, "rsxSetParameters",
              [&] { return rsxSetParameters(port, RSX_SPEED_9600, RSX_BITS_8, RSX_PARITY_NONE); });
    show_call(port, "rsxSetStopbits", [&] { return rsxSetStopbits(port, 2); });
    show_call(port, "rsxSetTimeouts", [&] { return rsxSetTimeouts(port, 30); });
    show_call(port, "rsxSetRTS", [&] { return rsxSetRTS(port, 1); });
    show_call(port, "rsxSetDTR", [&] { return rsxSetDTR(port, 1); });
    show_call(port, "rsxGetCTS", [&] { return rsxGetCTS(port, &state); }, "state", &state);
    state = -1;
    show_call(port, "rsxGetDSR", [&] { return rsxGetDSR(port, &state); }, "state", &state);
    show_call(port, "rsxHaveData", [&] { return rsxHaveData(port); });
    show_call(port, "rsxFlushRxQueue", [&] { return rsxFlushRxQueue(port); });
    show_call(port, "rsxFlushTxQueue", [&] { return rsxFlushTxQueue(port); });
    show_call(port, "rsxGetSpeed", [&] { return rsxGetSpeed(port); });
    show_call(port, "rsxSetSpeed", [&] { return rsxSetSpeed(port, 115200); });
    show_call(port, "rsxSetFlowControl", [&] { return rsxSetFlowControl(port, RSX_FLOW_NONE); });
    show_call(port, "rsxSendBreak", [&] { return rsxSendBreak(port, 10); });
    show_call(port, "rsxPendingOutput", [&] { return rsxPendingOutput(port); });
    rsx_handle *ports[1] = {port};
    show_call(port, "rsxWaitPorts", [&] { return rsxWaitPorts(ports, 1, 10000, &ready); }, "ready", &ready);
}

// The end of a round in which a process of its own pulled the adapter
// out: that process waited for, one more read, the close, and adapter
// `next` plugged in. The new adapter's handle, or null.
rsx_handle *end_round(rsx_handle *port, const char *monitor, int next, char *path, size_t size)
{
    wait(nullptr);
    uint8_t bytes[8];
    show_call(port, "rsxRead", [&] { return rsxRead(port, bytes, sizeof bytes); });
    close_showing_lock(port, path);
    return plug_in(monitor, next, path, size);
}

int unplug(const char *monitor)
{
    char path[PATH_MAX + 16];
    rsx_handle *port = plug_in(monitor, 0, path, sizeof path);
    if (port == nullptr)
        return 1;

    // 1: the adapter goes while a read waits (time-out 10 s).
    std::printf("round: read\n");
    uint8_t bytes[8];
    pull_out(monitor, 0, 500);
    double start = now_seconds();
    ssize_t result = rsxRead(port, bytes, sizeof bytes);
    std::printf("blocked: call=rsxRead result=%zd last_error=%d seconds=%.2f\n", result, rsxQueryLastError(port),
                now_seconds() - start);
    if ((port = end_round(port, monitor, 1, path, sizeof path)) == nullptr)
        return 1;

    // 2: the adapter goes while the program waits on it (limit 20 s).
    std::printf("round: wait\n");
    pull_out(monitor, 1, 500);
    rsx_handle *ports[1] = {port};
    int ready = -1;
    start = now_seconds();
    const int waited = rsxWaitPorts(ports, 1, 20000, &ready);
    std::printf("blocked: call=rsxWaitPorts result=%d ready=%d last_error=%d seconds=%.2f\n", waited, ready,
                rsxQueryLastError(port), now_seconds() - start);
    if ((port = end_round(port, monitor, 2, path, sizeof path)) == nullptr)
        return 1;

    // 3: the adapter goes between two calls; then every call on it.
    std::printf("round: between\n");
    pull_out(monitor, 2, 0);
    std::printf("gone: %d\n", await_node("/sys/class/tty/ttyUSB0", false, 20) ? 1 : 0);
    calls_on_gone_port(port);
    close_showing_lock(port, path);
    if ((port = plug_in(monitor, 3, path, sizeof path)) == nullptr)
        return 1;
    close_showing_lock(port, path);
    return 0;
}

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: rsx_probe line DEVICE SPEED BITS PARITY STOPS | modem DEVICE | count [UID] | "
                 "loop DEVICE BYTES | share FIRST SECOND | speed DEVICE RATE... | flow DEVICE | "
                 "break DEVICE MS | wait DEVICE DEVICE | unplug MONITOR\n");
    std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2)
        usage();
    const char *command = argv[1];
    if (std::strcmp(command, "line") == 0 && argc == 7)
        return line(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                    std::atoi(argv[6]));
    if (std::strcmp(command, "modem") == 0 && argc == 3)
        return modem(argv[2]);
    if (std::strcmp(command, "count") == 0 && argc <= 3)
        return count(argc == 3 ? argv[2] : nullptr);
    if (std::strcmp(command, "loop") == 0 && argc == 4)
        return loop(argv[2], std::atol(argv[3]));
    if (std::strcmp(command, "share") == 0 && argc == 4)
        return share(argv[2], argv[3]);
    if (std::strcmp(command, "speed") == 0 && argc >= 4)
        return speed(argv[2], argv + 3, argc - 3);
    if (std::strcmp(command, "flow") == 0 && argc == 3)
        return flow(argv[2]);
    if (std::strcmp(command, "break") == 0 && argc == 4)
        return send_break(argv[2], std::atoi(argv[3]));
    if (std::strcmp(command, "wait") == 0 && argc == 4)
        return wait_ports(argv[2], argv[3]);
    if (std::strcmp(command, "unplug") == 0 && argc == 3)
        return unplug(argv[2]);
    usage();
}
