#include "key_table.h"

#include "byte_order.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void key_table_from_bytes(const uint8_t bytes[KEY_TABLE_SIZE], key_table& table)
{
    for (int n = 0; n < KEY_TABLE_KEYS; ++n)
        for (int word = 0; word < 4; ++word)
            table.key[n][word] = load_le32(bytes + n * KEY_SIZE + word * 4);
}

int load_key_table(const char* path, key_table& table)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr,
                     "ERROR: Can't open the key table %s: %s (expected the boot ROM's "
                     "TEA key table there, exactly %zu bytes)\n",
                     path, std::strerror(errno), KEY_TABLE_SIZE);
        return 9;
    }
    // One byte more than the table, to tell a longer file from the table.
    uint8_t bytes[KEY_TABLE_SIZE + 1];
    size_t count = std::fread(bytes, 1, sizeof bytes, file);
    int read_error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (read_error != 0) {
        std::fprintf(stderr,
                     "ERROR: Can't read the key table %s: %s (expected the boot ROM's "
                     "TEA key table there, exactly %zu bytes)\n",
                     path, std::strerror(read_error), KEY_TABLE_SIZE);
        return 9;
    }
    if (count != KEY_TABLE_SIZE) {
        std::fprintf(stderr,
                     "ERROR: The key table %s holds %s%zu bytes, expected exactly %zu "
                     "(the boot ROM's 64 TEA keys of 16 bytes)\n",
                     path, count > KEY_TABLE_SIZE ? "more than " : "",
                     count > KEY_TABLE_SIZE ? KEY_TABLE_SIZE : count, KEY_TABLE_SIZE);
        return 9;
    }
    key_table_from_bytes(bytes, table);
    return 0;
}
