// TEA decipherment, for the tests only: the program never deciphers.
#pragma once

#include <cstdint>

inline void tea_decipher(const uint32_t input[2], uint32_t output[2], const uint32_t key[4])
{
    uint32_t y = input[0];
    uint32_t z = input[1];
    uint32_t sum = 0xC6EF3720u; // 32 * 0x9E3779B9
    for (int cycle = 0; cycle < 32; ++cycle) {
        z -= ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
        y -= ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
        sum -= 0x9E3779B9u;
    }
    output[0] = y;
    output[1] = z;
}
