// The three standard streams of a run, made safe before any file is opened.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open, so
// that no file the run opens later gets one of them: with descriptor 1
// closed, the output image would otherwise be opened on it and every
// progress line printed after the image would land in the image. Returns
// 0, or -1 (after a line on standard error, if that is open) when
// /dev/null cannot be opened.
int guard_standard_streams();
