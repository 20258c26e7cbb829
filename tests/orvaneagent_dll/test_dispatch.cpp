// Registration of the client and its events, dispatch, and the global
// suspension, with real threads on recursive test monitors. A blocked thread is
// seen through the suspend monitor's waiter count, never through timing.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "agent_test_support.h"

namespace {

std::atomic<int> calls{0};
std::atomic<int> lastType{-1};
// A client call may be held inside the client until released.
std::atomic<bool> holdInside{false};
std::atomic<bool> inside{false};
std::atomic<bool> nestedDispatch{false};

int client(AG_Event *event)
{
    lastType = event->type;
    if (holdInside && event->type == AG_EVENT_TRIGGER) {
        inside = true;
        waitUntil([] { return !holdInside.load(); });
    }
    if (nestedDispatch && event->type == AG_EVENT_TRIGGER) {
        AG_Event nested = {};
        nested.type = AG_EVENT_LINE_CHANGED;
        AG_DispatchEventTLS(event->tls, &nested);
    }
    calls++;
    return 7;
}

int trigger(vmid_ thread)
{
    AG_Event event = {};
    event.type = AG_EVENT_TRIGGER;
    event.u.trigger = 5;
    return AG_DispatchEvent(thread, &event);
}

} // namespace

class AgentDispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        agentTestSetUp();
        agentSelectThreadStore(AG_STORE_NATIVE);
        agentResetRegistration();
        calls = 0;
        holdInside = false;
        inside = false;
        nestedDispatch = false;
        AG_RegisterDll("test", client);
        AG_RegisterEvent(nullptr, AG_EVENT_TRIGGER, 1);
        AG_RegisterEvent(nullptr, AG_EVENT_LINE_CHANGED, 1);
    }
    void TearDown() override { agentResetRegistration(); }

    // Threads blocked on the suspend monitor (waiting for a suspension to end
    // or for dispatches to drain).
    static int waiters() { return ((TestMonitor *)agentSuspendMonitor()->raw)->waiters.load(); }
};

// The event list gives each event its number in order, and each number one name.
TEST(AgentEventNames, EachNumberHasItsOwnName)
{
    std::vector<std::string> seen;
#define CHECK_ROW(constant, number, name)                                                          \
    EXPECT_EQ(int(seen.size()), number);                                                           \
    EXPECT_EQ(int(constant), number);                                                              \
    EXPECT_STREQ(name, AG_EventName(number));                                                      \
    seen.push_back(name);
    AG_EVENT_LIST(CHECK_ROW)
#undef CHECK_ROW
    EXPECT_EQ(size_t(AG_EVENT_COUNT), seen.size());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen.end(), std::adjacent_find(seen.begin(), seen.end()));
    EXPECT_STREQ("?", AG_EventName(AG_EVENT_COUNT));
    EXPECT_STREQ("?", AG_EventName(-1));
}

