// The start-up library's lock objects: a lock that forwards to a replaceable
// inner lock, and the I/O lock's callbacks for the formatted-output engine.

#include "forwardinglock.h"

#include "orvane.h"

ForwardingLock::ForwardingLock(OVLock *lock) : inner(lock) {}

// The inner lock belongs to whoever set it.
ForwardingLock::~ForwardingLock() {}

void ForwardingLock::lock()
{
    if (inner != nullptr) {
        inner->lock();
    }
}

void ForwardingLock::unlock()
{
    if (inner != nullptr) {
        inner->unlock();
    }
}

// Both go through the I/O lock object, so an inner lock set later by the agent
// takes effect for every printing thread.
int lockIO()
{
    ForwardingLock *lock = engineIOLock();
    if (lock != nullptr) {
        lock->lock();
    }
    return 0;
}

int unlockIO()
{
    ForwardingLock *lock = engineIOLock();
    if (lock != nullptr) {
        lock->unlock();
    }
    return 0;
}
