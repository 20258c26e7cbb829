// The named agent locks, the line-lock pool and the lock-count checks.

#include <gtest/gtest.h>

#include <thread>

#include <algorithm>

#include "agent_test_support.h"

// Drives the agent's locks from the outside and judges them by what callers can see: the hold
// counts the calls return, the names of the monitors that get created, and whether a second thread
// has to wait. The fixture's cases begin from agentTestSetUp(), and those about line locks then
// create a pool of their own before they take one. Where a second thread is made to wait, the main
// thread has to let go of the lock before it joins that thread, or neither would finish.
class AgentLocks : public ::testing::Test {
protected:
    void SetUp() override { agentTestSetUp(); }
};

TEST_F(AgentLocks, NamedLockCountsItsHolds)
{
    EXPECT_EQ(AG_Lock(__FILE__, __LINE__, AG_LOCK_AGENT), 1);
    EXPECT_EQ(AG_Lock(__FILE__, __LINE__, AG_LOCK_AGENT), 2);
    EXPECT_EQ(AG_Locked(AG_LOCK_AGENT), 2);
    AG_UnLock(__FILE__, __LINE__, AG_LOCK_AGENT);
    AG_UnLock(__FILE__, __LINE__, AG_LOCK_AGENT);
    EXPECT_EQ(AG_Locked(AG_LOCK_AGENT), 0);
}

TEST_F(AgentLocks, NamedLocksAreMadeAtStartUpUnderTheirNames)
{
    std::vector<std::string> &names = createdMonitorNames();
    for (const char *name : {"_Orvane Lock_", "_Orvane Socket Lock_", "_Orvane VMState Lock_",
                             "_Orvane Socket Read Lock_"})
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
}

TEST_F(AgentLocks, NamedLockExcludesOtherThreads)
{
    AG_Lock(__FILE__, __LINE__, AG_LOCK_VMSTATE);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        AG_Lock(__FILE__, __LINE__, AG_LOCK_VMSTATE);
        entered = true;
        AG_UnLock(__FILE__, __LINE__, AG_LOCK_VMSTATE);
    });
    // The other thread cannot get in while this one holds the lock.
    sched_yield();
    // The yield only gives the other thread a chance to run. The check holds even if that thread
    // has not started yet, because entered is set after its AG_Lock has returned.
    EXPECT_FALSE(entered.load());
    AG_UnLock(__FILE__, __LINE__, AG_LOCK_VMSTATE);
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(AgentLockPool, RequestedSizesRoundUpToTheSizeList)
{
    // A request goes up to the nearest size that is not smaller: 102 gives 157 while 157 stays as
    // it is. Below the list 0 still gives one slot, and above it 1000 is held at 211.
    struct {
        int requested;
        unsigned int slots;
    } cases[] = {{97, 101},   {100, 101}, {101, 101}, {102, 157}, {157, 157}, {158, 211},
                 {1000, 211}, {2, 3},     {1, 1},     {0, 1},     {24, 59}};
    for (auto c : cases)
        EXPECT_EQ(agentLockPoolSize(c.requested), c.slots) << c.requested;
}

TEST_F(AgentLocks, PoolSlotsGetTheirOwnMonitorsOnFirstUse)
{
    agentCreateLockPool(2); // 3 slots
    ASSERT_EQ(agentLockPoolSlots(), 3u);
    // Kept as a reference, so that size() and back() below see the monitors added later.
    std::vector<std::string> &names = createdMonitorNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "_Orvane Pool Lock_"), 1);

    size_t before = names.size();
    // The slot is the line modulo the slot count: 4 % 3 = 1.
    AG_LineLock(4); // slot 1
    AG_LineUnlock(4);
    ASSERT_EQ(names.size(), before + 1);
    EXPECT_EQ(names.back(), "_Orvane Pool Lock 1_");

    // 7 = 4 + the slot count: the same slot, so the same monitor; nothing new.
    AG_LineLock(7);
    AG_LineUnlock(7);
    EXPECT_EQ(names.size(), before + 1);

    AG_LineLock(0);
    AG_LineUnlock(0);
    ASSERT_EQ(names.size(), before + 2);
    // The number in the name follows the order of first use and not the slot: slot 0 is the second
    // slot used here, so its monitor is number 2.
    EXPECT_EQ(names.back(), "_Orvane Pool Lock 2_");
}

TEST_F(AgentLocks, LineLockExcludesOnlyItsSlot)
{
    agentCreateLockPool(2);
    AG_LineLock(5); // slot 2
    std::atomic<int> step{0};
    std::thread other([&] {
        AG_LineLock(6); // slot 0: free
        AG_LineUnlock(6);
        step = 1;
        AG_LineLock(8); // slot 2: held by the main thread
        step = 2;
        AG_LineUnlock(8);
    });
    waitUntil([&] { return step.load() == 1; });
    sched_yield();
    EXPECT_EQ(step.load(), 1);
    AG_LineUnlock(5);
    other.join();
    EXPECT_EQ(step.load(), 2);
}

TEST_F(AgentLocks, LockCountVerificationFindsAnUnbalancedLock)
{
    // The snapshot is the baseline, and verification returns how many locks differ from it: one
    // extra hold of the socket lock gives 1, and its release brings the result back to 0.
    int counts[4];
    EXPECT_EQ(agentLockCountSnapshot(counts, 4), 4);
    EXPECT_EQ(agentLockCountVerify(counts, 4), 0);
    AG_Lock(__FILE__, __LINE__, AG_LOCK_SOCKET);
    EXPECT_EQ(agentLockCountVerify(counts, 4), 1);
    AG_UnLock(__FILE__, __LINE__, AG_LOCK_SOCKET);
    EXPECT_EQ(agentLockCountVerify(counts, 4), 0);
    // Asking for more than the four locks counts the excess as unbalanced.
    EXPECT_EQ(agentLockCountVerify(counts, 6), 2);
}
