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
};

// The ser2net program, or empty when it is not installed.
std::string ser2netProgram();

// A TCP port on 127.0.0.1 that nothing listens on now.
int unusedPort();

// True once something listens on 127.0.0.1:`port` (read from
// /proc/net/tcp, without connecting), waiting at most `milliseconds`.
bool waitForListener(int port, int milliseconds);

// Starts ser2net serving `device` (a pty's slave) on an unused port of
// 127.0.0.1. False, with the reason in *why, when it does not come up.
bool startSer2net(const std::string &device, Ser2netServer *server, std::string *why);
// Stops it (SIGTERM, waited for) and removes its folder.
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
