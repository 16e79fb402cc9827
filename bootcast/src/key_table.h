// The TEA key table of the USB boot image: 64 keys of 16 bytes, each key
// four little-endian words k0..k3. Its contents must be the boot ROM's own
// table; bootcast and bootcheck read it from a file at run time.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int KEY_TABLE_KEYS = 64;
constexpr size_t KEY_SIZE = 16;
constexpr size_t KEY_TABLE_SIZE = KEY_TABLE_KEYS * KEY_SIZE; // 1024 bytes
constexpr size_t KEY_TABLE_PROBLEM_SIZE = 4096 + 256; // a problem and a path of PATH_MAX

struct key_table {
    uint32_t key[KEY_TABLE_KEYS][4]; // key n: the 16 bytes at n * 16
};

// Unpacks the table from its 1024-byte file form.
void key_table_from_bytes(const uint8_t bytes[KEY_TABLE_SIZE], key_table& table);

// Reads the table from the file at path. Returns 0, or -1 with problem
// holding one line (no line feed) that names the path and what was
// expected there. Prints nothing.
int read_key_table(const char* path, key_table& table, char problem[KEY_TABLE_PROBLEM_SIZE]);

// read_key_table for bootcast: returns 0, or 9 after "ERROR: " and the
// problem on standard error.
int load_key_table(const char* path, key_table& table);
