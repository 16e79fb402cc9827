// For the option fuzz targets: a fuzz input as a command line.
#ifndef SPITOOLS_FUZZ_ARGUMENT_WORDS_H
#define SPITOOLS_FUZZ_ARGUMENT_WORDS_H

#include <cstddef>
#include <cstdint>

struct argument_words {
    int argc;
    char **argv; // terminated by a null pointer
};

// argv[0] = program, then the input's bytes split at each NUL byte (an
// empty word between two NULs), at most max_words of them. The words stay
// valid until the next call.
argument_words split_arguments(const char *program, const uint8_t *data, size_t size,
                               int max_words);

#endif
