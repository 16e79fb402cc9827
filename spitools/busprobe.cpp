// busprobe: checks an SPI device. Sets mode, word size and speed from the
// options, sends a fixed 5-byte message in one full-duplex transfer and
// shows the bytes that came back.
#include "busprobe_options.h"
#include "spi_access.h"

#include <cstdint>
#include <cstdio>

#include <unistd.h>

static const uint8_t test_message[5] = {0xF0, 0xAA, 0x0F, 0xAA, 0x55};

// Sends the test message and prints what came back, six bytes a line.
static void transfer(int fd)
{
    uint8_t rx[sizeof test_message] = {0};
    if (spi_exchange(fd, test_message, rx, sizeof test_message, 0, 0, settings.delay) == -1)
        pabort("can't send spi message");

    for (unsigned i = 0; i < sizeof rx; i++) {
        if (i % 6 == 0)
            puts("");
        printf("%.2X ", rx[i]);
    }
    puts("");
}

int main(int argc, char *argv[])
{
    parse_opts(argc, argv);
    int fd = spi_setup(&settings);
    transfer(fd);
    close(fd);
    return 0;
}
