/*
 * Plays the kernel's GPIO folder with ordinary files below the configured gpio_dir. gpio_relative
 * recognises a path, gpio_open classifies the file and registers its descriptor, and gpio_write
 * uses that kind and pin to pick the rule to apply. The state of a pin lives in its folder and
 * files rather than in memory, so it outlasts a descriptor and is seen by other processes using
 * the same folder. The files are reached through the real_ calls, which keeps these accesses out
 * of the interposed entry points.
 */
#include "gpio_redirect.h"

#include "event_log.h"
#include "real_calls.h"
#include "sim_config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char gpio_root[] = "/sys/class/gpio";
// GPIO numbers the board's kernel knows: 0 to gpio_count - 1.
const long gpio_count = 256;

int fail_with(int error)
{
    errno = error;
    return -1;
}

// Compares whole path components: "gpio4/../x" is caught, while a name such as "a..b" passes.
bool has_dot_dot(const char *relative)
{
    const char *p = relative;
    while (*p) {
        const char *end = strchr(p, '/');
        size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
        if (length == 2 && p[0] == '.' && p[1] == '.')
            return true;
        p += length;
        while (*p == '/')
            p++;
    }
    return false;
}

// Reads "gpio<N>/<file>" into the pin number and the file name.
bool split_pin_file(const char *relative, int *pin, const char **file)
{
    if (strncmp(relative, "gpio", 4) != 0)
        return false;
    const char *p = relative + 4;
    long value = 0;
    if (*p < '0' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        // Testing inside the loop stops long digit strings before value can overflow;
        // "gpio255/value" is accepted and "gpio256/value" is not.
        if (value >= gpio_count)
            return false;
        p++;
    }
    if (*p != '/')
        return false;
    *pin = static_cast<int>(value);
    *file = p + 1;
    return true;
}

void folder_path(char *out, size_t size, const char *relative)
{
    snprintf(out, size, "%s/%s", sim_config_get().gpio_dir, relative);
}

// Replaces the whole content of the file. A short write counts as failure.
bool put_file(const char *relative, const char *text)
{
    char path[SIM_PATH_SIZE + 64];
    folder_path(path, sizeof path, relative);
    int fd = real_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t length = strlen(text);
    bool ok = real_write(fd, text, length) == static_cast<ssize_t>(length);
    real_close(fd);
    return ok;
}

// Leaves one byte for the terminator and keeps the trailing newline, which do_value relies on in
// its comparison.
bool get_file(const char *relative, char *out, size_t size)
{
    char path[SIM_PATH_SIZE + 64];
    folder_path(path, sizeof path, relative);
    int fd = real_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ssize_t got = real_read(fd, out, size - 1);
    real_close(fd);
    if (got < 0)
        return false;
    out[got] = '\0';
    return true;
}

// Runs at each gpio_open, so the two files exist even in a folder that starts empty. Without
// O_TRUNC, existing ones keep their content; a failure shows up when the requested file is opened.
void make_folder_files()
{
    char path[SIM_PATH_SIZE + 64];
    const char *names[] = {"export", "unexport"};
    for (const char *name : names) {
        folder_path(path, sizeof path, name);
        int fd = real_open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            real_close(fd);
    }
}

// The kernel's reading of a number written to a GPIO file: base prefixes
// allowed (0x.., 0..), one trailing newline.
bool kernel_number(const char *data, size_t count, long *value)
{
    // The written data has no terminator, so it is copied for strtol; 32 or more bytes are
    // refused.
    char text[32];
    if (count == 0 || count >= sizeof text)
        return false;
    memcpy(text, data, count);
    text[count] = '\0';
    if (text[count - 1] == '\n')
        text[--count] = '\0';
    if (count == 0)
        return false;
    char *end = nullptr;
    errno = 0;
    *value = strtol(text, &end, 0);
    // Base 0 reads "0x10" as 16 and "010" as 8. errno catches a number out of range, and the end
    // test refuses trailing text such as "12a" or a second newline.
    return errno == 0 && *end == '\0';
}

