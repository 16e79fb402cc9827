/*
 * Reads and names the choice for Enter and rewrites the CRs among the keys, byte by byte with no
 * state between calls, so input may be split anywhere.
 */
#include "enter_mapping.h"

#include <strings.h>

namespace {
constexpr unsigned char CR = '\r';
constexpr unsigned char LF = '\n';
}

// On false `*map` keeps its old value.
bool readEnterMap(const char *text, enter_map *map)
{
    if (strcasecmp(text, "cr") == 0)
        *map = ENTER_CR;
    else if (strcasecmp(text, "lf") == 0)
        *map = ENTER_LF;
    else if (strcasecmp(text, "crlf") == 0)
        *map = ENTER_CRLF;
    else
        return false;
    return true;
}

const char *enterMapWord(enter_map map)
{
    return map == ENTER_LF ? "LF" : map == ENTER_CRLF ? "CR LF" : "CR";
}

size_t mapEnter(enter_map map, const unsigned char *keys, size_t count, unsigned char *out)
{
    size_t length = 0;
    for (size_t index = 0; index < count; ++index) {
        if (keys[index] != CR || map == ENTER_CR) {
            out[length++] = keys[index];
            continue;
        }
        // An LF that follows a CR is not merged with it: under ENTER_CRLF, CR LF goes out as CR LF
        // LF.
        if (map == ENTER_CRLF)
            out[length++] = CR;
        out[length++] = LF;
    }
    return length;
}
