#ifndef OV_LOCKING_H
#define OV_LOCKING_H

// Lock classes over the agent's locks. AgentLock is compiled by the controller
// too: it takes one of the agent's four named locks by index.

#include "ov_api.h"
#include "ovlock.h"

class AgentLock : public OVLock {
public:
    explicit AgentLock(int index) : index(index) {}
    void lock() override { AG_Lock(__FILE__, __LINE__, index); }
    void unlock() override { AG_UnLock(__FILE__, __LINE__, index); }

private:
    int index;
};

// Holds one of the agent's named locks for a scope.
class AgentLockHold {
public:
    explicit AgentLockHold(int index) : named(index), guard(named) {}

private:
    AgentLock named; // constructed before the guard that takes it
    OVLockGuard<AgentLock> guard;
};

#endif
