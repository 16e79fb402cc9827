// Replays an event log into the display model: every byte that went out on
// the SPI bus reaches the controller as a command or as data, as the level
// of the register-select pin was at that moment.
#ifndef HOSTSIM_DISPLAY_DISPLAY_REPLAY_H
#define HOSTSIM_DISPLAY_DISPLAY_REPLAY_H

#include "log_reader.h"
#include "st7036_model.h"

#include <cstdint>
#include <vector>

struct wire_byte {
    double time; // when its message went out
    uint8_t byte;
    int rs;      // register-select level: 0 command, 1 data
};

// Feeds the bytes of the log's successful SPI messages to *display and, when
// bytes is given, lists them. rs_pin is the GPIO number of the RS line; with
// -1 it is the pin whose value or direction was written last.
void replay_log(const std::vector<log_entry> &entries, int rs_pin, st7036_state *display,
                std::vector<wire_byte> *bytes);

#endif
