// What the Enter key sends. A terminal in raw mode gives Enter as CR, and
// so does a paste into it for each line's end; boards that want LF or
// CR LF get it when --enter says so. Only CR is mapped: Ctrl-J (LF) stays
// what it is, so that both stay within reach.
#ifndef RSXLIB_TOOLS_ENTER_MAPPING_H
#define RSXLIB_TOOLS_ENTER_MAPPING_H

#include <cstddef>

enum enter_map { ENTER_CR, ENTER_LF, ENTER_CRLF };

// "cr", "lf" or "crlf" (any case).
bool readEnterMap(const char *text, enter_map *map);
// "CR", "LF" or "CR LF".
const char *enterMapWord(enter_map map);
// Copies the keys into `out` (room for twice `count`) with each CR as the
// map says; returns the length.
size_t mapEnter(enter_map map, const unsigned char *keys, size_t count, unsigned char *out);

#endif
