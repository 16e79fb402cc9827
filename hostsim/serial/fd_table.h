// The stand-ins' tables of the descriptors they serve: a few entries,
// each with its descriptor in `fd`, looked up one by one. A table is a
// plain aggregate, so that as a global it is empty before any code runs
// (a preloaded call may come before the program's constructors).
#ifndef SERIAL_SIM_FD_TABLE_H
#define SERIAL_SIM_FD_TABLE_H

template <typename Entry, int Size>
struct FdTable {
    Entry entries[Size];
    int count;

    Entry *find(int fd)
    {
        for (int i = 0; i < count; ++i) {
            if (entries[i].fd == fd)
                return &entries[i];
        }
        return nullptr;
    }

    // A new entry for `fd` at the end, its other fields as the slot holds
    // them; null when the table is full.
    Entry *add(int fd)
    {
        if (count == Size)
            return nullptr;
        Entry *entry = &entries[count++];
        entry->fd = fd;
        return entry;
    }

    // The entry of `fd`, a new one when there is none; null when full.
    Entry *findOrAdd(int fd)
    {
        Entry *entry = find(fd);
        return entry != nullptr ? entry : add(fd);
    }

    // Removes the entry of `fd`, if any; the last entry takes its place.
    void remove(int fd)
    {
        Entry *entry = find(fd);
        if (entry != nullptr)
            *entry = entries[--count];
    }
};

#endif
