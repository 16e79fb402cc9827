// SPI device access shared by busprobe and dogmtext: the settings of one
// run, opening and configuring a spidev node, one full-duplex message and
// the fatal-error routine.
#ifndef SPITOOLS_SPI_ACCESS_H
#define SPITOOLS_SPI_ACCESS_H

#include <cstdint>

struct spi_settings {
    const char *device; // spidev node to open
    uint8_t mode;       // SPI_* mode bits
    uint8_t bits;       // bits per word
    uint32_t speed;     // maximum clock rate in Hz
    uint16_t delay;     // microseconds the driver waits after a transfer
};

// Opens settings->device, writes mode, bits per word and speed and reads
// each back into *settings, then prints the three report lines. Gives back
// the open descriptor; every failure ends the process through pabort.
int spi_setup(spi_settings *settings);

// Sends one message of one transfer of len bytes. Gives back the number of
// bytes exchanged, or -1 with the reason in errno. Prints nothing.
int spi_exchange(int fd, const uint8_t *tx, uint8_t *rx, uint32_t len,
                 uint32_t speed_hz, uint8_t bits_per_word, uint16_t delay_usecs);

// Reports text and the current system error on standard error, then ends
// the process with the abort signal.
[[noreturn]] void pabort(const char *text);

#endif
