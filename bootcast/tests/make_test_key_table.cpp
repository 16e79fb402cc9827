// make_test_key_table <file>: writes the tests' made-up key table.
#include "test_key_table.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: make_test_key_table <file>\n", stderr);
        return 2;
    }
    uint8_t bytes[KEY_TABLE_SIZE];
    make_test_key_table_bytes(bytes);
    FILE* file = std::fopen(argv[1], "wb");
    // The || order keeps fwrite away from a null file, and fclose is checked because buffered
    // bytes may reach the disk, and fail, only there.
    if (file == nullptr || std::fwrite(bytes, 1, sizeof bytes, file) != sizeof bytes ||
        std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
