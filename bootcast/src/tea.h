// TEA, the Tiny Encryption Algorithm: 64-bit blocks, 128-bit keys,
// 32 cycles. bootcast only enciphers.
#pragma once

#include <cstdint>

// Block: two words, y (first) and z (second). Key: k0, k1, k2, k3.
// output may be the same place as input.
void tea_encipher(const uint32_t input[2], uint32_t output[2], const uint32_t key[4]);
