// What a writer put into a stream, as a string.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

inline std::string written_text(const std::function<void(FILE*)>& body)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    body(file);
    std::fclose(file);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}
