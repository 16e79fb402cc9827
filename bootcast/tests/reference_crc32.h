// CRC-32/ISO-HDLC computed bit by bit, straight from its definition, to
// check the table-driven code against.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint32_t reference_crc32(const uint8_t* bytes, size_t count)
{
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        reg ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
    }
    return ~reg;
}
