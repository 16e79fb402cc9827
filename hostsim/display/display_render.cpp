/*
 * Turns the state of the display model into text for a terminal. The characters come through
 * st7036_shown, so display shift and line mode are already applied, while the two lines below the
 * frame print the state's own fields. Nothing is changed in the model.
 */
#include "display_render.h"

#include <cstdio>

std::string render_line(const st7036_state &s, int line)
{
    std::string text;
    for (int column = 0; column < ST7036_COLUMNS; column++) {
        const uint8_t c = st7036_shown(s, line, column);
        // One character for each column, whatever the byte, so the frame's right edge stays
        // aligned.
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
    }
    return text;
}

std::string render_display(const st7036_state &s)
{
    const std::string border = "+" + std::string(ST7036_COLUMNS, '-') + "+\n";
    std::string out = border;
    out += "|" + render_line(s, 0) + "|\n";
    out += "|" + render_line(s, 1) + "|\n";
    out += border;

    char text[256];
    int line = 0;
    int column = 0;
    char cursor[96];
    if (st7036_cursor(s, &line, &column))
        snprintf(cursor, sizeof cursor, "line %d column %d", line + 1, column + 1);
    else
        snprintf(cursor, sizeof cursor, "not shown");
    snprintf(text, sizeof text,
             "display %s, cursor %s%s at address 0x%02X (%s), entry %s%s, shift %d\n",
             s.display_on ? "on" : "off", s.cursor_on ? "on" : "off",
             s.blink_on ? " blinking" : "", s.address, cursor,
             s.increment ? "increment" : "decrement", s.entry_shift ? " with shift" : "",
             s.shift);
    out += text;
    snprintf(text, sizeof text,
             "%s, %s, table %d, bias 1/%d, contrast %d of 63, booster %s, follower %s "
             "(ratio %d), icons %s\n",
             s.eight_bit ? "8-bit" : "4-bit", s.two_lines ? "2 lines" : "1 line", s.table,
             s.bias_quarter ? 4 : 5, s.contrast, s.booster_on ? "on" : "off",
             s.follower_on ? "on" : "off", s.amplifier_ratio, s.icon_on ? "on" : "off");
    out += text;
    return out;
}
