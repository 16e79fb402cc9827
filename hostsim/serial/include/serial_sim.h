// Host stand-ins for what a pseudo-terminal lacks compared with a real
// serial port: modem control lines, the kernel's list of serial ports, a
// record of the terminal settings a program writes (a pseudo-terminal
// forces 8 data bits and no parity, so those must be seen on the way in),
// and a driver that does not keep every speed and flag it is given.
//
// Linked into a test program, this library interposes `ioctl` (TIOCMGET,
// TIOCMSET, TIOCSBRK and TIOCCBRK; the settings requests TCGETS, TCSETS,
// TCSETSW, TCSETSF and their termios2 forms where a driver is attached),
// `fopen` and `fopen64` (the port list), `tcgetattr`, `tcsetattr` and
// `tcdrain`. Everything that has not been set up here passes through to
// the C library unchanged.
#ifndef SERIAL_SIM_H
#define SERIAL_SIM_H

#include <termios.h>

// Modem control lines ------------------------------------------------------

// Gives descriptor `fd` modem lines with the TIOCM_ bits `lines`: TIOCMGET
// reads them; TIOCMSET replaces the outputs (DTR, RTS, OUT1, OUT2, LOOP)
// and leaves the inputs (CTS, DSR, CD, RI) as attached, as a serial
// driver does.
void serialsim_modem_attach(int fd, int lines);
// Makes TIOCMGET and TIOCMSET on `fd` fail (errno EIO).
void serialsim_modem_break(int fd);
// The lines of `fd` as last set.
int serialsim_modem_lines(int fd);
// How many TIOCMSET requests `fd` has received since it was attached.
int serialsim_modem_writes(int fd);
// Returns `fd` to the C library's own ioctl.
void serialsim_modem_detach(int fd);
// The last break on `fd` (TIOCSBRK until TIOCCBRK; both fail like the
// line requests after serialsim_modem_break): its length in milliseconds,
// -1 while it lasts, -2 before the first. How many breaks began since
// the port was attached.
int serialsim_break_length(int fd);
int serialsim_break_count(int fd);
// Writes the events of attached descriptor `fd` to descriptor `recordFd`
// (-1: no longer), a line each, the time first in milliseconds on the
// monotonic clock: "<ms> break <length in ms>" when a break ends, "<ms>
// lines DTR RTS" after each TIOCMSET with the outputs then raised ("-"
// for neither). For a test that watches another process's port through
// the preload library hostsim_serial_preload.
void serialsim_modem_record(int fd, int recordFd);

// Port list ---------------------------------------------------------------

// Serves the file `fixture` wherever /proc/tty/driver/serial is opened with
// fopen; a null `fixture` restores the real list.
void serialsim_port_list_serve(const char *fixture);

// Terminal settings ---------------------------------------------------------

// Forgets every recorded setting.
void serialsim_line_forget(void);
// How many times tcsetattr has been called on `fd` since the last forget.
int serialsim_line_writes(int fd);
// The settings last passed to tcsetattr on `fd`; 0 when there were none.
int serialsim_line_last(int fd, struct termios *settings);
// Makes tcdrain on `fd` fail (errno EIO) while `failing` is non-zero.
void serialsim_line_fail_drain(int fd, int failing);

// Line driver ---------------------------------------------------------------

// What a serial driver makes of the settings it is given; zero fields
// leave that part as a pseudo-terminal has it.
struct serialsim_driver {
    long asked;           // a speed the driver does not make exactly ...
    long made;            // ... and the speed it makes instead
    long fastest;         // above this speed the driver falls back to 9600
    int no_hardware_flow; // non-zero: CRTSCTS is cleared from every request
    long input_speed;     // the line receives at this speed from the start,
                          // apart from its output speed
    // A UART that divides its clock (non-zero `uart_type`, a PORT_ number
    // of <linux/serial.h>): TIOCGSERIAL tells its type, its clock over 16
    // (`baud_base`), its ASYNC_ flags and custom divisor, as the 8250
    // driver does, and the settings still report the speed asked for, as
    // that driver does whatever the divisor makes of it. Else TIOCGSERIAL
    // goes on to the terminal, which knows no such request.
    int uart_type;
    long baud_base;
    int serial_flags;
    int custom_divisor;
};

// Puts the driver `behaviour` between descriptor `fd` (a pseudo-terminal)
// and its settings, starting from the settings the terminal has now: from
// then on the settings requests on `fd` are answered as that driver would.
void serialsim_driver_attach(int fd, const struct serialsim_driver *behaviour);
// Returns `fd` to the terminal's own settings.
void serialsim_driver_detach(int fd);
// The input and output speed in bit/s that the driver of `fd` runs the
// line at; 0 when no driver is attached.
int serialsim_driver_speeds(int fd, long *input, long *output);

#endif
