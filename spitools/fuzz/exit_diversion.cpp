/*
 * Turns an exit() call inside run_catching_exit into a longjmp back to it, with the status handed
 * over in exit_status.
 */
#include "exit_diversion.h"

#include <csetjmp>

extern "C" [[noreturn]] void __real_exit(int status);

namespace {

std::jmp_buf *exit_target = nullptr;
int exit_status = 0;

} // namespace

extern "C" [[noreturn]] void __wrap_exit(int status)
{
    if (exit_target != nullptr) {
        exit_status = status;
        std::longjmp(*exit_target, 1);
    }
    __real_exit(status);
}

int run_catching_exit(void (*parse_opts)(int argc, char *argv[]), int argc, char *argv[])
{
    std::jmp_buf target;
    if (setjmp(target) != 0) {
        // Cleared here too, or a later exit() would jump into a frame that is gone.
        exit_target = nullptr;
        return exit_status;
    }
    exit_target = &target;
    parse_opts(argc, argv);
    exit_target = nullptr;
    return -1;
}