// Compares written data with word as sysfs does: one trailing newline.
bool same_word(const char *data, size_t count, const char *word)
{
    size_t length = strlen(word);
    if (count == length + 1 && data[length] == '\n')
        count = length;
    // The length is compared first, so memcmp does not read past the written data. "in\n" has
    // count 3, which is cut to 2 and matches "in".
    return count == length && memcmp(data, word, length) == 0;
}

// The folder itself marks the pin as exported; there is no separate list to keep in step.
int pin_folder_exists(long pin)
{
    char relative[32];
    char path[SIM_PATH_SIZE + 64];
    snprintf(relative, sizeof relative, "gpio%ld", pin);
    folder_path(path, sizeof path, relative);
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives back an errno value or 0, as the other do_ functions do; gpio_write turns it into -1 and
// errno. A new pin starts as an input with value 0.
int do_export(const char *data, size_t count)
{
    long pin = 0;
    if (!kernel_number(data, count, &pin) || pin < 0 || pin >= gpio_count)
        return EINVAL;
    if (pin_folder_exists(pin))
        return EBUSY;
    char relative[48];
    char path[SIM_PATH_SIZE + 64];
    snprintf(relative, sizeof relative, "gpio%ld", pin);
    folder_path(path, sizeof path, relative);
    if (mkdir(path, 0755) != 0)
        return EIO;
    snprintf(relative, sizeof relative, "gpio%ld/direction", pin);
    if (!put_file(relative, "in\n"))
        return EIO;
    snprintf(relative, sizeof relative, "gpio%ld/value", pin);
    if (!put_file(relative, "0\n"))
        return EIO;
    return 0;
}

int do_unexport(const char *data, size_t count)
{
    long pin = 0;
    if (!kernel_number(data, count, &pin) || pin < 0 || pin >= gpio_count ||
        !pin_folder_exists(pin))
        return EINVAL;
    const char *files[] = {"direction", "value"};
    char relative[48];
    char path[SIM_PATH_SIZE + 64];
    for (const char *file : files) {
        snprintf(relative, sizeof relative, "gpio%ld/%s", pin, file);
        folder_path(path, sizeof path, relative);
        // The files go first because rmdir removes only an empty folder. A failed unlink is not
        // reported here but makes rmdir fail, which gives EIO.
        unlink(path);
    }
    snprintf(relative, sizeof relative, "gpio%ld", pin);
    folder_path(path, sizeof path, relative);
    return rmdir(path) == 0 ? 0 : EIO;
}

// "low" and "high" set the direction and the level in one write, yet the direction file then reads
// "out". For "in", value stays null and the level file is left as it was.
int do_direction(int pin, const char *data, size_t count)
{
    char relative[48];
    const char *direction = nullptr;
    const char *value = nullptr;
    if (same_word(data, count, "in")) {
        direction = "in\n";
    } else if (same_word(data, count, "out") || same_word(data, count, "low")) {
        direction = "out\n";
        value = "0\n";
    } else if (same_word(data, count, "high")) {
        direction = "out\n";
        value = "1\n";
    } else {
        return EINVAL;
    }
    snprintf(relative, sizeof relative, "gpio%d/direction", pin);
    if (!put_file(relative, direction))
        return EIO;
    if (value) {
        snprintf(relative, sizeof relative, "gpio%d/value", pin);
        if (!put_file(relative, value))
            return EIO;
    }
    return 0;
}

int do_value(int pin, const char *data, size_t count)
{
    char relative[48];
    char direction[16];
    snprintf(relative, sizeof relative, "gpio%d/direction", pin);
    if (!get_file(relative, direction, sizeof direction))
        return EIO;
    // The direction is checked before the number, so a write to an input gives EPERM even when its
    // data is no number. The newline belongs to the comparison because do_direction stores it.
    if (strcmp(direction, "out\n") != 0)
        return EPERM;
    long level = 0;
    if (!kernel_number(data, count, &level))
        return EINVAL;
    snprintf(relative, sizeof relative, "gpio%d/value", pin);
    // Any non-zero number, negative ones included, is stored as 1.
    return put_file(relative, level ? "1\n" : "0\n") ? 0 : EIO;
}

} // namespace

