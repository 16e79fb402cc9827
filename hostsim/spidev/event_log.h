// The event log: one line per SPI call and GPIO write, in the order they
// happen, each starting with a time stamp of the monotonic clock:
//   <seconds>.<nanoseconds> <event> key=value ...
// Values hold no blanks: data is written with escapes (\n, \\, \xNN) and
// byte strings as upper-case hexadecimal without separators.
#ifndef HOSTSIM_SPIDEV_EVENT_LOG_H
#define HOSTSIM_SPIDEV_EVENT_LOG_H

#include <cstddef>
#include <cstdint>

// Appends one line (the time stamp and a blank come first, the newline is
// added) when a log file is set.
void log_event(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes bytes as upper-case hexadecimal into out (size bytes, always
// terminated). Long data is cut and ends in "...".
void hex_text(char *out, size_t size, const uint8_t *data, size_t count);

// Writes data with escapes for blanks, backslashes and unprintable bytes.
void escaped_text(char *out, size_t size, const char *data, size_t count);

// "ok", or the errno's name (or number).
const char *result_text(int error, char *buf, size_t size);

#endif
