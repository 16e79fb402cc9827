// Short pauses and polling waits for the test support and the tests.
#ifndef RSXLIB_TEST_WAIT_UNTIL_H
#define RSXLIB_TEST_WAIT_UNTIL_H

#include <time.h>

// Sleeps for `milliseconds`.
inline void pauseMs(int milliseconds)
{
    timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

// Asks `done` every `stepMs` until it is true (then true) or `milliseconds`
// have passed (then false, after one last ask).
template <typename Condition>
bool waitUntil(Condition done, int milliseconds, int stepMs)
{
    for (int waited = 0;; waited += stepMs) {
        if (done())
            return true;
        if (waited >= milliseconds)
            return false;
        pauseMs(stepMs);
    }
}

#endif