const char *gpio_relative(const char *path)
{
    const size_t length = sizeof gpio_root - 1;
    if (strncmp(path, gpio_root, length) != 0)
        return nullptr;
    const char *rest = path + length;
    if (*rest == '\0')
        return rest;
    // Refuses siblings that merely share the prefix, such as "/sys/class/gpiochip0". Repeated
    // slashes are skipped below, so "/sys/class/gpio//export" gives "export".
    if (*rest != '/')
        return nullptr;
    while (*rest == '/')
        rest++;
    return rest;
}

int gpio_open(const char *relative, int flags, mode_t mode)
{
    (void)mode;
    char buf[16];
    const sim_config &config = sim_config_get();
    int error = 0;
    if (config.gpio_dir[0] == '\0')
        error = ENOENT; // no GPIO folder: as on a kernel without GPIO sysfs
    else if (has_dot_dot(relative))
        error = EACCES; // nothing outside the folder
    if (error) {
        log_event("gpio-open file=%s result=%s", relative, result_text(error, buf, sizeof buf));
        return fail_with(error);
    }
    make_folder_files();

    fd_entry entry = {};
    // -1 and the null file name mean that no pin was parsed. The test for "direction" runs
    // split_pin_file, and the test for "value" reuses what it left in entry.pin and file, so their
    // order must stay.
    entry.pin = -1;
    const char *file = nullptr;
    if (strcmp(relative, "export") == 0)
        entry.kind = FD_GPIO_EXPORT;
    else if (strcmp(relative, "unexport") == 0)
        entry.kind = FD_GPIO_UNEXPORT;
    else if (split_pin_file(relative, &entry.pin, &file) && strcmp(file, "direction") == 0)
        entry.kind = FD_GPIO_DIRECTION;
    else if (entry.pin >= 0 && file && strcmp(file, "value") == 0)
        entry.kind = FD_GPIO_VALUE;
    else
        entry.kind = FD_GPIO_OTHER;
    snprintf(entry.name, sizeof entry.name, "%s", relative);

    // sysfs files are never created or cut by opening them.
    char path[SIM_PATH_SIZE + 128];
    folder_path(path, sizeof path, relative);
    // With O_CREAT removed, opening a file of a pin that is not exported fails with ENOENT instead
    // of making it.
    int fd = real_open(path, flags & ~(O_CREAT | O_TRUNC | O_EXCL | O_APPEND), 0);
    if (fd < 0) {
        // Saved at once, since the calls made while logging may change errno.
        error = errno;
        log_event("gpio-open file=%s result=%s", relative, result_text(error, buf, sizeof buf));
        return fail_with(error);
    }
    entry.fd = fd;
    // A descriptor missing from the table would have its writes go straight to the file, past the
    // GPIO rules, so the open fails instead.
    if (!fd_table_add(entry)) {
        real_close(fd);
        return fail_with(EMFILE);
    }
    return fd;
}

// Asks sim_fault first; a non-zero answer becomes the error and the action is skipped. Except for
// the default kind, the data is not written to the descriptor: the do_ functions act on the folder
// by path. Success reports the full count.
ssize_t gpio_write(const fd_entry &entry, const void *buf, size_t count)
{
    const char *data = static_cast<const char *>(buf);
    int error = 0;
    switch (entry.kind) {
    case FD_GPIO_EXPORT:
        error = sim_fault("export");
        if (!error)
            error = do_export(data, count);
        break;
    case FD_GPIO_UNEXPORT:
        error = sim_fault("unexport");
        if (!error)
            error = do_unexport(data, count);
        break;
    case FD_GPIO_DIRECTION:
        error = sim_fault("direction");
        if (!error)
            error = do_direction(entry.pin, data, count);
        break;
    case FD_GPIO_VALUE:
        error = sim_fault("value");
        if (!error)
            error = do_value(entry.pin, data, count);
        break;
    default:
        error = sim_fault("other");
        if (!error && real_write(entry.fd, buf, count) < 0)
            error = errno;
        break;
    }
    char text[256];
    char name[16];
    // Longer data is cut to fit text, but only in the log; the action above saw all of it.
    escaped_text(text, sizeof text, data, count);
    log_event("gpio-write file=%s data=%s result=%s", entry.name, text,
              result_text(error, name, sizeof name));
    // errno is set after logging, so that the log's own calls cannot overwrite it.
    if (error)
        return fail_with(error);
    return static_cast<ssize_t>(count);
}
