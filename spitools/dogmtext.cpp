// dogmtext: drives the DOGM character display on the SPI bus. Prepares the
// register-select pin, configures the spidev device, initialises the
// display if asked, sets the entry mode and carries out at most one action:
// write a text, set the cursor address, both, or shift the display.
#include "display_protocol.h"
#include "dogmtext_options.h"
#include "spi_access.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

static void write_gpio_file(const char *path, const char *text)
{
    int gpio_fd = open(path, O_WRONLY);
    if (gpio_fd < 0)
        return;
    ssize_t ignored = write(gpio_fd, text, strlen(text));
    (void)ignored;
    close(gpio_fd);
}

// Exports the RS pin and makes it an output at level 0. Failures are
// ignored: the pin may be exported already from an earlier run.
static void rs_setup(const char *pin)
{
    printf("%s\n", pin);

    char text[24];
    snprintf(text, sizeof text, "%s\n", pin);
    write_gpio_file("/sys/class/gpio/export", text);

    char path[64];
    snprintf(path, sizeof path, "/sys/class/gpio/gpio%s/direction", pin);
    write_gpio_file(path, "low\n");
}

static void display_action()
{
    if (displayflag && !cursorflag && !shiftflag) {
        write_text();
    } else if (!displayflag && cursorflag && !shiftflag) {
        printf("Cursor_offset-->%d", cursor_offset);
        set_cursor(cursor_offset);
    } else if (displayflag && cursorflag && !shiftflag) {
        set_cursor(cursor_offset);
        write_text();
    } else if (!displayflag && !cursorflag && shiftflag) {
        shift(shift_val);
    } else if (displayflag && !cursorflag && shiftflag) {
        write_text();
        usleep(500000);
        shift(shift_val);
    }
    // -o together with -s, and no action at all: nothing.
}

int main(int argc, char *argv[])
{
    parse_opts(argc, argv);
    if (!check_opts())
        return 1;

    rs_setup(pinnumber);

    settings.device = device_file;
    fd = spi_setup(&settings);

    if (initflag) {
        if (!rs_set(0)) {
            puts("export GPIO_PIN=gpio[x] may help");
            exit(255);
        }
        init_display();
    }

    test(curs_auto_dec);

    if (modeflag)
        puts("Display shift mode not implemented yet!");
    else
        display_action();

    close(fd);
    return 0;
}
