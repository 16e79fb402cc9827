// The display as text: a frame around the two lines of 16 characters, then
// a line on the cursor and one on the controller's settings.
#ifndef HOSTSIM_DISPLAY_DISPLAY_RENDER_H
#define HOSTSIM_DISPLAY_DISPLAY_RENDER_H

#include "st7036_model.h"

#include <string>

// The two shown lines, 16 characters each; bytes outside printable ASCII
// show as '.'.
std::string render_line(const st7036_state &s, int line);
std::string render_display(const st7036_state &s);

#endif
