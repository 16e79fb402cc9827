/*
 * Reads the TEA key table from a file and unpacks it into words, turning each failure into one
 * line of text. Opening, reading and judging the size happen in one function that prints nothing;
 * a thin wrapper adds the printing and the status 9. The table is filled only after the byte count
 * has proved exact, so a failed read leaves it as the caller had it.
 */
#include "key_table.h"

#include "byte_order.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void key_table_from_bytes(const uint8_t bytes[KEY_TABLE_SIZE], key_table& table)
{
    // Word 1 of key 2, for example, comes from bytes 36 to 39.
    for (int n = 0; n < KEY_TABLE_KEYS; ++n)
        for (int word = 0; word < 4; ++word)
            table.key[n][word] = load_le32(bytes + n * KEY_SIZE + word * 4);
}

int read_key_table(const char* path, key_table& table, char problem[KEY_TABLE_PROBLEM_SIZE])
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::snprintf(problem, KEY_TABLE_PROBLEM_SIZE,
                      "Can't open the key table %s: %s (expected the boot ROM's TEA key "
                      "table there, exactly %zu bytes)",
                      path, std::strerror(errno), KEY_TABLE_SIZE);
        return -1;
    }
    // One byte more than the table, to tell a longer file from the table.
    uint8_t bytes[KEY_TABLE_SIZE + 1];
    size_t count = std::fread(bytes, 1, sizeof bytes, file);
    // Saved before fclose, which may change errno itself.
    int read_error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (read_error != 0) {
        std::snprintf(problem, KEY_TABLE_PROBLEM_SIZE,
                      "Can't read the key table %s: %s (expected the boot ROM's TEA key "
                      "table there, exactly %zu bytes)",
                      path, std::strerror(read_error), KEY_TABLE_SIZE);
        return -1;
    }
    if (count != KEY_TABLE_SIZE) {
        // A count of 1025 only shows that the file is longer, so it is worded "more than 1024"; a
        // shorter count is the file's real size.
        std::snprintf(problem, KEY_TABLE_PROBLEM_SIZE,
                      "The key table %s holds %s%zu bytes, expected exactly %zu (the boot "
                      "ROM's 64 TEA keys of 16 bytes)",
                      path, count > KEY_TABLE_SIZE ? "more than " : "",
                      count > KEY_TABLE_SIZE ? KEY_TABLE_SIZE : count, KEY_TABLE_SIZE);
        return -1;
    }
    key_table_from_bytes(bytes, table);
    return 0;
}

int load_key_table(const char* path, key_table& table)
{
    char problem[KEY_TABLE_PROBLEM_SIZE];
    if (read_key_table(path, table, problem) == 0)
        return 0;
    std::fprintf(stderr, "ERROR: %s\n", problem);
    return 9;
}
