// Byte protocol of the DOGM character display (ST7036-type controller):
// the transmit buffer, paced one-byte messages, the register-select line
// and the display operations dogmtext combines.
#ifndef SPITOOLS_DISPLAY_PROTOCOL_H
#define SPITOOLS_DISPLAY_PROTOCOL_H

#include "spi_access.h"

#include <cstdint>

enum { TX_REAL_SIZE = 64 };

extern int fd;                       // SPI descriptor from spi_setup
extern spi_settings settings;        // mode 0, 8 bits, 100000 Hz, delay 0
extern int32_t write_speed;          // microseconds to pause after each byte
extern const char *string_display;   // text for write_text
extern char pinnumber[16];           // RS pin, a decimal number as text
extern uint8_t tx_real[TX_REAL_SIZE];
extern const uint8_t init_command[TX_REAL_SIZE];

// Sets the 64 bytes of buf to 0.
void clearstring(uint8_t *buf);
// Sends the content of tx_real (the bytes before its first zero) one byte
// per message, pausing write_speed after each, then clears it.
void transfer(int fd);
// Writes level (0 or 1) to the RS pin's value file; gives back 1 when the
// file was opened and both bytes were written, else 0.
int rs_set(int level);
// Sends the nine initialisation commands.
void init_display();
// Entry mode: decrement (0x04) when flag is set, increment (0x06) otherwise.
void test(int flag);
// Sends the low 8 bits of position as one command byte.
void set_cursor(int position);
// Shifts the whole display |n| places, left for n < 0, right for n > 0;
// n = 0 prints a message, sends nothing and gives back -1.
int shift(int n);
// Copies string_display into tx_real and sends it.
void fill_tx_real();
// Sends string_display with RS at 1, then lowers RS again.
void write_text();

#endif
