/*
 * Walks the log once, in order, keeping the level of each GPIO pin as it goes. An SPI message
 * takes the level its register-select pin has at that point, and its bytes go to the model as
 * commands or data. The order of the entries therefore decides what a byte means.
 */
#include "display_replay.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Reads "gpio<N>/<file>" into N and the file name.
bool pin_file(const std::string &name, int *pin, std::string *file)
{
    // "gpio17/value" gives 17 and "value". Names without a number, such as "export" or
    // "gpio/value", are refused.
    if (name.compare(0, 4, "gpio") != 0)
        return false;
    size_t slash = name.find('/');
    if (slash == std::string::npos || slash == 4)
        return false;
    for (size_t i = 4; i < slash; i++)
        if (name[i] < '0' || name[i] > '9')
            return false;
    *pin = atoi(name.substr(4, slash - 4).c_str());
    *file = name.substr(slash + 1);
    return true;
}

} // namespace

void replay_log(const std::vector<log_entry> &entries, int rs_pin, st7036_state *display,
                std::vector<wire_byte> *bytes)
{
    std::map<int, int> levels; // output level of each pin driven so far
    int last_pin = -1;
    for (const log_entry &entry : entries) {
        // A failed write changed no pin and sent no byte, so it must not count.
        const std::string *result = log_field(entry, "result");
        if (!result || *result != "ok")
            continue;
        if (entry.event == "gpio-write") {
            const std::string *file_name = log_field(entry, "file");
            const std::string *data = log_field(entry, "data");
            int pin = -1;
            std::string file;
            if (!file_name || !data || !pin_file(*file_name, &pin, &file))
                continue;
            std::string text = unescape(*data);
            // Shell commands such as echo end the value with a line feed.
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            if (file == "value") {
                levels[pin] = strtol(text.c_str(), nullptr, 0) != 0 ? 1 : 0;
                last_pin = pin;
            } else if (file == "direction") {
                // "high" and "low" set direction and level in one write; other words leave the
                // known level alone.
                if (text == "high")
                    levels[pin] = 1;
                else if (text == "low" || text == "out")
                    levels[pin] = 0;
                last_pin = pin;
            }
        } else if (entry.event == "spi-msg" || entry.event == "spi-write") {
            const std::string *tx = log_field(entry, "tx");
            if (!tx)
                continue;
            const int pin = rs_pin >= 0 ? rs_pin : last_pin;
            auto level = levels.find(pin);
            // A pin not driven yet counts as low, so its bytes are commands.
            const int rs = level == levels.end() ? 0 : level->second;
            for (uint8_t byte : hex_bytes(*tx)) {
                if (rs)
                    st7036_data(display, byte);
                else
                    st7036_command(display, byte);
                if (bytes)
                    bytes->push_back({entry.time, byte, rs});
            }
        }
    }
}
