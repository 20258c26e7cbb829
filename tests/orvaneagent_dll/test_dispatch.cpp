// Registration of the client and its events, dispatch, and the global
// suspension, with real threads on recursive test monitors. A blocked thread is
// seen through the suspend monitor's waiter count, never through timing.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
// Called inside the client, after a held call is released.
std::function<void()> suspendInClient;

int client(AG_Event *event)
{
    lastType = event->type;
    if (holdInside && event->type == AG_EVENT_TRIGGER) {
        inside = true;
        waitUntil([] { return !holdInside.load(); });
        if (suspendInClient)
            suspendInClient();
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
    // The flag is kept as given: any non-zero one makes the event wanted.
    EXPECT_EQ(AG_RegisterEvent(nullptr, AG_EVENT_GC_DATA, 1), 0);
    EXPECT_EQ(AG_RegisterEvent(nullptr, AG_EVENT_GC_DATA, 5), 1);
    EXPECT_NE(AG_HasListener(AG_EVENT_GC_DATA), 0);
    EXPECT_EQ(AG_RegisterEvent(nullptr, AG_EVENT_GC_DATA, -7), 5);
    EXPECT_EQ(AG_RegisterEvent(nullptr, AG_EVENT_GC_DATA, 0), -7);
    EXPECT_EQ(AG_HasListener(AG_EVENT_GC_DATA), 0);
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

TEST_F(AgentDispatch, AThreadSuspendingFromInsideTheClientDoesNotHoldUpAnother)
{
    // A waits for A's own call to be released, then suspends from inside the
    // client while B already waits for A to leave: A's dispatch level must not
    // keep B waiting while A waits for B's suspension to end.
    holdInside = true;
    std::atomic<bool> aHeld{false};
    suspendInClient = [&] {
        AG_Suspend(0x480);
        aHeld = true;
        AG_Resume();
    };
    std::thread a([] { trigger(0x480); });
    waitUntil([] { return inside.load(); });
    std::atomic<bool> bHeld{false};
    std::thread b([&] {
        AG_Suspend(0x481);
        bHeld = true;
    });
    waitUntil([] { return waiters() == 1; }); // B waits for A to leave
    holdInside = false;                       // A goes on and suspends
    waitUntil([&] { return bHeld.load(); });
    EXPECT_FALSE(aHeld.load()) << "A waits until B resumes";
    AG_Resume();
    b.join();
    a.join();
    EXPECT_TRUE(aHeld.load());
    EXPECT_EQ(AG_GetTLS(0x480)->depth, 0);
    suspendInClient = nullptr;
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

TEST_F(AgentDispatch, ADispatchWithoutASuspensionTakesNoLock)
{
    nestedDispatch = true;
    trigger(0x7800); // the record is made (under agent lock 0) on the first look-up
    long before = testMonitorEntries().load();
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(trigger(0x7800), 7);
    EXPECT_EQ(testMonitorEntries().load(), before) << "no monitor entered by 100 dispatches";
    EXPECT_EQ(calls.load(), 202);
    AG_Suspend(0x7800);
    EXPECT_EQ(trigger(0x7800), 7) << "the holder passes";
    AG_Resume();
    before = testMonitorEntries().load();
    EXPECT_EQ(trigger(0x7800), 7);
    EXPECT_EQ(testMonitorEntries().load(), before) << "nor after a suspension has ended";

    // The same with a record the thread owns, whose depth it changes with plain
    // stores where the process barrier is there.
    AG_TLS *own = AG_GetCurrentTLS(0x7810);
    AG_Event event = {};
    event.type = AG_EVENT_TRIGGER;
    before = testMonitorEntries().load();
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(AG_DispatchEventTLS(own, &event), 7);
    EXPECT_EQ(testMonitorEntries().load(), before)
        << "no monitor entered with the thread's own record";
    EXPECT_EQ(own->depth, 0);
}

// Records deleted from the list that a suspender walks, at its head and inside
// it, leave the walk intact (AddressSanitizer judges the walk).
TEST_F(AgentDispatch, DeletedRecordsLeaveTheSuspendersWalk)
{
    AG_TLS *older = AG_GetTLS(0x7900);
    AG_TLS *staying = AG_GetTLS(0x7901);
    AG_TLS *newest = AG_GetTLS(0x7902);
    for (vmid_ key : {vmid_(0x7900), vmid_(0x7902)}) {
        AG_RemoveHashedThread(key);
        agentForgetThread(key);
    }
    agentDeleteThreadRecord(newest);
    agentDeleteThreadRecord(older);
    holdInside = true;
    std::thread worker([staying] {
        AG_Event event = {};
        event.type = AG_EVENT_TRIGGER;
        AG_DispatchEventTLS(staying, &event);
    });
    waitUntil([] { return inside.load(); });
    std::thread suspender([] { AG_Suspend(0x7903); });
    waitUntil([] { return waiters() == 1; });
    holdInside = false;
    suspender.join();
    worker.join();
    AG_Resume();
    EXPECT_EQ(calls.load(), 1);
}

namespace {

// The stress run's senders; each event carries its sender's kind, and the
// client answers with it.
enum StressKind {
    WORKER = 1,
    NESTED,
    HOLDER,
    PREVENTED,
    INNER_SUSPENDER,
    STRESS_KINDS
};

// What the checker inside the client sees. outside: threads from outside that
// are inside the client now (a thread waiting inside AG_Suspend for another
// suspension to end does not count); holding: suspensions held now.
std::atomic<int> outside{0};
std::atomic<int> holding{0};
std::atomic<long> received[STRESS_KINDS];
// Broken rules: a thread from outside entered the client while a suspension
// held; a suspender went on while another thread was inside; two suspensions
// were held at once.
std::atomic<long> enteredWhileHeld{0};
std::atomic<long> suspenderDidNotWait{0};
std::atomic<long> twoHolders{0};
std::atomic<long> nestedSent{0};

int stressDispatch(AG_TLS *tls, int kind)
{
    AG_Event event = {};
    event.type = AG_EVENT_TRIGGER;
    event.u.trigger = kind;
    return AG_DispatchEventTLS(tls, &event);
}

// A suspension begins: nobody from outside but the holder itself (inside
// counts it) may be in the client, and no other suspension may hold.
void holdBegins(int inside)
{
    if (holding.fetch_add(1) != 0)
        twoHolders++;
    if (outside.load() != inside)
        suspenderDidNotWait++;
}

void holdEnds(int inside)
{
    if (outside.load() != inside)
        enteredWhileHeld++;
    holding.fetch_sub(1);
}

// Entering and leaving the client from outside.
void comeIn()
{
    outside.fetch_add(1);
    if (holding.load() != 0)
        enteredWhileHeld++;
}

void goOut()
{
    outside.fetch_sub(1);
}

int stressClient(AG_Event *event)
{
    int kind = event->u.trigger;
    received[kind]++;
    if (kind == WORKER) {
        comeIn();
        // Every seventh call sends a nested event, which passes a suspension.
        if (++event->tls->scratch % 7 == 0) {
            nestedSent++;
            if (stressDispatch(event->tls, NESTED) != NESTED)
                enteredWhileHeld++;
        }
        goOut();
    } else if (kind == INNER_SUSPENDER) {
        // Suspends from inside the client: while it waits for another
        // suspension to end, its own dispatch level holds nobody up.
        comeIn();
        goOut();
        AG_Suspend(event->tls->thread->get_vmid());
        holdBegins(0);
        holdEnds(0);
        AG_Resume();
        comeIn();
        goOut();
    }
    return kind;
}

} // namespace

// Many threads dispatch while others suspend and resume in a loop, judged by
// the checker inside the client, by counts and by the run's end (a deadlock
// would outlast the test's time-out); with and without the process barrier.
// The threads dispatch with their own records (AG_GetCurrentTLS), which they
// change without a lock; a meddler changes the exempt thread's record from
// outside (its suspend holds, and dispatches with it) while that thread
// dispatches.
class AgentDispatchStress : public AgentDispatch, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        AgentDispatch::SetUp();
        agentUseProcessBarrier(GetParam());
    }
    void TearDown() override
    {
        agentUseProcessBarrier(true);
        AgentDispatch::TearDown();
    }
};

TEST_P(AgentDispatchStress, ManyThreadsDispatchWhileTheProgramIsSuspendedAndResumed)
{
    agentResetRegistration();
    AG_RegisterDll("stress", stressClient);
    AG_RegisterEvent(nullptr, AG_EVENT_TRIGGER, 1);
    for (std::atomic<long> &r : received)
        r = 0;
    for (std::atomic<long> *count :
         {&nestedSent, &enteredWhileHeld, &suspenderDidNotWait, &twoHolders})
        *count = 0;
    const int workers = 8;
    const int each = 5000;
    const int innerSuspensions = 200;
    const int leastSuspensions = 200;
    const int meddling = 500;
    // Keys of their own for each mode: a record keeps the thread that owns it.
    const vmid_ base = GetParam() ? 0x8000 : 0xa000;
    const vmid_ exempt = base + 0xf0;
    std::atomic<long> sent[STRESS_KINDS] = {};
    std::atomic<long> wrongAnswers{0};
    std::atomic<int> working{workers + 3};
    std::atomic<bool> exemptReady{false};
    auto send = [&](AG_TLS *tls, int kind) {
        if (stressDispatch(tls, kind) != kind)
            wrongAnswers++;
        sent[kind]++;
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < workers; t++)
        threads.emplace_back([&, t] {
            AG_TLS *tls = AG_GetCurrentTLS(base + t);
            for (int i = 0; i < each; i++)
                send(tls, WORKER);
            working--;
        });
    threads.emplace_back([&] {
        // Exempt from every suspension: it never waits at a dispatch.
        AG_TLS *tls = AG_GetCurrentTLS(exempt);
        AG_PreventThreadSuspend(exempt);
        exemptReady = true;
        for (int i = 0; i < each; i++)
            send(tls, PREVENTED);
        AG_AllowThreadSuspend(exempt);
        working--;
    });
    threads.emplace_back([&] {
        waitUntil([&] { return exemptReady.load(); });
        AG_TLS *theirs = AG_GetTLS(exempt);
        for (int i = 0; i < meddling; i++) {
            AG_PreventThreadSuspend(exempt);
            send(theirs, PREVENTED);
            AG_AllowThreadSuspend(exempt);
        }
        working--;
    });
    threads.emplace_back([&] {
        AG_TLS *tls = AG_GetCurrentTLS(base + 0xf1);
        for (int i = 0; i < innerSuspensions; i++)
            send(tls, INNER_SUSPENDER);
        working--;
    });
    for (int c = 0; c < 2; c++)
        threads.emplace_back([&, c] {
            vmid_ key = base + 0xf8 + c;
            AG_TLS *tls = AG_GetCurrentTLS(key);
            for (int n = 0; n < leastSuspensions || working > 0; n++) {
                AG_Suspend(key);
                holdBegins(0);
                send(tls, HOLDER); // the holder itself passes
                holdEnds(0);
                AG_Resume();
            }
        });
    for (std::thread &t : threads)
        t.join();

    EXPECT_EQ(enteredWhileHeld.load(), 0) << "nobody from outside entered while a suspension held";
    EXPECT_EQ(suspenderDidNotWait.load(), 0) << "a suspender went on only once the others had left";
    EXPECT_EQ(twoHolders.load(), 0) << "one suspension at a time";
    EXPECT_EQ(wrongAnswers.load(), 0) << "every dispatch returned the client's answer";
    for (int kind = WORKER; kind < STRESS_KINDS; kind++) {
        long expected = kind == NESTED ? nestedSent.load() : sent[kind].load();
        EXPECT_EQ(received[kind].load(), expected) << "kind " << kind << " reached the client once";
    }
    EXPECT_EQ(sent[WORKER].load(), workers * each);
    EXPECT_EQ(nestedSent.load(), workers * (each / 7));
    EXPECT_EQ(sent[PREVENTED].load(), each + meddling);
    EXPECT_GE(sent[HOLDER].load(), 2 * leastSuspensions);
    for (vmid_ key : {exempt, base + 0xf1, base + 0xf8, base}) {
        EXPECT_EQ(AG_GetTLS(key)->depth, 0) << "no step of a depth lost, key " << key;
        EXPECT_EQ(AG_GetTLS(key)->hold, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Barrier, AgentDispatchStress, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "WithTheProcessBarrier" : "AtomicSteps";
                         });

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
