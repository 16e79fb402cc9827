// The two files of a run: the input image and the output image.
#pragma once

#include "run_options.h"

// Opens input_name for reading and creates (or empties) output_name.
// Returns 0 when both streams are open, 9 otherwise. An output that is the
// input file itself is refused before anything is created or emptied, and
// so is an existing output that cannot hold the image: a pipe or a socket
// in every mode, and anything but a regular file in USB mode.
int open_files(run_options& options);

// Closes the input, then the output, whichever is open. Returns 0, or -2
// when closing the output failed (its last bytes may not be written).
int close_files(run_options& options);
