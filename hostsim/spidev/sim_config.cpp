/*
 * Turns environment variables into one process-wide sim_config and decides from it which emulated
 * calls fail. The first sim_config_get parses the variables and ends the process if one cannot be
 * read, so callers see complete settings. sim_fault then walks the parsed rules, keeping a call
 * counter beside each one. Parsing itself works on plain strings passed in, so sim_config_parse
 * can be run on a separate config without touching the shared one.
 */
#include "sim_config.h"

#include "real_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

struct errno_entry {
    const char *name;
    int value;
};

// Searched in both directions: by name when a rule is parsed, by value in errno_name. An error
// missing here can still be given in a rule as a number.
const errno_entry errno_names[] = {
    {"EPERM", EPERM},         {"ENOENT", ENOENT},       {"EINTR", EINTR},
    {"EIO", EIO},             {"ENXIO", ENXIO},         {"EBADF", EBADF},
    {"EAGAIN", EAGAIN},       {"ENOMEM", ENOMEM},       {"EACCES", EACCES},
    {"EFAULT", EFAULT},       {"EBUSY", EBUSY},         {"EEXIST", EEXIST},
    {"ENODEV", ENODEV},       {"ENOTDIR", ENOTDIR},     {"EINVAL", EINVAL},
    {"EMFILE", EMFILE},       {"ENOTTY", ENOTTY},       {"ENOSPC", ENOSPC},
    {"EROFS", EROFS},         {"ERANGE", ERANGE},       {"ENOSYS", ENOSYS},
    {"EPROTO", EPROTO},       {"EMSGSIZE", EMSGSIZE},   {"EOPNOTSUPP", EOPNOTSUPP},
    {"ETIMEDOUT", ETIMEDOUT}, {"ESHUTDOWN", ESHUTDOWN}, {"ECOMM", ECOMM},
};

// Copies the text between begin and end into out (size bytes), or fails.
bool copy_part(char *out, size_t size, const char *begin, const char *end)
{
    size_t length = static_cast<size_t>(end - begin);
    // Empty text is refused, and so is text that leaves no room for the terminator: 16 bytes hold
    // at most 15 characters.
    if (length == 0 || length >= size)
        return false;
    memcpy(out, begin, length);
    out[length] = '\0';
    return true;
}

bool parse_number(const char *text, unsigned long *value)
{
    // strtoul would accept a leading minus and wrap the value to a huge unsigned one.
    if (*text == '\0' || *text == '-')
        return false;
    char *end = nullptr;
    // strtoul reports overflow through errno but leaves it alone on success, so it has to be
    // cleared first. Base 0 takes 0x10 as 16 and 010 as 8. The end check refuses trailing text
    // such as "8x".
    errno = 0;
    *value = strtoul(text, &end, 0);
    return errno == 0 && *end == '\0';
}

const char *const spi_requests[] = {"open",     "wr_mode",   "rd_mode",  "wr_lsb",
                                    "rd_lsb",   "wr_bits",   "rd_bits",  "wr_speed",
                                    "rd_speed", "wr_mode32", "rd_mode32", "message",
                                    "write",    "read",      nullptr};
// Both request lists end in null because is_one_of stops there.
const char *const gpio_requests[] = {"export", "unexport", "direction", "value", "other", nullptr};

bool is_one_of(const char *name, const char *const *names)
{
    for (; *names; names++)
        if (strcmp(*names, name) == 0)
            return true;
    return false;
}

// "request[@N][=ERRNO]" entries separated by commas.
bool parse_rules(sim_config *config, const char *list, const char *const *requests)
{
    const char *p = list;
    while (*p != '\0') {
        const char *end = strchr(p, ',');
        if (!end)
            end = p + strlen(p);
        // Working copy that can be cut at '=' and '@'; the text from the environment stays
        // unchanged.
        char entry[64];
        // Empty entries, as in "open,,read" or after a final comma, are skipped.
        if (end != p) {
            if (!copy_part(entry, sizeof entry, p, end) || config->rule_count >= SIM_MAX_RULES)
                return false;
            // The rule is filled in place but counts only once rule_count is raised at the end.
            // SPI and GPIO rules share this array and its limit of 32.
            fault_rule &rule = config->rules[config->rule_count];
            rule.nth = 0;
            rule.error = EIO;
            // The '=' is cut off before '@' is looked for, so the count ends where the error
            // began: "message@2=EINVAL" becomes "message@2" with EINVAL, then "message" with nth
            // 2.
            char *eq = strchr(entry, '=');
            if (eq) {
                *eq = '\0';
                rule.error = errno_from_name(eq + 1);
                if (rule.error <= 0)
                    return false;
            }
            char *at = strchr(entry, '@');
            if (at) {
                *at = '\0';
                unsigned long nth = 0;
                if (!parse_number(at + 1, &nth) || nth == 0 || nth > 1000000)
                    return false;
                rule.nth = static_cast<int>(nth);
            }
            if (!is_one_of(entry, requests) ||
                !copy_part(rule.request, sizeof rule.request, entry, entry + strlen(entry)))
                return false;
            config->rule_count++;
        }
        // Steps over the comma, or stays on the terminator so that the loop ends.
        p = *end ? end + 1 : end;
    }
    return true;
}

