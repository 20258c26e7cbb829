// The four named agent locks, the line-lock pool and the lock-count checks.
// All are recursive JVM raw monitors made through the service table, so the
// checked monitors and a traced table see them.

#include <stdio.h>

#include "agent.h"
#include "ov_locking.h"
#include "ut_io.h"
#include "ut_memory.h"

namespace {

// Guards agent work with recursive locks of two kinds: four named ones picked by index, each with
// a depth count, and a pool picked by number modulo its size. agentCreateLockPool makes the named
// locks first, then points each pool slot at one shared monitor; AG_LineLock gives a slot its own
// monitor on first use. The snapshot and verify functions compare the depths the calling thread
// holds at two moments. VMRawMonitorLock instead wraps one monitor through the agent's directly
// bound operations.
struct NamedLock {
    const char *name;
    bool created;
    OVAPI_Monitor *monitor;
    int count;
};

NamedLock namedLocks[4] = {
    {"_Orvane Lock_", false, nullptr, 0},
    {"_Orvane Socket Lock_", false, nullptr, 0},
    {"_Orvane VMState Lock_", false, nullptr, 0},
    {"_Orvane Socket Read Lock_", false, nullptr, 0},
};

// Ascending order matters, as agentLockPoolSize takes the first size that covers the request: 4
// gives 11, 60 gives 101, and anything above 211 gives 211.
const unsigned int poolSizes[] = {1, 3, 11, 23, 59, 101, 157, 211};

unsigned int poolSlotCount = 0;
OVAPI_Monitor **poolSlots = nullptr;
OVAPI_Monitor *poolShared = nullptr;
unsigned int poolMonitorsMade = 0;

void ensureLock(NamedLock &lock)
{
    if (!lock.created) {
        lock.monitor = agentInterface.RawMonitorCreate(lock.name);
        lock.created = true;
    }
}

} // namespace

AG_API int AG_Lock(const char *, int, int index)
{
    NamedLock &lock = namedLocks[index];
    ensureLock(lock);
    agentInterface.RawMonitorEnter(lock.monitor);
    // Changed only while the monitor is held, so the result is the caller's own nesting depth: 1
    // on first entry, 2 when it enters again.
    return ++lock.count;
}

AG_API void AG_UnLock(const char *, int, int index)
{
    NamedLock &lock = namedLocks[index];
    // The count drops before the exit, because afterwards another thread may enter and change it.
    lock.count--;
    agentInterface.RawMonitorExit(lock.monitor);
}

AG_API int AG_Locked(int index)
{
    return namedLocks[index].count;
}

void agentCreateNamedLocks()
{
    for (NamedLock &lock : namedLocks) {
        ensureLock(lock);
        agentInterface.RawMonitorEnter(lock.monitor);
        agentInterface.RawMonitorExit(lock.monitor);
    }
}

unsigned int agentLockPoolSize(int requested)
{
    // A request of 0 (which the option accepts) still gets one slot, so
    // AG_LineLock always has a slot to take.
    for (unsigned int size : poolSizes)
        if (requested <= (int)size)
            return size;
    return poolSizes[sizeof poolSizes / sizeof poolSizes[0] - 1];
}

unsigned int agentLockPoolSlots()
{
    return poolSlotCount;
}

void agentCreateLockPool(int requested)
{
    agentCreateNamedLocks();
    poolShared = agentInterface.RawMonitorCreate("_Orvane Pool Lock_");
    if (poolShared == nullptr)
        UT_Fatal(2, ag_messages, ag_lock_pool_lock);
    unsigned int size = agentLockPoolSize(requested);
    agentLog("init", 2, "init: lock pool size: %u\n", size);
    OVAPI_Monitor **slots = (OVAPI_Monitor **)UT_MALLOC(size * sizeof(OVAPI_Monitor *));
    for (unsigned int i = 0; i < size; i++)
        slots[i] = poolShared;
    poolSlots = slots;
    // Set last, since a count of 0 is what tells AG_LineLock and AG_LineUnlock that there are no
    // slots to index.
    poolSlotCount = size;
}

AG_API void AG_LineLock(unsigned int number)
{
    if (poolSlotCount == 0)
        return; // no pool before the client is loaded
    unsigned int i = number % poolSlotCount;
    OVAPI_Monitor *monitor = poolSlots[i];
    agentInterface.RawMonitorEnter(monitor);
    if (monitor != poolShared)
        return;
    // Holding the shared monitor: give the slot a monitor of its own.
    if (poolSlots[i] == poolShared) {
        char name[64];
        poolMonitorsMade++;
        UT_snprintf(name, sizeof name, "_Orvane Pool Lock %u_", poolMonitorsMade);
        OVAPI_Monitor *own = agentInterface.RawMonitorCreate(name);
        if (own == nullptr) {
            poolMonitorsMade--;
            return; // the slot keeps using the shared monitor
        }
        poolSlots[i] = own;
    }
    // Leaving the shared monitor first keeps threads on other unfilled slots from waiting behind
    // this one. A thread that waited while another filled the slot also ends up here, without
    // making a second monitor.
    agentInterface.RawMonitorExit(poolShared);
    agentInterface.RawMonitorEnter(poolSlots[i]);
}

AG_API void AG_LineUnlock(unsigned int number)
{
    if (poolSlotCount == 0)
        return;
    agentInterface.RawMonitorExit(poolSlots[number % poolSlotCount]);
}

int agentLockCountSnapshot(int *counts, int count)
{
    if (count > 4) {
        agentLog("error", 1, "error: getting lock count for too many locks (%d > %d)\n", count, 4);
        count = 4;
    }
    for (int i = 0; i < count; i++) {
        // AG_Lock counts its own entry, so one is taken off: a thread already two deep gets 3 back
        // and stores 2.
        counts[i] = AG_Lock(__FILE__, __LINE__, i) - 1;
        AG_UnLock(__FILE__, __LINE__, i);
    }
    return count;
}

int agentLockCountVerify(const int *counts, int count)
{
    int bad = 0;
    if (count >= 5) {
        agentLog("error", 1, "error: verifying lock count for too many locks (%d > %d)\n", count,
                 4);
        // Locks past the fourth count as bad unchecked: a count of 6 starts the result at 2.
        bad = count - 4;
        count = 4;
    }
    for (int i = 0; i < count; i++) {
        int now = AG_Lock(__FILE__, __LINE__, i) - 1;
        AG_UnLock(__FILE__, __LINE__, i);
        if (now != counts[i]) {
            agentLogLevel(agent.locksLevel, 1,
                          "locks: bad lock count for %<utf8:s>: got %d, expected %d\n",
                          namedLocks[i].name, now, counts[i]);
            bad++;
        }
    }
    return bad;
}

// ---- Lock classes ----------------------------------------------------------------

VMRawMonitorLock::~VMRawMonitorLock()
{
    // The object owns its monitor and destroys it here. In all three methods a null monitor is
    // only reported as an error.
    agentRawMonitorDestroy(monitor);
}

void VMRawMonitorLock::lock()
{
    agentRawMonitorEnter(monitor);
}

void VMRawMonitorLock::unlock()
{
    agentRawMonitorExit(monitor);
}
