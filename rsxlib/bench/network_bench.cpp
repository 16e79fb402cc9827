// Moves 1 MiB each way between a client and a pseudo-terminal that a real
// ser2net serves on 127.0.0.1 with RFC 2217, and times one-byte round trips
// (an echo on the pseudo-terminal), for three clients:
//
// - rsxlib: rsxOpenPort("rfc2217://...") and rsxWrite/rsxRead;
// - a plain socket client that does nothing but the Telnet escaping (0xFF
//   doubled out, protocol skipped in), the floor for any RFC 2217 client;
// - Python's serial package (python3-serial, its rfc2217:// client).
//
// Prints the best of several runs for each, and rsxlib's ratio to the
// plain client. A benchmark, not a test: the figures depend on the machine.
// Each run starts once ser2net has let the last client go (a client it
// still holds keeps the port in use for the next); a run that fails all
// the same is tried again, and one that fails every try fails the
// benchmark, saying which run it was and what failed: no figure is left
// out or made up.
#include "rsxlib.h"
#include "pseudo_terminal.h"
#include "ser2net_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t TOTAL = 1 << 20;
constexpr size_t CHUNK = 4096;
constexpr int RUNS = 5;
// Python's client is slow to receive: fewer runs of it.
constexpr int PYTHON_RUNS = 2;
constexpr int ROUND_TRIPS = 300;

using Clock = std::chrono::steady_clock;

