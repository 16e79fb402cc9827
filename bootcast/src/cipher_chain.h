// The cipher chain of the USB boot image: TEA in cipher-block chaining
// over 8-byte blocks, each block two little-endian words. Block i is
// enciphered after an XOR with ciphertext block i - 1, the first with the
// chain start value.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t CIPHER_BLOCK_SIZE = 8;

// Enciphers size bytes (a whole number of blocks) in place.
void encipher_chain(uint8_t* bytes, size_t size, const uint32_t key[4], const uint32_t start[2]);

// Deciphers size bytes (a whole number of blocks) in place: the inverse
// of encipher_chain under the same key and start value.
void decipher_chain(uint8_t* bytes, size_t size, const uint32_t key[4], const uint32_t start[2]);
