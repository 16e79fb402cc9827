// Settings of the stand-ins, read once from the environment:
//   BOARDSIM_SPIDEV    spidev paths to emulate, separated by ':' (default /dev/spi0)
//   BOARDSIM_GPIO_DIR  folder that stands in for /sys/class/gpio (unset: no GPIO)
//   BOARDSIM_LOG       event log file, appended to (unset: no log)
//   BOARDSIM_SPI_FAIL  failures of spidev calls, e.g. "wr_mode=EINVAL,message@2"
//   BOARDSIM_GPIO_FAIL failures of GPIO writes, e.g. "export=EINVAL,value"
//   BOARDSIM_SPI_KEEP  values the driver keeps whatever is written, e.g. "speed=1999"
// A failure rule is request[@N][=ERRNO]: without @N every call of the
// request fails, with it only the N-th (counted from 1); the error is a
// name such as EIO or a number, EIO when not given.
#ifndef HOSTSIM_SPIDEV_SIM_CONFIG_H
#define HOSTSIM_SPIDEV_SIM_CONFIG_H

#include <cstdint>

enum { SIM_MAX_DEVICES = 8, SIM_MAX_RULES = 32, SIM_PATH_SIZE = 512 };

struct fault_rule {
    char request[16];
    int nth;   // 0: every call
    int error; // errno to fail with
};

struct sim_config {
    char spidev_paths[SIM_MAX_DEVICES][SIM_PATH_SIZE];
    int spidev_count;
    char gpio_dir[SIM_PATH_SIZE]; // empty: no GPIO folder
    char log_path[SIM_PATH_SIZE]; // empty: no log
    fault_rule rules[SIM_MAX_RULES];
    int rule_count;
    bool keep_mode, keep_bits, keep_speed;
    uint8_t kept_mode, kept_bits;
    uint32_t kept_speed;
};

const sim_config &sim_config_get();

// Counts one call of request and gives back the errno it is to fail with,
// or 0 when it goes through.
int sim_fault(const char *request);

// Fills config from the given variable values (null: unset). Gives back
// false and names the offending text in *bad when a value cannot be read.
bool sim_config_parse(sim_config *config, const char *spidev, const char *gpio_dir,
                      const char *log, const char *spi_fail, const char *gpio_fail,
                      const char *keep, const char **bad);

// Name of an errno value ("EIO"), or null when unknown; and the reverse.
const char *errno_name(int error);
int errno_from_name(const char *name);

#endif
