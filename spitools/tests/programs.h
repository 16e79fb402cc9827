// The board programs under test, as built here.
#ifndef SPITOOLS_TESTS_PROGRAMS_H
#define SPITOOLS_TESTS_PROGRAMS_H

static const char *const busprobe_path = BUSPROBE_PATH;
static const char *const dogmtext_path = DOGMTEXT_PATH;

#endif
