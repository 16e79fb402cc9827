// Output gathered in a fixed buffer and written to a descriptor when it is
// full or flushed: the screen's transforms make many small pieces (a mark,
// a row, a carriage return) of one read from the port, which go out in few
// writes.
#ifndef RSXLIB_TOOLS_BUFFERED_OUT_H
#define RSXLIB_TOOLS_BUFFERED_OUT_H

#include <cstddef>

struct buffered_out {
    int fd;
    bool failed;      // a write failed (errno told why); later output is dropped
    size_t used;
    char bytes[4096];
};

void startOut(buffered_out &out, int fd);
void putOut(buffered_out &out, const void *bytes, size_t count);
// Writes what is gathered; false when a write has failed.
bool flushOut(buffered_out &out);

#endif
