// Threads of one process take and remove locks one at a time (one mutex
// of the process): between threads, the lock file's flock would only make
// them look again and again at a lock that keeps coming and going, where
// one after the other each finds the lock free or its own.
//
// fork(2) copies the mutex as it stands, and a child copied while another
// thread held it would wait for it for ever: no thread of the child ever
// unlocks it. So the library takes the mutex itself while a fork is made
// (pthread_atfork: the forking thread takes it first, and both parent and
// child give it up afterwards). A fork therefore waits for the lock steps
// under way in other threads, which are bounded (a few system calls and
// waits of at most LOCK_WAIT_MS for another process's flock), and the child
// starts with the mutex free and no step half done. The handlers are
// registered before the mutex is first taken, once per process; a child
// inherits them with the rest of the process. (A signal handler that forks
// while its own thread is in the lock steps would wait for itself: with
// fork handlers registered, fork is no call for a signal handler.)
#include "lock/lock_steps.h"

#include <pthread.h>

namespace {

pthread_mutex_t lockSteps = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t forkHandlers = PTHREAD_ONCE_INIT;

void takeSteps()
{
    pthread_mutex_lock(&lockSteps);
}

void giveUpSteps()
{
    pthread_mutex_unlock(&lockSteps);
}

void registerForkHandlers()
{
    pthread_atfork(takeSteps, giveUpSteps, giveUpSteps);
}

} // namespace

void beginLockSteps()
{
    pthread_once(&forkHandlers, registerForkHandlers);
    takeSteps();
}

void endLockSteps()
{
    giveUpSteps();
}
