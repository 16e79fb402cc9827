/*
 * Formats events into time-stamped lines and appends them to the configured log file, which is
 * opened when the first event arrives. The text helpers turn raw bytes and error numbers into
 * values without blanks, which callers then pass to log_event as arguments. The line buffer and
 * the log descriptor are shared and have no lock here, so calls must not overlap; interpose.cpp
 * holds its own lock around the calls that log.
 */
#include "event_log.h"

#include "real_calls.h"
#include "sim_config.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>

namespace {

int log_fd = -1;
// Set before the attempt, so a missing path or a failed open is not tried again and later events
// are dropped quietly.
bool log_tried = false;

int open_log()
{
    if (!log_tried) {
        log_tried = true;
        const sim_config &config = sim_config_get();
        if (config.log_path[0] != '\0')
            log_fd = real_open(config.log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    return log_fd;
}

} // namespace

void log_event(const char *format, ...)
{
    int fd = open_log();
    if (fd < 0)
        return;
    static char line[24576];
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int length = snprintf(line, sizeof line, "%lld.%09ld ", static_cast<long long>(now.tv_sec),
                          static_cast<long>(now.tv_nsec));
    va_list args;
    va_start(args, format);
    int body = vsnprintf(line + length, sizeof line - static_cast<size_t>(length) - 1, format, args);
    va_end(args);
    if (body < 0)
        body = 0;
    length += body;
    // vsnprintf returns the length the full text would have had, not what it stored. A body of
    // 30000 characters is thus cut back to a length of 24574, and the newline takes the place of
    // the terminator there.
    if (static_cast<size_t>(length) > sizeof line - 2)
        length = sizeof line - 2;
    line[length++] = '\n';
    // One write per line keeps lines whole when several processes append.
    real_write(fd, line, static_cast<size_t>(length));
}

void hex_text(char *out, size_t size, const uint8_t *data, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    if (size == 0)
        return;
    size_t used = 0;
    for (size_t i = 0; i < count; i++) {
        // Keeps room for two digits plus "..." and the terminator. With size 10, three bytes give
        // six digits, then a fourth would need 6 + 6 = 12, so the dots follow. A non-zero size
        // must be at least 4.
        if (used + 2 + 4 > size) {
            memcpy(out + used, "...", 3);
            used += 3;
            break;
        }
        out[used++] = digits[data[i] >> 4];
        out[used++] = digits[data[i] & 0x0F];
    }
    out[used] = '\0';
}

// Cuts as hex_text does, but adds each escape whole, so none is split. A blank becomes \x20, and
// the longest piece is four characters, which with its terminator fills piece.
void escaped_text(char *out, size_t size, const char *data, size_t count)
{
    if (size == 0)
        return;
    size_t used = 0;
    for (size_t i = 0; i < count; i++) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        char piece[5];
        if (c == '\n')
            snprintf(piece, sizeof piece, "\\n");
        else if (c == '\\')
            snprintf(piece, sizeof piece, "\\\\");
        else if (c <= 0x20 || c >= 0x7F)
            snprintf(piece, sizeof piece, "\\x%02X", c);
        else
            snprintf(piece, sizeof piece, "%c", c);
        size_t length = strlen(piece);
        if (used + length + 4 > size) {
            memcpy(out + used, "...", 3);
            used += 3;
            break;
        }
        memcpy(out + used, piece, length);
        used += length;
    }
    out[used] = '\0';
}

// The result may point into buf, which must then outlive its use; buf is written only when the
// error has no name.
const char *result_text(int error, char *buf, size_t size)
{
    if (error == 0)
        return "ok";
    const char *name = errno_name(error);
    if (name)
        return name;
    snprintf(buf, size, "%d", error);
    return buf;
}
