// What a writer put into a stream, as a string.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

inline std::string written_text(const std::function<void(FILE*)>& body)
{
    FILE* file = std::tmpfile();
    body(file);
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    std::fclose(file);
    return text;
}
