/*
 * Keeps descriptor entries in 64 fixed slots searched from the front. There is no lock here, and a
 * pointer from a search refers to the slot itself, which a later add may reuse.
 */
#include "fd_table.h"

namespace {

enum { TABLE_SIZE = 64 };
fd_entry table[TABLE_SIZE];
bool used[TABLE_SIZE];

} // namespace

bool fd_table_add(const fd_entry &entry)
{
    // Drops any stale entry first, so a descriptor number has at most one.
    fd_table_remove(entry.fd);
    for (int i = 0; i < TABLE_SIZE; i++) {
        if (!used[i]) {
            table[i] = entry;
            used[i] = true;
            return true;
        }
    }
    return false;
}

fd_entry *fd_table_find(int fd)
{
    for (int i = 0; i < TABLE_SIZE; i++)
        if (used[i] && table[i].fd == fd)
            return &table[i];
    return nullptr;
}

void fd_table_remove(int fd)
{
    for (int i = 0; i < TABLE_SIZE; i++)
        if (used[i] && table[i].fd == fd)
            used[i] = false;
}
