// Little-endian words of a test's image bytes, read or written the way
// the headers store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline uint32_t word_at(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}
