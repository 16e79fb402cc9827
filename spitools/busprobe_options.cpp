// Command line of busprobe: the SPI settings of a run, read with
// getopt_long in short and long forms.
#include "busprobe_options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <getopt.h>

#include <linux/spi/spidev.h>

spi_settings settings = {"/dev/spi0", 0, 8, 500000, 0};

// Reads text as atoi reads it (leading white space, an optional sign, then
// decimal digits up to the first other character; 0 without digits) and
// gives back the low 32 bits of the number, a negative one wrapped. The
// callers keep as many of these bits as their field holds. atoi's result
// for a number beyond int is the machine's choice: on the board it is cut
// to the int range, so "-b 4294967304" would give 255 bits instead of 8.
static uint32_t read_low_bits(const char *text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        text++;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; text++)
        value = value * 10 + static_cast<uint32_t>(*text - '0');
    return negative ? 0u - value : value;
}

static const struct option lopts[] = {
    {"device", required_argument, nullptr, 'D'},
    {"speed", required_argument, nullptr, 's'},
    {"delay", required_argument, nullptr, 'd'},
    {"bpw", required_argument, nullptr, 'b'},
    {"loop", no_argument, nullptr, 'l'},
    {"cpha", no_argument, nullptr, 'H'},
    {"cpol", no_argument, nullptr, 'O'},
    {"lsb", no_argument, nullptr, 'L'},
    {"cs-high", no_argument, nullptr, 'C'},
    {"3wire", no_argument, nullptr, '3'},
    {nullptr, 0, nullptr, 0},
};

[[noreturn]] static void print_usage(const char *prog)
{
    printf("Usage: %s [-DsbdlHOLC3]\n", prog);
    puts("  -D --device   device to use (default /dev/spidev1.1)\n"
         "  -s --speed    max speed (Hz)\n"
         "  -d --delay    delay (usec)\n"
         "  -b --bpw      bits per word \n"
         "  -l --loop     loopback\n"
         "  -H --cpha     clock phase\n"
         "  -O --cpol     clock polarity\n"
         "  -L --lsb      least significant bit first\n"
         "  -C --cs-high  chip select active high\n"
         "  -3 --3wire    SI/SO signals shared\n");
    exit(1);
}

void parse_opts(int argc, char *argv[])
{
    for (;;) {
        int c = getopt_long(argc, argv, "D:s:d:b:lHOLC3", lopts, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case 'D':
            settings.device = optarg;
            break;
        case 's':
            settings.speed = read_low_bits(optarg);
            break;
        case 'd':
            settings.delay = static_cast<uint16_t>(read_low_bits(optarg));
            break;
        case 'b':
            settings.bits = static_cast<uint8_t>(read_low_bits(optarg));
            break;
        case 'l':
            settings.mode |= SPI_LOOP;
            break;
        case 'H':
            settings.mode |= SPI_CPHA;
            break;
        case 'O':
            settings.mode |= SPI_CPOL;
            break;
        case 'L':
            settings.mode |= SPI_LSB_FIRST;
            break;
        case 'C':
            settings.mode |= SPI_CS_HIGH;
            break;
        case '3':
            settings.mode |= SPI_3WIRE;
            break;
        default:
            print_usage(argv[0]);
        }
    }
}
