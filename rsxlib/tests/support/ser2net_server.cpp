#include "ser2net_server.h"

#include "wait_until.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
// open or closed by the client alone.
bool socketOn(int port, const std::string &states)
{
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && (" " + states + " ").find(" " + state + " ") != std::string::npos)
            return true;
    }
    return false;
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

bool waitForListener(int port, int milliseconds)
{
    return waitUntil([port] { return socketOn(port, "0A"); }, milliseconds, 5);
}

bool startSer2net(const std::string &device, Ser2netServer *server, std::string *why)
{
    std::string program = ser2netProgram();
    if (program.empty()) {
        *why = "ser2net is not installed (scripts/install-deps installs it)";
        return false;
    }
    char folder[] = "/tmp/rsxlib-ser2net.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        *why = "no temporary folder";
        return false;
    }
    server->folder = folder;
    // A port the system does not use now; ser2net takes it a moment later.
    for (int attempt = 0; attempt < 5; ++attempt) {
        server->port = unusedPort();
        std::string configuration = server->folder + "/ser2net.yaml";
        std::ofstream(configuration)
            << "%YAML 1.1\n---\nconnection: &port\n"
            << "    accepter: telnet(rfc2217),tcp,127.0.0.1," << server->port << "\n"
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
        if (pid > 0 && waitForListener(server->port, 5000))
            return true;
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        server->pid = -1;
    }
    *why = "ser2net did not come up (log in " + server->folder + ")";
    return false;
}

void stopSer2net(Ser2netServer *server)
{
    if (server->pid > 0) {
        kill(server->pid, SIGTERM);
        waitpid(server->pid, nullptr, 0);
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
