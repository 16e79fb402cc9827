#include "tea.h"

namespace {

constexpr uint32_t TEA_DELTA = 0x9E3779B9u;
constexpr int TEA_CYCLES = 32;
constexpr uint32_t TEA_FINAL_SUM = TEA_DELTA * TEA_CYCLES; // 0xC6EF3720

} // namespace

void tea_encipher(const uint32_t input[2], uint32_t output[2], const uint32_t key[4])
{
    uint32_t y = input[0];
    uint32_t z = input[1];
    uint32_t sum = 0;
    for (int cycle = 0; cycle < TEA_CYCLES; ++cycle) {
        sum += TEA_DELTA;
        y += ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
        z += ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
    }
    output[0] = y;
    output[1] = z;
}

// The cycles of tea_encipher run backwards: each undoes the z update with
// the y it used, then the y update, then steps sum back.
void tea_decipher(const uint32_t input[2], uint32_t output[2], const uint32_t key[4])
{
    uint32_t y = input[0];
    uint32_t z = input[1];
    uint32_t sum = TEA_FINAL_SUM;
    for (int cycle = 0; cycle < TEA_CYCLES; ++cycle) {
        z -= ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
        y -= ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
        sum -= TEA_DELTA;
    }
    output[0] = y;
    output[1] = z;
}
