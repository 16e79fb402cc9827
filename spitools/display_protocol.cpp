/*
 * Drives the display by filling tx_real and handing it to transfer(), which sends the bytes before
 * the first zero and clears the buffer for the next operation. The controller takes a byte as
 * command or text by the level of the RS pin, so write_text() raises it just around the text. fd
 * must be open before anything is sent.
 */
#include "display_protocol.h"

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

int fd = -1;
spi_settings settings = {"/dev/spi0", 0, 8, 100000, 0};
int32_t write_speed = 120000;
const char *string_display = "Default String";
char pinnumber[16] = "14";
uint8_t tx_real[TX_REAL_SIZE];

const uint8_t init_command[TX_REAL_SIZE] = {
    0x39, // function set: 8-bit, 2 lines, instruction table 1
    0x14, // bias 1/5
    0x55, // booster on, contrast C5 C4 = 0 1
    0x6D, // follower on, amplifier ratio 101
    0x78, // contrast C3..C0 = 1000
    0x38, // function set: instruction table 0
    0x0F, // display on, cursor on, blinking
    0x01, // clear display
    0x06, // entry mode: increment
};

// At most this many bytes of content: tx_real always keeps a zero at its end.
static const size_t max_content = TX_REAL_SIZE - 1;

void clearstring(uint8_t *buf)
{
    memset(buf, 0, TX_REAL_SIZE);
}

void transfer(int fd)
{
    const size_t count = strnlen(reinterpret_cast<const char *>(tx_real), TX_REAL_SIZE);
    int result = 0;
    for (size_t i = 0; i < count; i++) {
        uint8_t tx[1] = {tx_real[i]};
        uint8_t rx[2] = {0, 0};
        result = spi_exchange(fd, tx, rx, 1, settings.speed, settings.bits, settings.delay);
        // The controller needs time to carry out each byte; at the default pause the nine
        // initialisation commands take at least 1.08 seconds.
        usleep(static_cast<useconds_t>(write_speed));
    }
    if (count > 0 && result == -1)
        puts("can't send spi message");
    clearstring(tx_real);
}

int rs_set(int level)
{
    char path[64];
    snprintf(path, sizeof path, "/sys/class/gpio/gpio%s/value", pinnumber);
    int value_fd = open(path, O_WRONLY);
    if (value_fd < 0)
        return 0;
    const char text[2] = {level ? '1' : '0', '\n'};
    ssize_t written = write(value_fd, text, sizeof text);
    close(value_fd);
    // A short write counts as a failure too.
    return written == static_cast<ssize_t>(sizeof text);
}

void init_display()
{
    clearstring(tx_real);
    // The zeros that fill the rest of init_command end the loop after its ninth byte.
    for (size_t i = 0; i < max_content && init_command[i] != 0; i++)
        tx_real[i] = init_command[i];
    transfer(fd);
}

void test(int flag)
{
    clearstring(tx_real);
    tx_real[0] = flag ? 0x04 : 0x06;
    transfer(fd);
}

void set_cursor(int position)
{
    clearstring(tx_real);
    tx_real[0] = static_cast<uint8_t>(position);
    transfer(fd);
}

int shift(int n)
{
    if (n == 0) {
        puts("shift value 0 is not allowed!");
        return -1;
    }
    clearstring(tx_real);
    const uint8_t command = n < 0 ? 0x18 : 0x1C;
    // Widened before the sign is changed, as -INT_MIN does not fit an int.
    long long places = n < 0 ? -static_cast<long long>(n) : n;
    if (places > static_cast<long long>(max_content))
        places = max_content;
    // One command byte moves the display one place: shift(-3) sends 0x18 three times, and
    // shift(-100) is held to 63.
    memset(tx_real, command, static_cast<size_t>(places));
    transfer(fd);
    return 0;
}

void fill_tx_real()
{
    clearstring(tx_real);
    // Text beyond 63 bytes is cut, so the last byte of tx_real stays zero.
    for (size_t i = 0; i < max_content && string_display[i] != '\0'; i++)
        tx_real[i] = static_cast<uint8_t>(string_display[i]);
    transfer(fd);
}

void write_text()
{
    rs_set(1);
    fill_tx_real();
    rs_set(0);
}
