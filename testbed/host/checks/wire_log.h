// The bytes on the ARM guest's SPI wire, from QEMU's log of its flash
// (-trace m25p80_select -trace m25p80_transfer): one frame per chip-select
// period, split at the marker frames that the guest's scenarios put on the
// bus before each step ("@M" and two digits, see spi-lib.sh).
#ifndef TESTBED_WIRE_LOG_H
#define TESTBED_WIRE_LOG_H

#include <map>
#include <string>
#include <vector>

// Each frame as hexadecimal bytes ("f0 aa 0f aa 55").
using frame_list = std::vector<std::string>;

// The frames after each marker, up to the next one, keyed by the marker's
// number; frames before the first marker are left out.
std::map<int, frame_list> frames_by_marker(const std::string &log_path);

#endif
