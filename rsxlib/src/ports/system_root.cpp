// The environment is read once, at the first use, and kept for the life of
// the process: a list never mixes two roots, and a program cannot be made
// to look elsewhere halfway. secure_getenv ignores the variable in
// set-user-ID and set-group-ID programs, so it cannot steer what such a
// program lists and opens.
#include "ports/system_root.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace {

constexpr const char *ROOT_VARIABLE = "RSXLIB_SYSTEM_ROOT";
constexpr size_t ROOT_SIZE = 4096;

char rootPath[ROOT_SIZE];
pthread_once_t rootRead = PTHREAD_ONCE_INIT;

void readRoot()
{
    const char *value = secure_getenv(ROOT_VARIABLE);
    if (value == nullptr)
        return;
    std::snprintf(rootPath, sizeof rootPath, "%s", value);
    size_t length = std::strlen(rootPath);
    while (length > 0 && rootPath[length - 1] == '/')
        rootPath[--length] = '\0';
}

} // namespace

const char *systemRoot()
{
    pthread_once(&rootRead, readRoot);
    return rootPath;
}
