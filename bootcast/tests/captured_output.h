// Standard output and standard error of code run in the test process.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

struct captured_output {
    std::string out;
    std::string err;
};

captured_output capture_output(const std::function<void()>& body);

// Everything in a file, read from its start.
std::string read_all(FILE* file);
