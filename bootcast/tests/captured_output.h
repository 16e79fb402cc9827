// Standard output and standard error of code run in the test process.
#pragma once

#include <functional>
#include <string>

struct captured_output {
    std::string out;
    std::string err;
};

captured_output capture_output(const std::function<void()>& body);
