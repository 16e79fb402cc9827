// Captures what the code under test prints to standard error.
#ifndef RSXLIB_TEST_STDERR_CAPTURE_H
#define RSXLIB_TEST_STDERR_CAPTURE_H

#include <cstdio>
#include <string>

struct StderrCapture {
    int saved = -1;
    std::FILE *file = nullptr;
};

void startCapture(StderrCapture *capture);
// Ends the capture and returns everything written meanwhile.
std::string stopCapture(StderrCapture *capture);

// Reads the whole temporary file `file` from its start and closes it.
std::string takeText(std::FILE *file);

// Runs `call` and returns what it printed to standard error.
template <typename Call>
std::string printedBy(Call call)
{
    StderrCapture capture;
    startCapture(&capture);
    call();
    return stopCapture(&capture);
}

// The two report line formats of the library.
std::string reportLine(const char *operation, const char *device, int code);
std::string reportLine(const char *operation, int code);

#endif
