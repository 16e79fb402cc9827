/*
 * Computes CRC-32 one byte at a time from a 256-entry table built at compile time. The caller's
 * state word carries the raw register between updates, so data may be split at any point without
 * changing the result, and it is a CRC only after the final complement.
 */
#include "crc32.h"

#include <array>

namespace {

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u; // 0x04C11DB7 taken LSB first

// Entry i: the register after shifting byte value i through eight steps
// of the reflected polynomial.
constexpr std::array<uint32_t, 256> make_crc32_table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t reg = i;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) ? (reg >> 1) ^ CRC32_POLYNOMIAL : reg >> 1;
        table[i] = reg;
    }
    return table;
}

constexpr std::array<uint32_t, 256> crc32_table = make_crc32_table();

// These stop the build if the table is wrong. Entry 128 can be followed by hand: seven shifts
// bring 0x80 down to 1, and the eighth shifts that out and leaves the polynomial.
static_assert(crc32_table[0] == 0u);
static_assert(crc32_table[1] == 0x77073096u);
static_assert(crc32_table[128] == 0xEDB88320u);

} // namespace

void crc32_init(uint32_t& state)
{
    state = 0xFFFFFFFFu;
}

void crc32_update(uint32_t& state, const void* data, size_t count)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t reg = state;
    for (size_t i = 0; i < count; ++i)
        reg = (reg >> 8) ^ crc32_table[(reg ^ bytes[i]) & 0xFFu];
    state = reg;
}

void crc32_final(uint32_t& state)
{
    state = ~state;
}

uint32_t crc32_buffer(const void* data, size_t count)
{
    uint32_t state;
    crc32_init(state);
    crc32_update(state, data, count);
    crc32_final(state);
    return state;
}
