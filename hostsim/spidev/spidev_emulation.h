// Emulated spidev devices: mode, bits per word and speed that can be
// written and read back, and full-duplex messages that loop the sent bytes
// back when SPI_LOOP is set (zeros come back otherwise).
#ifndef HOSTSIM_SPIDEV_SPIDEV_EMULATION_H
#define HOSTSIM_SPIDEV_SPIDEV_EMULATION_H

#include "fd_table.h"

#include <sys/types.h>

// Index of the emulated device at path, or -1.
int spidev_index(const char *path);
// Opens emulated device index; gives back a descriptor or -1 with errno.
int spidev_open(int index, const char *path, int flags);
int spidev_ioctl(const fd_entry &entry, unsigned long request, void *arg);
ssize_t spidev_write(const fd_entry &entry, const void *buf, size_t count);
ssize_t spidev_read(const fd_entry &entry, void *buf, size_t count);
void spidev_close(const fd_entry &entry);

#endif
