/*
 * Redirects standard error at descriptor level into a temporary file, so output that bypasses
 * stdio is caught too. startCapture and stopCapture work as a pair on one StderrCapture, and
 * takeText reads the file back and closes it.
 */
#include "stderr_capture.h"

#include <unistd.h>

void startCapture(StderrCapture *capture)
{
    std::fflush(stderr);
    capture->file = std::tmpfile();
    capture->saved = dup(STDERR_FILENO);
    if (capture->file != nullptr)
        dup2(fileno(capture->file), STDERR_FILENO);
}

std::string stopCapture(StderrCapture *capture)
{
    // Text still buffered must reach the temporary file before the descriptor is switched back.
    std::fflush(stderr);
    dup2(capture->saved, STDERR_FILENO);
    close(capture->saved);
    return capture->file != nullptr ? takeText(capture->file) : "";
}

std::string takeText(std::FILE *file)
{
    std::string text;
    std::rewind(file);
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

std::string reportLine(const char *operation, const char *device, int code)
{
    return std::string("rsxlib: ") + operation + ": port `" + device + "' error " +
           std::to_string(code) + " \n";
}

std::string reportLine(const char *operation, int code)
{
    return std::string("rsxlib: ") + operation + ": error " + std::to_string(code) + " \n";
}
