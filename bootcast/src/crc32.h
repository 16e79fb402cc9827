// CRC-32/ISO-HDLC (the CRC of HDLC and Ethernet): reflected polynomial
// 0xEDB88320, start value 0xFFFFFFFF, final complement. The boot ROM
// checks every CRC that bootcast writes with exactly this algorithm.
#pragma once

#include <cstddef>
#include <cstdint>

// Incremental form: crc32_init once, crc32_update any number of times,
// crc32_final once; the state then holds the finished CRC.
void crc32_init(uint32_t& state);
void crc32_update(uint32_t& state, const void* data, size_t count);
void crc32_final(uint32_t& state);

// One-shot form: the finished CRC of count bytes (0 for no bytes).
uint32_t crc32_buffer(const void* data, size_t count);
