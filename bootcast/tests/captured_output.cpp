/*
 * Swaps the descriptors behind standard output and error for temporary files while a callback
 * runs, then restores them and returns the text.
 */
#include "captured_output.h"

#include <cstdio>
#include <unistd.h>

std::string read_all(FILE* file)
{
    std::string text;
    // Writes through a duplicated descriptor move the shared offset, so it stands at the end here.
    std::rewind(file);
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    return text;
}

captured_output capture_output(const std::function<void()>& body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    FILE* out_file = std::tmpfile();
    FILE* err_file = std::tmpfile();
    const int saved_out = dup(STDOUT_FILENO);
    const int saved_err = dup(STDERR_FILENO);
    dup2(fileno(out_file), STDOUT_FILENO);
    dup2(fileno(err_file), STDERR_FILENO);
    body();
    // Buffered text must reach the temporary files before the descriptors are restored.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_out);
    close(saved_err);
    captured_output result{read_all(out_file), read_all(err_file)};
    std::fclose(out_file);
    std::fclose(err_file);
    return result;
}