TEST_F(AgentDispatch, EventWithoutListenerReturnsOneWithoutTheClient)
{
    AG_Event event = {};
    event.type = AG_EVENT_GC_DATA;
    EXPECT_EQ(AG_DispatchEvent(0x100, &event), 1);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(trigger(0x100), 7);
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(AgentDispatch, RegisterEventReturnsThePreviousFlag)
{
    EXPECT_EQ(AG_RegisterEvent(nullptr, AG_EVENT_GC_DATA, 1), 0);
    EXPECT_EQ(AG_RegisterEvent(nullptr, AG_EVENT_GC_DATA, 5), 1);
    EXPECT_EQ(AG_RegisterEvent(nullptr, AG_EVENT_GC_DATA, 0), 1);
    EXPECT_EQ(AG_HasListener(AG_EVENT_GC_DATA), 0);
}

TEST_F(AgentDispatch, AnswerBitIsIgnoredForTheListenerTest)
{
    AG_RegisterEvent(nullptr, AG_EVENT_OBJECT_ALLOC, 1);
    AG_Event event = {};
    event.type = AG_REQUESTED_EVENT | AG_EVENT_OBJECT_ALLOC;
    EXPECT_EQ(AG_DispatchEvent(0x101, &event), 7);
    EXPECT_EQ(lastType.load(), 0x10000015);
    EXPECT_NE(AG_HasListener(0x10000015), 0);
}

TEST_F(AgentDispatch, ControllerEventsCarryTheirPayload)
{
    for (int id : {24, 25, 26, 28})
        AG_RegisterEvent(nullptr, id, 1);
    EXPECT_EQ(AG_ProgramStarted(0x102, 3, 123456789012LL), 7);
    EXPECT_EQ(lastType.load(), AG_EVENT_CTRL_BREAKPOINT_START);
    EXPECT_EQ(AG_ProgramStopped(0x102, 4, 5), 7);
    EXPECT_EQ(lastType.load(), AG_EVENT_CTRL_BREAKPOINT_STOP);
    EXPECT_EQ(AG_ClearData(0x102, 1), 7);
    EXPECT_EQ(AG_Snapshot(0x102, "name", "cause"), 1);
    EXPECT_EQ(lastType.load(), AG_EVENT_CTRL_SEND_SNAPSHOT);
    EXPECT_EQ(calls.load(), 4);
}

TEST_F(AgentDispatch, HolderDispatchesWhileOthersBlockUntilResume)
{
    AG_Suspend(0x200);
    EXPECT_EQ(trigger(0x200), 7); // the holder itself passes
    std::thread other([] { trigger(0x201); });
    waitUntil([] { return waiters() == 1; });
    EXPECT_EQ(calls.load(), 1);
    AG_Resume();
    other.join();
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(AG_GetTLS(0x200)->depth, 0);
}

TEST_F(AgentDispatch, SuspendWaitsForAThreadInsideTheClient)
{
    holdInside = true;
    std::thread worker([] { trigger(0x300); });
    waitUntil([] { return inside.load(); });
    std::atomic<bool> suspendedNow{false};
    std::thread suspender([&] {
        AG_Suspend(0x301);
        suspendedNow = true;
    });
    waitUntil([] { return waiters() == 1; });
    EXPECT_FALSE(suspendedNow.load());
    holdInside = false; // the call inside the client finishes
    suspender.join();
    EXPECT_TRUE(suspendedNow.load());
    EXPECT_EQ(calls.load(), 1);
    worker.join();
    AG_Resume();
}

TEST_F(AgentDispatch, NestedDispatchPassesDuringASuspension)
{
    // The thread inside the client dispatches a nested event after the
    // suspension began: it must not block, or the suspender would wait forever.
    holdInside = true;
    nestedDispatch = true;
    std::thread worker([] { trigger(0x400); });
    waitUntil([] { return inside.load(); });
    std::thread suspender([] { AG_Suspend(0x401); });
    waitUntil([] { return waiters() == 1; });
    holdInside = false;
    suspender.join();
    worker.join();
    EXPECT_EQ(calls.load(), 2);
    AG_Resume();
}

TEST_F(AgentDispatch, PreventedThreadNeitherBlocksNorDelaysSuspend)
{
    AG_PreventThreadSuspend(0x500);
    AG_Suspend(0x501);
    std::thread([] { EXPECT_EQ(trigger(0x500), 7); }).join();
    AG_Resume();
    AG_AllowThreadSuspend(0x500);
    EXPECT_EQ(AG_GetTLS(0x500)->depth, 0);
    EXPECT_EQ(AG_GetTLS(0x500)->hold, 0);
}

TEST_F(AgentDispatch, SecondSuspenderWaitsForTheFirstToResume)
{
    AG_Suspend(0x600);
    std::atomic<bool> second{false};
    std::thread other([&] {
        AG_Suspend(0x601);
        second = true;
        AG_Resume();
    });
    waitUntil([] { return waiters() == 1; });
    EXPECT_FALSE(second.load());
    AG_Resume();
    other.join();
    EXPECT_TRUE(second.load());
}

TEST_F(AgentDispatch, ResumeWithoutASuspensionDoesNothing)
{
    AG_TLS *tls = AG_GetTLS(0x700);
    AG_Resume();
    EXPECT_EQ(tls->depth, 0);
    EXPECT_EQ(trigger(0x700), 7);
    AG_Suspend(0x700);
    AG_Resume();
    AG_Resume();
    EXPECT_EQ(tls->depth, 0);
}

TEST_F(AgentDispatch, ManyThreadsDispatchWhileTheProgramIsSuspendedAndResumed)
{
    const int threads = 8;
    const int each = 2000;
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
        workers.emplace_back([t] {
            for (int i = 0; i < each; i++)
                trigger(0x800 + t);
        });
    std::thread controller([&] {
        while (!stop) {
            AG_Suspend(0x8ff);
            AG_Resume();
        }
    });
    for (std::thread &w : workers)
        w.join();
    stop = true;
    controller.join();
    EXPECT_EQ(calls.load(), threads * each);
}

using AgentRegistrationDeathTest = AgentDispatch;

TEST_F(AgentRegistrationDeathTest, FaultsEndTheProcessWithStatus2)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(AG_RegisterDll("again", client), ::testing::ExitedWithCode(2),
                "already have a registered client");
    agentResetRegistration();
    EXPECT_EXIT(AG_RegisterDll("nofn", nullptr), ::testing::ExitedWithCode(2),
                "client nofn must provide a dispatch function");
    EXPECT_EXIT(AG_RegisterEvent(nullptr, 30, 1), ::testing::ExitedWithCode(2),
                "bad callback event 30");
    EXPECT_EXIT(AG_RegisterEvent(nullptr, -1, 1), ::testing::ExitedWithCode(2),
                "bad callback event -1");
    EXPECT_EXIT(AG_RegisterEvent((void *)1, 3, 1), ::testing::ExitedWithCode(2), "bad client id");
}
