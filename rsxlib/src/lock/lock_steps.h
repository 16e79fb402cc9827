// The lock-file steps of one process run one at a time, also across fork.
#ifndef RSXLIB_LOCK_STEPS_H
#define RSXLIB_LOCK_STEPS_H

// Waits until no other thread of the process is taking or removing a lock,
// then lets this thread do so until endLockSteps. A fork(2) made meanwhile
// by another thread waits for endLockSteps, so that a child never starts
// with steps under way that no thread of its own will finish.
void beginLockSteps();
void endLockSteps();

#endif
