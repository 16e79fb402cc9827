/*
 * Turns a trace log of SPI flash traffic into lists of frames grouped by step. Bytes gather
 * between a select and its deselect line; the finished frame then either switches the current
 * marker or is stored as hex text under it.
 */
#include "wire_log.h"

#include "guest_output.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// Four equal bytes 0x41 to 0x7f: marker 1 to 63.
bool is_marker(const std::string &frame)
{
    // Where char is signed, a byte from 0x80 up is negative and fails the first comparison; where
    // it is unsigned, it fails the second.
    return frame.size() == 4 && frame[0] > 0x40 && frame[0] <= 0x7f && frame[1] == frame[0] &&
           frame[2] == frame[0] && frame[3] == frame[0];
}

} // namespace

std::map<int, frame_list> frames_by_marker(const std::string &log_path)
{
    std::map<int, frame_list> steps;
    int marker = -1;
    bool selected = false;
    std::string frame; // the raw bytes of the frame being received
    std::istringstream log(read_file(log_path));
    std::string line;
    while (std::getline(log, line)) {
        // "m25p80_select [0x...] select" / "... deselect"
        // "m25p80_transfer [0x...] Transfer state 0x0 len ... tx 0x55"
        if (line.rfind("m25p80_select ", 0) == 0) {
            // Both kinds of line contain "select", so only the ending tells them apart.
            const bool select = line.size() >= 9 && line.compare(line.size() - 9, 9, " deselect") != 0;
            // A frame counts only once deselected, so one still open when the log ends is dropped.
            if (selected && !select) {
                if (is_marker(frame)) {
                    marker = static_cast<unsigned char>(frame[0]) - 0x40;
                    // Creates the entry even if no frame follows; a repeated marker number adds to
                    // its earlier list.
                    steps[marker];
                } else if (marker >= 0) {
                    std::string text;
                    char byte[4];
                    for (unsigned char c : frame) {
                        std::snprintf(byte, sizeof byte, "%s%02x", text.empty() ? "" : " ", c);
                        text += byte;
                    }
                    steps[marker].push_back(text);
                }
            }
            selected = select;
            frame.clear();
        } else if (line.rfind("m25p80_transfer ", 0) == 0 && selected) {
            size_t tx = line.rfind(" tx 0x");
            if (tx != std::string::npos)
                frame += static_cast<char>(std::strtoul(line.c_str() + tx + 6, nullptr, 16));
        }
    }
    return steps;
}
