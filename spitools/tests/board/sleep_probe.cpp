// Test-only board program: sleeps through the C library's nanosleep for a
// time whose seconds do not fit in 32 bits, which makes musl ask for the
// 64-bit time call (clock_nanosleep_time64) first. An alarm ends the sleep
// after a second. Prints how nanosleep ended: "nanosleep: EINTR".
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <unistd.h>

static void on_alarm(int) {}

int main()
{
    struct sigaction action = {};
    action.sa_handler = on_alarm;
    sigaction(SIGALRM, &action, nullptr);
    alarm(1);

    struct timespec pause = {};
    pause.tv_sec = static_cast<time_t>(1) << 33;
    const int result = nanosleep(&pause, nullptr);
    const int error = errno;
    printf("nanosleep: %s\n", result == 0 ? "ok" : error == EINTR ? "EINTR" : "other error");
    return 0;
}
