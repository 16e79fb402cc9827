// TEA decipherment as published, the inverse of the cipher the programs
// use, written apart from their code to judge what they write and read.
#pragma once

#include <cstdint>

inline void reference_tea_decipher(const uint32_t input[2], uint32_t output[2],
                                   const uint32_t key[4])
{
    uint32_t y = input[0], z = input[1], sum = 0xC6EF3720u; // 32 * 0x9E3779B9
    for (int cycle = 0; cycle < 32; ++cycle) {
        z -= ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
        y -= ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
        sum -= 0x9E3779B9u;
    }
    output[0] = y;
    output[1] = z;
}
