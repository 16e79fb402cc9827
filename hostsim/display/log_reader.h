// Reads the stand-ins' event log: "<seconds> <event> key=value ..." lines.
#ifndef HOSTSIM_DISPLAY_LOG_READER_H
#define HOSTSIM_DISPLAY_LOG_READER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct log_entry {
    double time; // seconds of the monotonic clock
    std::string event;
    std::vector<std::pair<std::string, std::string>> fields;
};

// The words of text between separators; empty words are dropped.
std::vector<std::string> split_words(const std::string &text, char separator);
// Gives back false for a line that is not an event.
bool parse_log_line(const std::string &line, log_entry *entry);
// Every event of the file, in order; empty when it cannot be read.
std::vector<log_entry> read_log(const std::string &path);
// The value of key, or null.
const std::string *log_field(const log_entry &entry, const char *key);
// Upper- or lower-case hexadecimal without separators to bytes.
std::vector<uint8_t> hex_bytes(const std::string &text);
// Undoes the escapes of written data (\n, \\, \xNN).
std::string unescape(const std::string &text);

#endif
