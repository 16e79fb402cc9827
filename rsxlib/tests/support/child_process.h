// Runs a piece of a test in a child process, for what must not happen in
// the test process itself (dropped privileges, exhausted memory, limits,
// several processes racing).
#ifndef RSXLIB_TEST_CHILD_PROCESS_H
#define RSXLIB_TEST_CHILD_PROCESS_H

#include <string>
#include <sys/types.h>

struct ChildResult {
    int status = -1;    // exit status, or -1 when the child did not exit normally
    std::string output; // what the child wrote to standard error
};

// Forks, runs `body` in the child with standard error sent to a pipe, and
// exits the child with the int that `body` returns.
template <typename Body>
ChildResult runInChild(Body body);

// Ends a child without running the parent's exit handlers.
[[noreturn]] void finishChild(int status);

// The id of a process that has ended.
pid_t deadProcess();

pid_t forkWithStderrPipe(int *readEnd);
ChildResult collectChild(pid_t pid, int readEnd);

template <typename Body>
ChildResult runInChild(Body body)
{
    int readEnd = -1;
    pid_t pid = forkWithStderrPipe(&readEnd);
    if (pid == 0)
        finishChild(body());
    return collectChild(pid, readEnd);
}

#endif
