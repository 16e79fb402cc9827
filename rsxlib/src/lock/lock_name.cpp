/*
 * Builds the lock path by text alone, touching no file, so equal base names in different
 * directories give one lock.
 */
#include "lock/lock_name.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *LOCK_DIRECTORY = "/var/lock";
constexpr int BASE_NAME_MAX = 31;

} // namespace

void lockPathFor(const char *node, char *path)
{
    const char *slash = std::strrchr(node, '/');
    const char *base = slash != nullptr ? slash + 1 : node;
    char name[BASE_NAME_MAX + 1];
    std::snprintf(name, sizeof name, "%.*s", BASE_NAME_MAX, base);
    // At most 9 + 1 + 5 + 31 = 46 characters, so nothing is cut here.
    std::snprintf(path, LOCK_PATH_SIZE - 1, "%s/%s%s", LOCK_DIRECTORY, LOCK_PREFIX, name);
}
