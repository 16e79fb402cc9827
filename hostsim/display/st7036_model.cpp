/*
 * Models the display controller as a state that command and data bytes change one at a time. A
 * command sets modes or the address; a data byte is stored at that address, which then moves on by
 * itself. The reading functions map memory to the visible window through the shift. st7036_reset
 * must come first, and the meaning of some commands depends on the table chosen by an earlier
 * function set.
 */
#include "st7036_model.h"

#include <cstring>

namespace {

// Index into ddram of a display-memory address, or -1 where none is.
int memory_index(const st7036_state &s, uint8_t address)
{
    // With two lines the second starts at address 0x40 but follows the first directly in ddram, so
    // the addresses between them have no memory.
    if (s.two_lines) {
        if (address < ST7036_LINE)
            return address;
        if (address >= 0x40 && address < 0x40 + ST7036_LINE)
            return ST7036_LINE + (address - 0x40);
        return -1;
    }
    return address < ST7036_MEMORY ? address : -1;
}

int line_length(const st7036_state &s)
{
    return s.two_lines ? ST7036_LINE : ST7036_MEMORY;
}

void move_address(st7036_state *s, bool forward)
{
    if (s->cgram_selected) {
        // Character memory has 64 addresses and wraps at both ends.
        s->address = static_cast<uint8_t>((s->address + (forward ? 1 : -1)) & 0x3F);
        return;
    }
    uint8_t a = s->address;
    if (s->two_lines) {
        // Steps over the gap between the lines: 0x27 is followed by 0x40, and 0x67 by 0x00.
        if (forward)
            a = a == 0x27 ? 0x40 : a == 0x67 ? 0x00 : static_cast<uint8_t>((a + 1) & 0x7F);
        else
            a = a == 0x40 ? 0x27 : a == 0x00 ? 0x67 : static_cast<uint8_t>((a - 1) & 0x7F);
    } else {
        if (forward)
            a = a >= 0x4F ? 0x00 : static_cast<uint8_t>(a + 1);
        else
            a = a == 0x00 ? 0x4F : static_cast<uint8_t>(a - 1);
    }
    s->address = a;
}

void shift_display(st7036_state *s, bool left)
{
    const int length = line_length(*s);
    // A step right adds length - 1 instead of subtracting 1, which keeps the value from going
    // negative: with length 40, shift 0 becomes 39.
    s->shift = (s->shift + (left ? 1 : length - 1)) % length;
}

} // namespace

void st7036_reset(st7036_state *s)
{
    memset(s, 0, sizeof *s);
    // Blank memory holds spaces, not zeros, so this must follow the memset above.
    memset(s->ddram, 0x20, sizeof s->ddram);
    s->eight_bit = true;
    s->increment = true;
}

void st7036_command(st7036_state *s, uint8_t byte)
{
    s->commands++;
    // The highest set bit selects the instruction, so the tests must run from the top bit down.
    // For example 0x38 passes the first two tests and is a function set: 8 bits, two lines, table
    // 0.
    if (byte & 0x80) { // set display-memory address
        s->address = byte & 0x7F;
        s->cgram_selected = false;
    } else if (byte & 0x40) {
        if (s->table == 0) { // set character-memory address
            s->address = byte & 0x3F;
            s->cgram_selected = true;
        } else if (s->table == 1) {
            switch (byte & 0x30) {
            case 0x00: // set icon address
                s->icon_address = byte & 0x0F;
                break;
            case 0x10: // power, icon and contrast
                s->icon_on = (byte & 0x08) != 0;
                s->booster_on = (byte & 0x04) != 0;
                // The contrast arrives in two commands, each keeping the other's bits: in table 1,
                // 0x56 sets the upper part to 32 and 0x78 the lower to 8, together 40.
                s->contrast = (s->contrast & 0x0F) | ((byte & 0x03) << 4);
                break;
            case 0x20: // follower control
                s->follower_on = (byte & 0x08) != 0;
                s->amplifier_ratio = byte & 0x07;
                break;
            default: // contrast set, low four bits
                s->contrast = (s->contrast & 0x30) | (byte & 0x0F);
                break;
            }
        }
        // Tables 2 and 3 use no instruction here.
    } else if (byte & 0x20) { // function set
        s->eight_bit = (byte & 0x10) != 0;
        const bool two_lines = (byte & 0x08) != 0;
        // The shift counts within a line's length, which changes with the number of lines.
        if (two_lines != s->two_lines)
            s->shift = 0;
        s->two_lines = two_lines;
        s->double_height = (byte & 0x04) != 0;
        s->table = byte & 0x03;
    } else if (byte & 0x10) {
        if (s->table == 0) { // cursor or display shift
            const bool display = (byte & 0x08) != 0;
            const bool right = (byte & 0x04) != 0;
            if (display)
                shift_display(s, !right);
            else
                move_address(s, right);
        } else if (s->table == 1) { // bias set
            s->bias_quarter = (byte & 0x08) != 0;
            s->three_lines = (byte & 0x01) != 0;
        } else if (s->table == 2) { // double height position
            s->double_height_top = (byte & 0x08) != 0;
        }
    } else if (byte & 0x08) { // display on/off control
        s->display_on = (byte & 0x04) != 0;
        s->cursor_on = (byte & 0x02) != 0;
        s->blink_on = (byte & 0x01) != 0;
    } else if (byte & 0x04) { // entry mode set
        s->increment = (byte & 0x02) != 0;
        s->entry_shift = (byte & 0x01) != 0;
    } else if (byte & 0x02) { // return home
        s->address = 0;
        s->cgram_selected = false;
        s->shift = 0;
    } else if (byte & 0x01) { // clear display
        // Only display memory is blanked; characters defined in cgram stay.
        memset(s->ddram, 0x20, sizeof s->ddram);
        s->address = 0;
        s->cgram_selected = false;
        s->shift = 0;
        s->increment = true;
    }
    // 0x00 is no instruction.
}

void st7036_data(st7036_state *s, uint8_t byte)
{
    s->characters++;
    if (s->cgram_selected) {
        s->cgram[s->address & 0x3F] = byte;
    } else {
        // Bytes sent to an address without memory are counted as lost, but the address still moves
        // on below.
        const int index = memory_index(*s, s->address);
        if (index >= 0)
            s->ddram[index] = byte;
        else
            s->lost++;
        // Shifting against the writing direction keeps the cursor at the same place on the glass.
        if (s->entry_shift)
            shift_display(s, s->increment);
    }
    move_address(s, s->increment);
}

uint8_t st7036_shown(const st7036_state &s, int line, int column)
{
    const int length = line_length(s);
    // The visible window wraps within its line, so a shifted display shows the line's start again
    // after its end.
    const int position = (s.shift + column) % length;
    if (!s.two_lines)
        return line == 0 ? s.ddram[position] : 0x20;
    return s.ddram[line * ST7036_LINE + position];
}

bool st7036_cursor(const st7036_state &s, int *line, int *column)
{
    // The address points into character memory, so it is no place on the display.
    if (s.cgram_selected)
        return false;
    const int index = memory_index(s, s.address);
    if (index < 0)
        return false;
    const int length = line_length(s);
    const int row = s.two_lines ? index / ST7036_LINE : 0;
    const int position = s.two_lines ? index % ST7036_LINE : index;
    // Reverses the mapping in st7036_shown; adding length avoids a negative remainder. With length
    // 40, position 0 and shift 3 give 37, which is outside the window.
    const int shown = (position - s.shift + length) % length;
    if (shown >= ST7036_COLUMNS)
        return false;
    *line = row;
    *column = shown;
    return true;
}
