#include "test_key_table.h"

void make_test_key_table_bytes(uint8_t bytes[KEY_TABLE_SIZE])
{
    // A fixed linear congruential sequence: every key differs, and every
    // byte of a key matters.
    uint32_t state = 0x7E57CAB1u;
    for (size_t i = 0; i < KEY_TABLE_SIZE; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<uint8_t>(state >> 24);
    }
}

key_table make_test_key_table()
{
    uint8_t bytes[KEY_TABLE_SIZE];
    make_test_key_table_bytes(bytes);
    key_table table;
    key_table_from_bytes(bytes, table);
    return table;
}
