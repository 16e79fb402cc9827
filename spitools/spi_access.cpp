#include "spi_access.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/spi/spidev.h>

void pabort(const char *text)
{
    // What the run printed so far goes out before the error, in the same
    // order as on a terminal, also when standard output is a pipe or file.
    fflush(stdout);
    perror(text);
    abort();
}

int spi_setup(spi_settings *settings)
{
    int fd = open(settings->device, O_RDWR);
    if (fd < 0)
        pabort("can't open device");

    if (ioctl(fd, SPI_IOC_WR_MODE, &settings->mode) == -1)
        pabort("can't set spi mode");
    if (ioctl(fd, SPI_IOC_RD_MODE, &settings->mode) == -1)
        pabort("can't get spi mode");

    if (ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &settings->bits) == -1)
        pabort("can't set bits per word");
    if (ioctl(fd, SPI_IOC_RD_BITS_PER_WORD, &settings->bits) == -1)
        pabort("can't get bits per word");

    if (ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &settings->speed) == -1)
        pabort("can't set max speed hz");
    if (ioctl(fd, SPI_IOC_RD_MAX_SPEED_HZ, &settings->speed) == -1)
        pabort("can't get max speed hz");

    printf("spi mode: %d\n", settings->mode);
    printf("bits per word: %d\n", settings->bits);
    printf("max speed: %d Hz (%d KHz)\n", static_cast<int>(settings->speed),
           static_cast<int>(settings->speed / 1000));
    return fd;
}

int spi_exchange(int fd, const uint8_t *tx, uint8_t *rx, uint32_t len,
                 uint32_t speed_hz, uint8_t bits_per_word, uint16_t delay_usecs)
{
    struct spi_ioc_transfer tr;
    memset(&tr, 0, sizeof tr);
    // The record carries 64-bit addresses; the board's pointers are 32 bits.
    tr.tx_buf = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(tx));
    tr.rx_buf = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(rx));
    tr.len = len;
    tr.speed_hz = speed_hz;
    tr.delay_usecs = delay_usecs;
    tr.bits_per_word = bits_per_word;
    return ioctl(fd, SPI_IOC_MESSAGE(1), &tr);
}
