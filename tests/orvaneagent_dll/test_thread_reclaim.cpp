// The records of ended threads are given back, but only once nothing can reach
// them: never while a thread is inside the client or a client walks the thread
// table, and only at the second quiet point after the thread's end. Under the
// sanitizers a record freed too early is a use after free.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "agent_test_support.h"
#include "ov_locking.h"
#include "ut_memory.h"

namespace {

std::atomic<bool> holdInside{false};
std::atomic<bool> inside{false};

int client(AG_Event *event)
{
    if (event->type == AG_EVENT_TRIGGER && holdInside) {
        inside = true;
        waitUntil([] { return !holdInside.load(); });
    }
    return 0;
}

// A thread of that key ends as the event sources end one: out of the table,
// forgotten by the stores, retired with its own copy of its name.
AG_HashedThread *endThread(vmid_ key)
{
    AG_HashedThread *record = AG_GetTLS(key)->thread;
    record->data.name = UT_STRALLOC("ended thread");
    {
        AgentLockHold hold(AG_LOCK_AGENT);
        AG_RemoveHashedThread(key);
    }
    agentForgetThread(key);
    agentThreadEnded(record, true);
    return record;
}

class AgentThreadReclaim : public ::testing::Test {
protected:
    void SetUp() override
    {
        agentTestSetUp();
        agentResetRegistration();
        AG_RegisterDll("test", client);
        AG_RegisterEvent(nullptr, AG_EVENT_TRIGGER, 1);
        // Two quiet points: whatever earlier cases retired is gone.
        agentReclaimEndedThreads();
        agentReclaimEndedThreads();
        ASSERT_EQ(agentRetiredThreadCount(), 0u);
    }
    void TearDown() override { agentResetRegistration(); }
};

} // namespace

TEST_F(AgentThreadReclaim, ARecordOutlivesEveryDispatchInProgressAndGoesAtTheSecondQuietPoint)
{
    holdInside = true;
    inside = false;
    AG_HashedThread *ended = nullptr;
    std::thread worker([&] {
        AG_Event event = {};
        event.type = AG_EVENT_TRIGGER;
        AG_DispatchEvent((vmid_)0xa100, &event);
    });
    waitUntil([] { return inside.load(); });
    // Ends while a thread is inside the client are no quiet points.
    ended = endThread((vmid_)0xa200);
    endThread((vmid_)0xa201);
    EXPECT_EQ(agentRetiredThreadCount(), 2u);
    EXPECT_STREQ(ended->data.name, "ended thread");
    holdInside = false;
    worker.join();

    // The next end is a quiet point: the earlier ones wait one more.
    endThread((vmid_)0xa202);
    EXPECT_EQ(agentRetiredThreadCount(), 3u);
    // The one after frees them; its own and the one before it wait.
    endThread((vmid_)0xa203);
    EXPECT_EQ(agentRetiredThreadCount(), 1u);
}

TEST_F(AgentThreadReclaim, AnOpenThreadCursorKeepsEveryRecord)
{
    AG_GetTLS((vmid_)0xb100); // a live thread, so the table has a record to walk
    AG_Cursor *cursor = AG_GetThreads(nullptr);
    ASSERT_NE(cursor, nullptr);
    for (vmid_ key = 0xb200; key < 0xb204; ++key)
        endThread(key);
    agentReclaimEndedThreads();
    agentReclaimEndedThreads();
    EXPECT_EQ(agentRetiredThreadCount(), 4u);
    while (cursor != nullptr)
        cursor = AG_GetThreads(cursor);
    agentReclaimEndedThreads();
    agentReclaimEndedThreads();
    EXPECT_EQ(agentRetiredThreadCount(), 0u);
}

TEST_F(AgentThreadReclaim, AThreadEndDuringASuspensionIsNoQuietPoint)
{
    AG_Suspend((vmid_)0xc100);
    endThread((vmid_)0xc200);
    endThread((vmid_)0xc201);
    EXPECT_EQ(agentRetiredThreadCount(), 2u);
    AG_Resume();
    endThread((vmid_)0xc202);
    endThread((vmid_)0xc203);
    EXPECT_EQ(agentRetiredThreadCount(), 1u);
}
