/*
 * Runs TEA over a buffer in place, eight bytes at a time, each block chained to the ciphertext
 * before it. size must be a multiple of 8, since the loops handle a whole block per step.
 */
#include "cipher_chain.h"

#include "byte_order.h"
#include "tea.h"

void encipher_chain(uint8_t* bytes, size_t size, const uint32_t key[4], const uint32_t start[2])
{
    uint32_t chain[2] = {start[0], start[1]};
    for (size_t at = 0; at < size; at += CIPHER_BLOCK_SIZE) {
        uint8_t* block = bytes + at;
        const uint32_t mixed[2] = {load_le32(block) ^ chain[0], load_le32(block + 4) ^ chain[1]};
        // chain receives the ciphertext, which is both stored and mixed into the next block.
        tea_encipher(mixed, chain, key);
        store_le32(block, chain[0]);
        store_le32(block + 4, chain[1]);
    }
}

void decipher_chain(uint8_t* bytes, size_t size, const uint32_t key[4], const uint32_t start[2])
{
    uint32_t previous[2] = {start[0], start[1]};
    for (size_t at = 0; at < size; at += CIPHER_BLOCK_SIZE) {
        uint8_t* block = bytes + at;
        // Copied out before the stores below overwrite it, as the next block needs this
        // ciphertext.
        const uint32_t cipher[2] = {load_le32(block), load_le32(block + 4)};
        uint32_t mixed[2];
        tea_decipher(cipher, mixed, key);
        store_le32(block, mixed[0] ^ previous[0]);
        store_le32(block + 4, mixed[1] ^ previous[1]);
        previous[0] = cipher[0];
        previous[1] = cipher[1];
    }
}
