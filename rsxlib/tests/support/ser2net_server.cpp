#include "ser2net_server.h"

#include "wait_until.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool executable(const std::string &path)
{
    return access(path.c_str(), X_OK) == 0;
}

// Whether /proc/net/tcp shows a socket on 127.0.0.1:`port` in one of
// `states` (the table's hexadecimal codes, blank-separated): "0A" is
// listening; "01 08" a connection that ser2net has not let go yet, still
// open or closed by the client alone. The inode of the first such socket
// goes to *inode when given.
bool socketOn(int port, const std::string &states, unsigned long *inode = nullptr)
{
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long number = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> number;
        if (local == wanted && (" " + states + " ").find(" " + state + " ") != std::string::npos) {
            if (inode != nullptr)
                *inode = number;
            return true;
        }
    }
    return false;
}

// The inode of the socket listening on 127.0.0.1:`port`, or 0 when
// nothing listens there.
unsigned long listenerInode(int port)
{
    unsigned long inode = 0;
    return socketOn(port, "0A", &inode) ? inode : 0;
}

// Whether process `pid` holds the socket with `inode`: the port is taken by
// the ser2net just started, not by another test's server that took the
// port first (tests run side by side, and a port that was free a moment
// ago may be anybody's now).
bool holdsSocket(pid_t pid, unsigned long inode)
{
    char wanted[48];
    std::snprintf(wanted, sizeof wanted, "socket:[%lu]", inode);
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR *descriptors = opendir(folder.c_str());
    if (descriptors == nullptr)
        return false;
    bool held = false;
    while (dirent *entry = readdir(descriptors)) {
        char target[64];
        std::string link = folder + "/" + entry->d_name;
        ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        if (std::strcmp(target, wanted) == 0) {
            held = true;
            break;
        }
    }
    closedir(descriptors);
    return held;
}

// Whether process `pid` has ended (reaped here).
bool ended(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == pid;
}

// Ends the child `pid`: SIGTERM, sent again every 100 ms (a SIGTERM that
// reaches ser2net while it is still starting can be lost), SIGKILL after
// 10 s; then reaped.
void endServer(pid_t pid)
{
    for (int waited = 0; waited < 10000; waited += 100) {
        kill(pid, SIGTERM);
        if (waitUntil([pid] { return ended(pid); }, 100, 5))
            return;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

std::string ser2netProgram()
{
    for (const char *path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
        if (executable(path))
            return path;
    }
    return "";
}

int unusedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Waits until ser2net `pid` itself listens on `port`; false at once when
// it has ended or another process holds the port.
static bool waitForOwnListener(pid_t pid, int port, int milliseconds)
{
    bool lost = false;
    bool up = waitUntil(
        [&] {
            unsigned long inode = listenerInode(port);
            if (inode != 0 && holdsSocket(pid, inode))
                return true;
            // A listener of another process: ours could not bind the port.
            lost = (inode != 0 && !holdsSocket(pid, inode)) || kill(pid, 0) != 0;
            return lost;
        },
        milliseconds, 5);
    return up && !lost;
}

// Starts ser2net serving `device` on `port` with its configuration in
// the server's folder, and waits until it listens there itself; false
// (the process ended) when it does not.
static bool startOn(const std::string &program, const std::string &device, int port, Ser2netServer *server)
{
    server->port = port;
    std::string configuration = server->folder + "/ser2net.yaml";
    std::ofstream(configuration)
        << "%YAML 1.1\n---\nconnection: &port\n"
        << "    accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
        << "    connector: serialdev(nouucplock=true)," << device << ",115200n81,local,nobreak\n"
        << "    options:\n      chardelay: false\n";
    std::string log = server->folder + "/ser2net.log";
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        int none = open("/dev/null", O_RDONLY);
        dup2(none, STDIN_FILENO);
        execl(program.c_str(), "ser2net", "-c", configuration.c_str(), "-n", "-d", (char *)nullptr);
        _exit(127);
    }
    server->pid = pid;
    if (pid > 0 && waitForOwnListener(pid, port, 5000))
        return true;
    if (pid > 0)
        endServer(pid);
    server->pid = -1;
    return false;
}

// A folder of its own for the server's configuration and log.
static bool makeFolder(Ser2netServer *server, std::string *why)
{
    char folder[] = "/tmp/rsxlib-ser2net.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        *why = "no temporary folder";
        return false;
    }
    server->folder = folder;
    return true;
}

bool startSer2net(const std::string &device, Ser2netServer *server, std::string *why)
{
    std::string program = ser2netProgram();
    if (program.empty()) {
        *why = "ser2net is not installed (scripts/install-deps installs it)";
        return false;
    }
    if (!makeFolder(server, why))
        return false;
    // A port the system does not use now; ser2net takes it a moment later.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOn(program, device, unusedPort(), server))
            return true;
    }
    *why = "ser2net did not come up (log in " + server->folder + ")";
    return false;
}

bool startSer2netOn(const std::string &device, int port, Ser2netServer *server, std::string *why)
{
    std::string program = ser2netProgram();
    if (program.empty()) {
        *why = "ser2net is not installed (scripts/install-deps installs it)";
        return false;
    }
    if (!makeFolder(server, why))
        return false;
    if (startOn(program, device, port, server))
        return true;
    *why = "ser2net did not come up on port " + std::to_string(port) + " (log in " + server->folder + ")";
    return false;
}

Ser2netServer::~Ser2netServer()
{
    stopSer2net(this);
}

void stopSer2net(Ser2netServer *server)
{
    if (server->pid > 0) {
        endServer(server->pid);
        server->pid = -1;
    }
    if (!server->folder.empty()) {
        std::string configuration = server->folder + "/ser2net.yaml";
        std::string log = server->folder + "/ser2net.log";
        unlink(configuration.c_str());
        unlink(log.c_str());
        rmdir(server->folder.c_str());
        server->folder.clear();
    }
}

bool waitForPortRelease(int master, int milliseconds)
{
    char sink[4096];
    for (int waited = 0; waited < milliseconds; waited += 10) {
        pollfd wait{master, POLLIN, 0};
        poll(&wait, 1, 10);
        if (wait.revents & POLLHUP)
            return true;
        if (wait.revents & POLLIN)
            (void)!read(master, sink, sizeof sink);
    }
    return false;
}

std::string ser2netAddress(const Ser2netServer &server)
{
    return "rfc2217://127.0.0.1:" + std::to_string(server.port);
}

bool waitForClientsGone(const Ser2netServer &server, int master, int milliseconds)
{
    return waitForPortRelease(master, milliseconds) &&
           waitUntil([&server] { return !socketOn(server.port, "01 08"); }, milliseconds, 5);
}
