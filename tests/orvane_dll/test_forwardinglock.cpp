// The forwarding lock the start-up library makes for the log and the I/O lock,
// and whose inner lock the agent replaces.

#include <gtest/gtest.h>

#include "forwardinglock.h"
#include "orvane.h"

namespace {

class CountingLock : public OVLock {
public:
    explicit CountingLock(bool *destroyed = nullptr) : destroyed(destroyed) {}
    ~CountingLock() override
    {
        if (destroyed != nullptr) {
            *destroyed = true;
        }
    }
    void lock() override { ++locks; }
    void unlock() override { ++unlocks; }
    int locks = 0;
    int unlocks = 0;
    bool *destroyed;
};

TEST(ForwardingLock, ForwardsToTheInnerLockSetLater)
{
    ForwardingLock lock(OVNullLock::shared());
    lock.lock(); // the null lock: nothing happens
    lock.unlock();

    CountingLock counting;
    lock.setInner(&counting);
    EXPECT_EQ(lock.getInner(), &counting);
    lock.lock();
    lock.lock();
    lock.unlock();
    EXPECT_EQ(counting.locks, 2);
    EXPECT_EQ(counting.unlocks, 1);
}

// The agent swaps the inner lock through the layout alone: the pointer right
// after the virtual table.
TEST(ForwardingLock, InnerPointerIsTheFieldAfterTheVirtualTable)
{
    ForwardingLock *lock = new ForwardingLock(OVNullLock::shared());
    CountingLock counting;
    reinterpret_cast<OVLock **>(lock)[1] = &counting;
    OVLock *asLock = lock;
    asLock->lock();
    asLock->unlock();
    EXPECT_EQ(counting.locks, 1);
    EXPECT_EQ(counting.unlocks, 1);
    EXPECT_EQ(lock->getInner(), &counting);
    delete asLock; // through the base: the deleting destructor of the first slot
}

TEST(ForwardingLock, DeletingItLeavesTheInnerLockAlone)
{
    bool destroyed = false;
    CountingLock counting(&destroyed);
    OVLock *lock = new ForwardingLock(&counting);
    delete lock;
    EXPECT_FALSE(destroyed);
}

TEST(ForwardingLock, NoInnerLockDoesNothing)
{
    ForwardingLock lock(nullptr);
    lock.lock();
    lock.unlock();
    EXPECT_EQ(lock.getInner(), nullptr);
}

// Before the start-up made the I/O lock, the formatted-output callbacks have
// nothing to lock and still report success.
TEST(ForwardingLock, IOCallbacksBeforeTheIOLockExists)
{
    ASSERT_EQ(engineIOLock(), nullptr);
    EXPECT_EQ(lockIO(), 0);
    EXPECT_EQ(unlockIO(), 0);
}

} // namespace
