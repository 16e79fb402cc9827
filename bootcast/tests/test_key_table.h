// A made-up TEA key table for the tests. It is NOT the boot ROM's table:
// an image enciphered with it does not boot.
#pragma once

#include "key_table.h"

#include <cstdint>

void make_test_key_table_bytes(uint8_t bytes[KEY_TABLE_SIZE]);
key_table make_test_key_table();
