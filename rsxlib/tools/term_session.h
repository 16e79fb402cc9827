// One rsxterm session: the port and what the session's parts share about
// it. The pump (term_pump.h) moves the bytes; the escape commands
// (escape_commands.h) and the port's going and coming back (port_return.h)
// act on the same record.
#ifndef RSXLIB_TOOLS_TERM_SESSION_H
#define RSXLIB_TOOLS_TERM_SESSION_H

#include "port_choice.h"
#include "rsxlib.h"
#include "session_log.h"
#include "term_options.h"

#include <cstddef>

// Exit statuses.
constexpr int EXIT_DONE = 0;     // the session ended: quit, end of input
constexpr int EXIT_FAILED = 1;   // the port cannot be opened or set up, a transfer failed
constexpr int EXIT_USAGE = 2;    // a wrong command line, or no port to choose
constexpr int EXIT_LOCKED = 3;   // another process holds the port's lock
constexpr int EXIT_GONE = 4;     // the port is gone (without --reconnect)
constexpr int RUNNING = -1;      // status while the session goes on

constexpr size_t SPEED_DIGITS = 11;

enum escape_state {
    KEYS_PLAIN,     // keys go to the port
    KEYS_COMMAND,   // the escape key came: the next key is a command
    KEYS_SPEED,     // a new speed is being typed
    KEYS_PROTOCOL,  // the protocol to send a file with is being chosen
    KEYS_PATH,      // the path of the file to send is being typed
};

constexpr size_t PATH_TYPED_SIZE = 1024;

struct term_session {
    term_options settings;   // the command line's, the speed as last changed
    port_target target;
    rsx_handle *port;        // null while the port is gone
    bool interactive;        // standard input is a terminal
    int dtr;                 // output line levels as last set: 1 raised, 0 dropped
    int rts;
    session_log log;
    int status;              // RUNNING, or the exit status the session ends with
    escape_state keys;
    long speedTyped;         // the speed typed so far (KEYS_SPEED)
    size_t speedLength;      // and its number of digits
    send_protocol protocol;  // the protocol chosen for a file (KEYS_PATH)
    char pathTyped[PATH_TYPED_SIZE]; // the file's path typed so far, zero-terminated
    size_t pathLength;
};

// Sends bytes typed or piped in to the port (nothing while it is gone). A
// port that is gone is handed to portGone(); another failure ends the
// session with EXIT_FAILED.
void sendToPort(term_session &session, const unsigned char *bytes, size_t count);

#endif
