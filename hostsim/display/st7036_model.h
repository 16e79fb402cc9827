// Model of an ST7036-type character display controller as the board's DOGM
// module uses it: the instruction set with its instruction tables, 80 bytes
// of display memory in two lines of 40, the cursor and the display shift.
#ifndef HOSTSIM_DISPLAY_ST7036_MODEL_H
#define HOSTSIM_DISPLAY_ST7036_MODEL_H

#include <cstdint>

enum { ST7036_MEMORY = 80, ST7036_LINE = 40, ST7036_COLUMNS = 16, ST7036_CGRAM = 64 };

struct st7036_state {
    uint8_t ddram[ST7036_MEMORY]; // line 1: addresses 0x00-0x27, line 2: 0x40-0x67
    uint8_t cgram[ST7036_CGRAM];
    uint8_t address;              // address counter, 7 bits
    bool cgram_selected;          // data goes to character memory, not display memory
    // Function set
    bool eight_bit;
    bool two_lines;
    bool double_height;
    int table;                    // instruction table 0 to 3
    // Entry mode
    bool increment;
    bool entry_shift;
    // Display on/off control
    bool display_on;
    bool cursor_on;
    bool blink_on;
    // Instruction table 1: bias, power/icon/contrast, follower, contrast
    bool bias_quarter;            // BS: 1/4 instead of 1/5
    bool three_lines;             // FX
    bool icon_on;
    bool booster_on;
    int contrast;                 // C5..C0, 0 to 63
    bool follower_on;
    int amplifier_ratio;          // Rab2..Rab0
    uint8_t icon_address;
    bool double_height_top;       // UD (table 2)
    int shift;                    // display shift: first shown position of each line
    unsigned commands;            // bytes taken as instructions
    unsigned characters;          // bytes taken as data
    unsigned lost;                // data bytes written where no memory is
};

// The state after power-on: memory blank, display off, 8-bit, one line,
// increment, table 0.
void st7036_reset(st7036_state *s);
// One byte with RS at 0.
void st7036_command(st7036_state *s, uint8_t byte);
// One byte with RS at 1.
void st7036_data(st7036_state *s, uint8_t byte);
// The character shown at line (0 or 1) and column (0 to 15).
uint8_t st7036_shown(const st7036_state &s, int line, int column);
// Line and column of the cursor on the 16-column window, or false when the
// address counter lies outside it (or in character memory).
bool st7036_cursor(const st7036_state &s, int *line, int *column);

#endif
