// One rsxterm session: the port and what the session's parts share about
// it. The pump (term_pump.h) moves the bytes; the escape commands
// (escape_commands.h) and the port's going and coming back (port_return.h)
// act on the same record. What is sent may wait for its delays
// (send_pacing.h); what is shown passes the screen's transforms
// (screen_view.h).
#ifndef RSXLIB_TOOLS_TERM_SESSION_H
#define RSXLIB_TOOLS_TERM_SESSION_H

#include "buffered_out.h"
#include "delay_entry.h"
#include "port_choice.h"
#include "port_output.h"
#include "rsxlib.h"
#include "screen_view.h"
#include "send_pacing.h"
#include "session_log.h"
#include "term_options.h"

#include <cstddef>

// Exit statuses.
constexpr int EXIT_DONE = 0;     // the session ended: quit, end of input
constexpr int EXIT_FAILED = 1;   // the port cannot be opened or set up, a transfer failed, standard output takes nothing
constexpr int EXIT_USAGE = 2;    // a wrong command line, or no port to choose
constexpr int EXIT_LOCKED = 3;   // another process holds the port's lock
constexpr int EXIT_GONE = 4;     // the port is gone (without --reconnect)
constexpr int RUNNING = -1;      // status while the session goes on

constexpr size_t SPEED_DIGITS = 11;

enum escape_state {
    KEYS_PLAIN,     // keys go to the port
    KEYS_COMMAND,   // the escape key came: the next key is a command
    KEYS_SPEED,     // a new speed is being typed
    KEYS_DELAY,     // a new delay is being typed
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
    delay_entry delayTyped;  // the delay typed so far (KEYS_DELAY)
    bool lineDelayTyped;     // and whether it is the line delay's
    bool screenIsTerminal;   // standard output is a terminal: the screen's transforms apply
    screen_view screen;
    buffered_out screenOut;
    send_pacing pacing;      // large: a session is not kept on the stack
    port_output output;      // bytes waiting for the port to take them
    send_protocol protocol;  // the protocol chosen for a file (KEYS_PATH)
    char pathTyped[PATH_TYPED_SIZE]; // the file's path typed so far, zero-terminated
    size_t pathLength;
};

// Queues bytes typed or piped in for the port (nothing while it is gone);
// the pump sends them as the port takes them (port_output.h). At most
// outputRoom() bytes are taken. Typed and piped bytes come here through
// paced_input.h, which holds them back while delays apply.
void sendToPort(term_session &session, const unsigned char *bytes, size_t count);

#endif
