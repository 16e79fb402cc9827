// rsxterm's command line: the port, its line settings and how the session
// runs.
#ifndef RSXLIB_TOOLS_TERM_OPTIONS_H
#define RSXLIB_TOOLS_TERM_OPTIONS_H

#include "enter_mapping.h"
#include "file_send.h"

#include <cstdint>

struct term_options {
    const char *port;          // PORT as given; null to choose the one USB adapter
    long speed;                // bit/s
    int dataBits;              // 5 to 8
    char parity;               // 'N', 'E' or 'O'
    int stopBits;              // 1 or 2
    int flow;                  // RSX_FLOW_ value
    bool lock;                 // take the port's lock file
    unsigned char escape;      // the byte that starts an escape command
    long quietMs;              // scripted use: how long the port must be quiet after the input ends
    const char *logPath;       // null for no log
    unsigned stampKinds;       // line_stamp.h STAMP_ bits marking each line; 0 for none
    bool reconnect;            // wait for a port that is gone to come back
    long long charDelayUs;     // what is sent: the delay between two bytes
    long long lineDelayUs;     // and after a line's end
    enter_map enter;           // what the Enter key sends
    bool lfNewline;            // a lone LF from the port shown as a new line
    bool hex;                  // the port's bytes shown as hex rows
    const char *sendPath;      // a file to send at start; null for none
    send_protocol protocol;    // and how
};

// What the command line asks for.
enum options_outcome { OPTIONS_RUN, OPTIONS_HELP, OPTIONS_WRONG };

// Reads the arguments into `options` (defaults first). On OPTIONS_WRONG a
// line saying what is wrong has been printed to standard error.
options_outcome readOptions(int argc, char **argv, term_options &options);

// The usage text that --help prints.
extern const char *const TERM_HELP;

// The format word of the options, e.g. "8N1", in `word` (4 bytes).
void formatWord(const term_options &options, char *word);
// The flow control's word: "none", "rts-cts" or "xon-xoff".
const char *flowWord(int flow);
// How the escape byte is typed, e.g. "Ctrl-]", in `name` (8 bytes).
void escapeName(unsigned char escape, char *name);

#endif
