// The TEA key table of the USB boot image: 64 keys of 16 bytes, each key
// four little-endian words k0..k3. Its contents must be the boot ROM's own
// table; bootcast reads it from a file at run time.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int KEY_TABLE_KEYS = 64;
constexpr size_t KEY_SIZE = 16;
constexpr size_t KEY_TABLE_SIZE = KEY_TABLE_KEYS * KEY_SIZE; // 1024 bytes

struct key_table {
    uint32_t key[KEY_TABLE_KEYS][4]; // key n: the 16 bytes at n * 16
};

// Unpacks the table from its 1024-byte file form.
void key_table_from_bytes(const uint8_t bytes[KEY_TABLE_SIZE], key_table& table);

// Reads the table from the file at path. Returns 0, or 9 after one line on
// standard error that names the path and what was expected there.
int load_key_table(const char* path, key_table& table);