std::string payload;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The pty's side: takes `count` bytes from the master; false when fewer came.
bool drain(int master, size_t count)
{
    std::vector<char> buffer(65536);
    size_t got = 0;
    while (got < count) {
        pollfd wait{master, POLLIN, 0};
        if (poll(&wait, 1, 20000) <= 0)
            return false;
        ssize_t n = read(master, buffer.data(), buffer.size());
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

void feed(int master)
{
    size_t done = 0;
    while (done < payload.size()) {
        ssize_t n = write(master, payload.data() + done, std::min(CHUNK, payload.size() - done));
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Echoes bytes on the master until told to stop.
void echo(int master, std::atomic<bool> *stop)
{
    char byte;
    while (!*stop) {
        pollfd wait{master, POLLIN, 0};
        if (poll(&wait, 1, 50) == 1 && read(master, &byte, 1) == 1)
            (void)!write(master, &byte, 1);
    }
}

// A client of the port: the three kinds below.
struct Client {
    virtual ~Client() = default;
    virtual bool send(const char *data, size_t count) = 0;
    // Some data bytes, at most `count`; 0 or less on failure.
    virtual ssize_t receive(char *data, size_t count) = 0;
};

struct LibraryClient : Client {
    rsx_handle *port;
    explicit LibraryClient(const std::string &address)
        : port(rsxOpenPort(address.c_str(), RSX_OPT_REPORT))
    {
        if (port != nullptr)
            rsxSetTimeouts(port, 100);
    }
    ~LibraryClient() override
    {
        if (port != nullptr)
            rsxClosePort(port);
    }
    bool send(const char *data, size_t count) override
    {
        return rsxWrite(port, data, count) == static_cast<ssize_t>(count);
    }
    ssize_t receive(char *data, size_t count) override { return rsxRead(port, data, count); }
};

struct PlainClient : Client {
    int fd = -1;
    bool escape = false;  // after an IAC
    int skip = 0;         // option bytes to skip
    bool inSub = false;   // inside a subnegotiation
    std::vector<char> raw = std::vector<char>(65536);
    explicit PlainClient(int port)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~PlainClient() override
    {
        if (fd >= 0)
            close(fd);
    }
    bool send(const char *data, size_t count) override
    {
        std::vector<char> out;
        out.reserve(2 * count);
        for (size_t at = 0; at < count; ++at) {
            out.push_back(data[at]);
            if (static_cast<unsigned char>(data[at]) == 0xff)
                out.push_back(data[at]);
        }
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    ssize_t receive(char *data, size_t count) override
    {
        for (;;) {
            // A run that stalls fails rather than hangs.
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, 10000) != 1)
                return -1;
            ssize_t n = recv(fd, raw.data(), std::min(count, raw.size()), 0);
            if (n <= 0)
                return n;
            size_t stored = 0;
            for (ssize_t at = 0; at < n; ++at) {
                unsigned char byte = static_cast<unsigned char>(raw[size_t(at)]);
                if (skip > 0) {
                    --skip;
                } else if (escape) {
                    escape = false;
                    if (byte == 0xff && !inSub)
                        data[stored++] = char(byte);
                    else if (byte >= 251)
                        skip = 1;
                    else if (byte == 250)
                        inSub = true;
                    else if (byte == 240)
                        inSub = false;
                } else if (byte == 0xff) {
                    escape = true;
                } else if (!inSub) {
                    data[stored++] = char(byte);
                }
            }
            if (stored > 0)
                return static_cast<ssize_t>(stored);
        }
    }
};

double timeSend(Client &client, int master)
{
    bool drained = false;
    std::thread reader([&] { drained = drain(master, TOTAL); });
    auto start = Clock::now();
    bool sent = true;
    for (size_t at = 0; sent && at < TOTAL; at += CHUNK)
        sent = client.send(payload.data() + at, CHUNK);
    reader.join();
    return sent && drained ? since(start) : -1;
}

double timeReceive(Client &client, int master)
{
    std::vector<char> buffer(CHUNK);
    auto start = Clock::now();
    std::thread writer(feed, master);
    size_t got = 0;
    while (got < TOTAL) {
        ssize_t n = client.receive(buffer.data(), buffer.size());
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    writer.join();
    return got == TOTAL ? since(start) : -1;
}

// Median and 90th percentile of one-byte round trips, in ms.
std::pair<double, double> timeRoundTrips(Client &client, int master)
{
    std::atomic<bool> stop{false};
    std::thread echoer(echo, master, &stop);
    std::vector<double> times;
    for (int trip = 0; trip < ROUND_TRIPS; ++trip) {
        char byte = static_cast<char>('a' + trip % 26), back = 0;
        auto start = Clock::now();
        if (!client.send(&byte, 1) || client.receive(&back, 1) != 1 || back != byte)
            break;
        times.push_back(since(start) * 1e3);
    }
    stop = true;
    echoer.join();
    if (times.empty())
        return {-1, -1};
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 9 / 10]};
}

// Python's client, in a process of its own that times itself and prints
// "send <s>", "receive <s>" and "trip <median ms> <p90 ms>" lines.
const char PYTHON_CLIENT[] = R"(
import serial, sys, time
port = serial.serial_for_url(sys.argv[1] + '?ign_set_control', timeout=10)
total = 1 << 20
data = bytes(range(256)) * (total // 256)
print('ready', flush=True)
mode = sys.stdin.readline().strip()
if mode == 'send':
    start = time.monotonic()
    for at in range(0, total, 4096):
        port.write(data[at:at + 4096])
    port.flush()
    sys.stdin.readline()
    print('send', time.monotonic() - start, flush=True)
elif mode == 'receive':
    start = time.monotonic()
    got = 0
    while got < total:
        chunk = port.read(4096)
        if not chunk:
            break
        got += len(chunk)
    print('receive', time.monotonic() - start if got == total else -1, flush=True)
else:
    times = []
    for trip in range(300):
        start = time.monotonic()
        port.write(b'x')
        if port.read(1) != b'x':
            break
        times.append((time.monotonic() - start) * 1000)
    times.sort()
    print('trip', times[len(times) // 2], times[len(times) * 9 // 10], flush=True)
port.close()
)";

// A line from the Python client, waiting at most 60 s for it.
bool readLine(FILE *from, char *line, int size)
{
    pollfd wait{fileno(from), POLLIN, 0};
    return poll(&wait, 1, 60000) == 1 && std::fgets(line, size, from) != nullptr;
}

struct Python {
    pid_t pid = -1;
    FILE *in = nullptr;
    FILE *out = nullptr;
};

bool startPython(const std::string &address, Python *python)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        return false;
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        return false;
    python->pid = fork();
    if (python->pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        close(toChild[1]);
        close(fromChild[0]);
        execl("/usr/bin/python3", "python3", "-c", PYTHON_CLIENT, address.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    python->in = fdopen(toChild[1], "w");
    python->out = fdopen(fromChild[0], "r");
    char line[64] = {};
    return readLine(python->out, line, sizeof line) && std::strncmp(line, "ready", 5) == 0;
}

void stopPython(Python *python)
{
    if (python->in != nullptr)
        std::fclose(python->in);
    if (python->out != nullptr)
        std::fclose(python->out);
    if (python->pid > 0)
        waitpid(python->pid, nullptr, 0);
}

// One Python run of `mode`; the pty's side done by `side`. Seconds or ms.
template <typename Side>
std::string runPython(const std::string &address, const char *mode, Side side)
{
    Python python;
    std::string result;
    if (startPython(address, &python)) {
        std::fprintf(python.in, "%s\n", mode);
        std::fflush(python.in);
        side();
        std::fprintf(python.in, "\n");
        std::fflush(python.in);
        char line[128] = {};
        if (readLine(python.out, line, sizeof line))
            result = line;
    }
    stopPython(&python);
    return result;
}

void keepBest(double *best, double seconds)
{
    if (seconds > 0 && (*best < 0 || seconds < *best))
        *best = seconds;
}

double mibPerSecond(double seconds)
{
    return seconds > 0 ? 1.0 / seconds : 0;
}

// How often a run is tried before the benchmark fails.
constexpr int TRIES = 3;
// How long ser2net may take to let a client go.
constexpr int RELEASE_MS = 30000;

// Whether ser2net has had a client: until then the pty was never opened,
// and its master sees no hang-up to wait for.
bool served = false;

// Runs `attempt` (which returns what failed, or nullptr) until it
// succeeds, each time once ser2net has let its last client go; false,
// with what failed told, after TRIES failures.
template <typename Attempt>
bool tryRun(const Ser2netServer &server, int master, const char *run, Attempt attempt)
{
    for (int trial = 1; trial <= TRIES; ++trial) {
        if (served && !waitForClientsGone(server, master, RELEASE_MS)) {
            std::fprintf(stderr, "network_bench: %s: ser2net did not let its last client go in %d s\n", run,
                         RELEASE_MS / 1000);
            return false;
        }
        served = true;
        const char *failed = attempt();
        if (failed == nullptr)
            return true;
        std::fprintf(stderr, "network_bench: %s, try %d of %d: %s\n", run, trial, TRIES, failed);
    }
    std::fprintf(stderr, "network_bench: %s failed %d times; no table\n", run, TRIES);
    return false;
}

// Waits until ser2net has opened the pty for its new client: until then
// the master still sees the last client's hang-up, and a read of it fails.
bool waitForPortOpened(int master, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; ++waited) {
        pollfd wait{master, 0, 0};
        if (poll(&wait, 1, 0) == 0 || !(wait.revents & POLLHUP))
            return true;
        usleep(1000);
    }
    return false;
}

// One run of a client made by `make`: 1 MiB each way, and the round trips
// when `trips` is given. What failed, or nullptr.
template <typename Make>
const char *clientRun(Make make, int master, double *send, double *receive, std::pair<double, double> *trips)
{
    std::unique_ptr<Client> client = make();
    if (client == nullptr)
        return "the client could not connect";
    if (!waitForPortOpened(master, RELEASE_MS))
        return "ser2net did not open the pty for the client";
    double sent = timeSend(*client, master);
    if (sent <= 0)
        return "sending 1 MiB failed";
    double received = timeReceive(*client, master);
    if (received <= 0)
        return "receiving 1 MiB failed";
    std::pair<double, double> tripTimes{0, 0};
    if (trips != nullptr) {
        tripTimes = timeRoundTrips(*client, master);
        if (tripTimes.first < 0)
            return "the round trips failed";
        *trips = tripTimes;
    }
    keepBest(send, sent);
    keepBest(receive, received);
    return nullptr;
}

} // namespace

int main()
{
    signal(SIGPIPE, SIG_IGN);
    for (size_t at = 0; at < TOTAL; ++at)
        payload += static_cast<char>((at * 7 + at / 4096) & 0xff);

    PseudoTerminal pty;
    Ser2netServer server;
    std::string why;
    if (!openPseudoTerminal(&pty) || !startSer2net(pty.slave, &server, &why)) {
        std::fprintf(stderr, "network_bench: no ser2net to measure with: %s\n", why.c_str());
        closePseudoTerminal(&pty);
        return 77;
    }
    std::string address = ser2netAddress(server);

    double librarySend = -1, libraryReceive = -1, plainSend = -1, plainReceive = -1;
    std::pair<double, double> libraryTrip{-1, -1}, plainTrip{-1, -1};
    double pythonSend = -1, pythonReceive = -1;
    double pythonTripMedian = -1, pythonTripP90 = -1;
    auto makeLibrary = [&]() -> std::unique_ptr<Client> {
        std::unique_ptr<LibraryClient> client(new LibraryClient(address));
        return client->port != nullptr ? std::move(client) : nullptr;
    };
    auto makePlain = [&]() -> std::unique_ptr<Client> {
        std::unique_ptr<PlainClient> client(new PlainClient(server.port));
        return client->fd >= 0 ? std::move(client) : nullptr;
    };
    bool passed = true;
    char run[64];
    for (int number = 1; passed && number <= RUNS; ++number) {
        std::snprintf(run, sizeof run, "run %d of %d of rsxlib", number, RUNS);
        passed = tryRun(server, pty.master, run, [&] {
            return clientRun(makeLibrary, pty.master, &librarySend, &libraryReceive,
                             number == 1 ? &libraryTrip : nullptr);
        });
        std::snprintf(run, sizeof run, "run %d of %d of the plain socket", number, RUNS);
        passed = passed && tryRun(server, pty.master, run, [&] {
            return clientRun(makePlain, pty.master, &plainSend, &plainReceive, number == 1 ? &plainTrip : nullptr);
        });
    }
    for (int number = 1; passed && number <= PYTHON_RUNS; ++number) {
        std::snprintf(run, sizeof run, "run %d of %d of python3-serial (send)", number, PYTHON_RUNS);
        passed = tryRun(server, pty.master, run, [&]() -> const char * {
            double seconds = -1;
            std::string line = runPython(address, "send", [&] { drain(pty.master, TOTAL); });
            if (std::sscanf(line.c_str(), "send %lf", &seconds) != 1 || seconds <= 0)
                return "sending 1 MiB failed";
            keepBest(&pythonSend, seconds);
            return nullptr;
        });
        std::snprintf(run, sizeof run, "run %d of %d of python3-serial (receive)", number, PYTHON_RUNS);
        passed = passed && tryRun(server, pty.master, run, [&]() -> const char * {
            double seconds = -1;
            std::string line = runPython(address, "receive", [&] { feed(pty.master); });
            if (std::sscanf(line.c_str(), "receive %lf", &seconds) != 1 || seconds <= 0)
                return "receiving 1 MiB failed";
            keepBest(&pythonReceive, seconds);
            return nullptr;
        });
    }
    passed = passed && tryRun(server, pty.master, "the round trips of python3-serial", [&]() -> const char * {
        std::atomic<bool> stop{false};
        std::thread echoer(echo, pty.master, &stop);
        std::string line = runPython(address, "trip", [] {});
        stop = true;
        echoer.join();
        if (std::sscanf(line.c_str(), "trip %lf %lf", &pythonTripMedian, &pythonTripP90) != 2 || pythonTripMedian <= 0)
            return "the round trips failed";
        return nullptr;
    });
    stopSer2net(&server);
    closePseudoTerminal(&pty);
    if (!passed)
        return 1;

    std::printf("1 MiB through ser2net (RFC 2217, chardelay off) and a pseudo-terminal, best of %d runs (Python: %d)\n",
                RUNS, PYTHON_RUNS);
    std::printf("%-22s %14s %14s %22s\n", "client", "send MiB/s", "receive MiB/s", "round trip ms (p50/p90)");
    std::printf("%-22s %14.2f %14.2f %14.3f/%.3f\n", "rsxlib", mibPerSecond(librarySend),
                mibPerSecond(libraryReceive), libraryTrip.first, libraryTrip.second);
    std::printf("%-22s %14.2f %14.2f %14.3f/%.3f\n", "plain socket", mibPerSecond(plainSend),
                mibPerSecond(plainReceive), plainTrip.first, plainTrip.second);
    std::printf("%-22s %14.2f %14.2f %14.3f/%.3f\n", "python3-serial", mibPerSecond(pythonSend),
                mibPerSecond(pythonReceive), pythonTripMedian, pythonTripP90);
    std::printf("rsxlib time / plain socket time: send %.3f, receive %.3f\n", librarySend / plainSend,
                libraryReceive / plainReceive);
    return 0;
}
