// A real ser2net serving a pseudo-terminal of the test with RFC 2217 on
// 127.0.0.1, for the tests and the benchmark of network ports. Started in
// the foreground with its configuration in a temporary folder, stopped by
// its process id.
#ifndef RSXLIB_TEST_SER2NET_SERVER_H
#define RSXLIB_TEST_SER2NET_SERVER_H

#include <string>
#include <sys/types.h>

struct Ser2netServer {
    pid_t pid = -1;
    int port = 0;
    std::string folder; // its configuration and log

    Ser2netServer() = default;
    Ser2netServer(const Ser2netServer &) = delete;
    Ser2netServer &operator=(const Ser2netServer &) = delete;
    // Stops it, if it still runs, and removes its folder, also when a test
    // ends early.
    ~Ser2netServer();
};

// The ser2net program, or empty when it is not installed.
std::string ser2netProgram();

// A TCP port on 127.0.0.1 that nothing listens on now.
int unusedPort();

// Starts ser2net serving `device` (a pty's slave) on an unused port of
// 127.0.0.1, and waits until ser2net itself listens there (another
// process that took the port first makes it try another). False, with the
// reason in *why, when it does not come up.
bool startSer2net(const std::string &device, Ser2netServer *server, std::string *why);
// Starts ser2net serving `device` on the given port of 127.0.0.1, as a
// server that stops and starts again does (the port one that an earlier
// server had); false, with the reason, when it cannot take the port.
bool startSer2netOn(const std::string &device, int port, Ser2netServer *server, std::string *why);
// Stops it (SIGTERM until it ends, SIGKILL after 10 s) and removes its folder.
void stopSer2net(Ser2netServer *server);

// Waits until ser2net has let its last client go and closed the pty
// (whose master then sees the hang-up), at most `milliseconds`; it refuses
// a new client until then. Input waiting on the master is discarded.
bool waitForPortRelease(int master, int milliseconds);

// Waits as waitForPortRelease, and then until ser2net has closed its side
// of every connection of its port: a client it has not closed yet keeps
// the port in use for the next one. False when that took longer than
// `milliseconds` (each).
bool waitForClientsGone(const Ser2netServer &server, int master, int milliseconds);

// "rfc2217://127.0.0.1:<port>".
std::string ser2netAddress(const Ser2netServer &server);

#endif
