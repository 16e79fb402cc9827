// For tests: runs a board program under boardsim (behind the emulator when
// cross-building) and collects what it did: standard output and error, how
// it ended, and the event log of the stand-ins.
#ifndef HOSTSIM_BOARDSIM_BOARD_RUN_H
#define HOSTSIM_BOARDSIM_BOARD_RUN_H

#include "display_replay.h"
#include "log_reader.h"

#include <string>
#include <vector>

struct board_result {
    std::string out;
    std::string err;
    int status = -1; // wait status of boardsim, which ends as the program did
    std::vector<log_entry> log;
};

struct board_run {
    std::vector<std::string> options; // boardsim options
    std::string program;              // path of the board program
    std::vector<std::string> args;
    std::string folder;               // holds gpio/ and events.log; empty: a fresh one
    bool show_display = false;        // leave boardsim's display on its standard output
};

// A new temporary folder, and its removal.
std::string make_test_folder();
void remove_test_folder(const std::string &path);

board_result run_board(const board_run &run);

// Runs command (its first word looked up in PATH) and collects standard
// output and error and the wait status; the log stays empty. A core file
// is never written. Lines that qemu-user adds when its program dies of a
// signal are left out of the error output, here and in run_board.
board_result run_command(const std::vector<std::string> &command);

// The bytes that went out, each as "c" (RS 0, command) or "d" (RS 1, data)
// and two hexadecimal digits, separated by blanks: "c06 d48 d69".
std::string wire_text(const std::vector<log_entry> &log);
// The successful SPI messages, in order.
std::vector<wire_byte> wire_bytes(const std::vector<log_entry> &log);
// Events of one kind.
std::vector<log_entry> events(const std::vector<log_entry> &log, const std::string &event);
// "file=data=result" of each GPIO write, data unescaped.
std::vector<std::string> gpio_writes(const std::vector<log_entry> &log);

// A test name from a case's index and arguments: letters and digits kept,
// everything else an underscore.
std::string case_name(size_t index, const std::vector<std::string> &args);

bool exited_with(const board_result &result, int code);
bool killed_by(const board_result &result, int sig);

#endif
