// TEA, the Tiny Encryption Algorithm: 64-bit blocks, 128-bit keys,
// 32 cycles. bootcast enciphers; bootcheck deciphers to read a USB boot
// image back.
#pragma once

#include <cstdint>

// Block: two words, y (first) and z (second). Key: k0, k1, k2, k3.
// output may be the same place as input.
void tea_encipher(const uint32_t input[2], uint32_t output[2], const uint32_t key[4]);

// The inverse of tea_encipher under the same key; output may be the same
// place as input.
void tea_decipher(const uint32_t input[2], uint32_t output[2], const uint32_t key[4]);
