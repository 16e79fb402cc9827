// The one record of a bootcast run. It starts zero-filled: boot mode
// BOOT_MODE_USB, no streams, empty names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t FILE_NAME_SIZE = 256; // a name and its terminating NUL

struct run_options {
    int32_t boot_mode;
    FILE* output_file;
    char output_name[FILE_NAME_SIZE];
    FILE* input_file;
    char input_name[FILE_NAME_SIZE];
};
