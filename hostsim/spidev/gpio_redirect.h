// /sys/class/gpio redirected into a folder of the stand-ins. The folder
// behaves as the kernel's: writing N to export creates gpioN/direction and
// gpioN/value (EBUSY when N is exported already), unexport removes them,
// direction takes in, out, low or high, value takes a number while the pin
// is an output. Every write is logged.
#ifndef HOSTSIM_SPIDEV_GPIO_REDIRECT_H
#define HOSTSIM_SPIDEV_GPIO_REDIRECT_H

#include "fd_table.h"

#include <sys/types.h>

// The part of path below /sys/class/gpio ("" for the folder itself), or
// null when path lies elsewhere.
const char *gpio_relative(const char *path);
// Opens a file of the GPIO folder; gives back a descriptor or -1 with errno.
int gpio_open(const char *relative, int flags, mode_t mode);
ssize_t gpio_write(const fd_entry &entry, const void *buf, size_t count);

#endif
