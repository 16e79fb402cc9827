/*
 * Stores a failure code in last_error and prints it; a handle without RSX_OPT_REPORT stays silent
 * yet keeps the code.
 */
#include "handle/report.h"

#include <cstdio>

void reportFailure(const rsx_handle *handle, int code, const char *operation)
{
    // Comes first because the option test below dereferences the handle.
    if (handle == nullptr) {
        std::fprintf(stderr, "rsxlib: %s: error %d \n", operation, code);
        return;
    }
    if ((handle->options & RSX_OPT_REPORT) == 0)
        return;
    std::fprintf(stderr, "rsxlib: %s: port `%s' error %d \n", operation,
                 handle->device_path, code);
}

int recordFailure(rsx_handle *handle, int code, const char *operation)
{
    handle->last_error = code;
    reportFailure(handle, code, operation);
    return code;
}
