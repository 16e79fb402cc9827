// Descriptors that belong to the stand-ins: emulated spidev devices and
// files of the GPIO folder.
#ifndef HOSTSIM_SPIDEV_FD_TABLE_H
#define HOSTSIM_SPIDEV_FD_TABLE_H

enum fd_kind {
    FD_SPIDEV,
    FD_GPIO_EXPORT,
    FD_GPIO_UNEXPORT,
    FD_GPIO_DIRECTION,
    FD_GPIO_VALUE,
    FD_GPIO_OTHER,
};

struct fd_entry {
    int fd;
    fd_kind kind;
    int device;        // index of the emulated device (FD_SPIDEV)
    int pin;           // GPIO number (direction and value files)
    char name[96];     // path below /sys/class/gpio, or the device path
};

// Registers fd; gives back false when the table is full.
bool fd_table_add(const fd_entry &entry);
// The entry of fd, or null when fd is not one of ours.
fd_entry *fd_table_find(int fd);
void fd_table_remove(int fd);

#endif
