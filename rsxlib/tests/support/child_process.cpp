/*
 * Sends a child's standard error into a pipe and drains it to end of file before reaping, so a
 * child that writes more than a pipe holds cannot block against a waiting parent.
 */
#include "child_process.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

pid_t forkWithStderrPipe(int *readEnd)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    // Text still buffered here would be copied into the child and written twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
        return 0;
    }
    // While the parent keeps a write end open, collectChild never meets end of file.
    close(ends[1]);
    *readEnd = ends[0];
    return pid;
}

ChildResult collectChild(pid_t pid, int readEnd)
{
    ChildResult result;
    char buffer[512];
    ssize_t n;
    while ((n = read(readEnd, buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    close(readEnd);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

void finishChild(int status)
{
    std::fflush(nullptr);
    _exit(status);
}

pid_t deadProcess()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}
