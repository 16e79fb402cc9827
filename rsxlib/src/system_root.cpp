// The environment is read once, at the first use, and kept for the life of
// the process: a list never mixes two roots, and a program cannot be made
// to look elsewhere halfway. secure_getenv ignores the variable in
// set-user-ID and set-group-ID programs, so it cannot steer what such a
// program lists and opens.
#include "system_root.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *ROOT_VARIABLE = "RSXLIB_SYSTEM_ROOT";
constexpr size_t ROOT_SIZE = 4096;

struct Root {
    char path[ROOT_SIZE];
};

Root readRoot()
{
    Root root{};
    const char *value = secure_getenv(ROOT_VARIABLE);
    if (value == nullptr)
        return root;
    std::snprintf(root.path, sizeof root.path, "%s", value);
    size_t length = std::strlen(root.path);
    while (length > 0 && root.path[length - 1] == '/')
        root.path[--length] = '\0';
    return root;
}

} // namespace

const char *systemRoot()
{
    static const Root root = readRoot();
    return root.path;
}