// "mode=N,bits=N,speed=N".
bool parse_keep(sim_config *config, const char *list)
{
    const char *p = list;
    while (*p != '\0') {
        const char *end = strchr(p, ',');
        if (!end)
            end = p + strlen(p);
        char entry[64];
        if (end != p) {
            if (!copy_part(entry, sizeof entry, p, end))
                return false;
            // Unlike in a failure rule, the '=' and a number are required here.
            char *eq = strchr(entry, '=');
            unsigned long value = 0;
            if (!eq || !parse_number(eq + 1, &value))
                return false;
            *eq = '\0';
            // The range is part of the match, so "bits=256" fits no branch and is refused instead
            // of being cut to 0. The separate keep flags let 0 be a kept value.
            if (strcmp(entry, "mode") == 0 && value <= 0xFF) {
                config->keep_mode = true;
                config->kept_mode = static_cast<uint8_t>(value);
            } else if (strcmp(entry, "bits") == 0 && value <= 0xFF) {
                config->keep_bits = true;
                config->kept_bits = static_cast<uint8_t>(value);
            } else if (strcmp(entry, "speed") == 0 && value <= 0xFFFFFFFFul) {
                config->keep_speed = true;
                config->kept_speed = static_cast<uint32_t>(value);
            } else {
                return false;
            }
        }
        p = *end ? end + 1 : end;
    }
    return true;
}

bool parse_paths(sim_config *config, const char *list)
{
    const char *p = list;
    while (*p != '\0') {
        const char *end = strchr(p, ':');
        if (!end)
            end = p + strlen(p);
        if (end != p) {
            // Checked before copying, so a ninth path fails the whole setting and nothing is
            // written past the array.
            if (config->spidev_count >= SIM_MAX_DEVICES)
                return false;
            if (!copy_part(config->spidev_paths[config->spidev_count], SIM_PATH_SIZE, p, end))
                return false;
            config->spidev_count++;
        }
        p = *end ? end + 1 : end;
    }
    return true;
}

bool copy_setting(char *out, const char *value)
{
    // An unset variable gives an empty string, which means the feature is off. Text that is too
    // long is refused, not shortened.
    out[0] = '\0';
    if (!value)
        return true;
    size_t length = strlen(value);
    if (length >= SIM_PATH_SIZE)
        return false;
    memcpy(out, value, length + 1);
    return true;
}

sim_config loaded;
bool is_loaded = false;
// Calls counted so far for the rule at the same index in loaded.rules.
int request_calls[SIM_MAX_RULES];

void load()
{
    const char *bad = nullptr;
    if (!sim_config_parse(&loaded, getenv("BOARDSIM_SPIDEV"), getenv("BOARDSIM_GPIO_DIR"),
                          getenv("BOARDSIM_LOG"), getenv("BOARDSIM_SPI_FAIL"),
                          getenv("BOARDSIM_GPIO_FAIL"), getenv("BOARDSIM_SPI_KEEP"), &bad)) {
        char message[256];
        int length = snprintf(message, sizeof message,
                              "spidev stand-in: cannot read the setting %s\n", bad);
        real_write(2, message, static_cast<size_t>(length));
        // Leaves at once, without exit handlers or flushing of stdio buffers.
        _exit(125);
    }
    is_loaded = true;
}

} // namespace

bool sim_config_parse(sim_config *config, const char *spidev, const char *gpio_dir,
                      const char *log, const char *spi_fail, const char *gpio_fail,
                      const char *keep, const char **bad)
{
    // Clears the counts and keep flags that the parsers below add to. After a failure config may
    // be partly filled.
    memset(config, 0, sizeof *config);
    // The default applies only to an unset variable; one that is set but empty gives no devices.
    if (!parse_paths(config, spidev ? spidev : "/dev/spi0")) {
        *bad = "BOARDSIM_SPIDEV";
        return false;
    }
    if (!copy_setting(config->gpio_dir, gpio_dir)) {
        *bad = "BOARDSIM_GPIO_DIR";
        return false;
    }
    if (!copy_setting(config->log_path, log)) {
        *bad = "BOARDSIM_LOG";
        return false;
    }
    if (spi_fail && !parse_rules(config, spi_fail, spi_requests)) {
        *bad = "BOARDSIM_SPI_FAIL";
        return false;
    }
    if (gpio_fail && !parse_rules(config, gpio_fail, gpio_requests)) {
        *bad = "BOARDSIM_GPIO_FAIL";
        return false;
    }
    if (keep && !parse_keep(config, keep)) {
        *bad = "BOARDSIM_SPI_KEEP";
        return false;
    }
    return true;
}

const sim_config &sim_config_get()
{
    if (!is_loaded)
        load();
    return loaded;
}

// Adds up calls over all devices and descriptors of the process. With "message@2=EPROTO,message"
// the first message fails with EIO, the second with EPROTO and the third with EIO again.
int sim_fault(const char *request)
{
    const sim_config &config = sim_config_get();
    // Every rule of this request counts the call; the first that matches wins.
    int error = 0;
    for (int i = 0; i < config.rule_count; i++) {
        const fault_rule &rule = config.rules[i];
        if (strcmp(rule.request, request) != 0)
            continue;
        // The loop goes on after a match because later rules for the same request must count this
        // call too.
        int call = ++request_calls[i];
        if (error == 0 && (rule.nth == 0 || rule.nth == call))
            error = rule.error;
    }
    return error;
}

const char *errno_name(int error)
{
    for (const errno_entry &entry : errno_names)
        if (entry.value == error)
            return entry.name;
    return nullptr;
}

// Tries the table, then a number from 1 to 4095. Zero is refused because it would mean success;
// parse_rules takes -1 as a bad rule.
int errno_from_name(const char *name)
{
    for (const errno_entry &entry : errno_names)
        if (strcmp(entry.name, name) == 0)
            return entry.value;
    unsigned long value = 0;
    if (parse_number(name, &value) && value > 0 && value < 4096)
        return static_cast<int>(value);
    return -1;
}
