// The JVMPI service table outside a JVM: a stand-in JVMPI interface records
// each call the table's slots make, in order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_test_support.h"
#include "jvmpi_interface.h"

namespace {

std::vector<std::string> calls;
jint requestResult = JVMPI_SUCCESS;
jobjectID threadObject = (jobjectID)0x77;
jint systemThreadResult = JVMPI_SUCCESS;

void record(const std::string &call)
{
    calls.push_back(call);
}

// Only whether arg is null is logged, not its value: event 42 with 0x10 gives "RequestEvent 42
// arg". The call is logged even when requestResult makes it fail.
jint requestEvent(jint event, void *arg)
{
    record("RequestEvent " + std::to_string(event) + (arg != nullptr ? " arg" : " null"));
    return requestResult;
}
void disableGC()
{
    record("DisableGC");
}
void enableGC()
{
    record("EnableGC");
}
void runGC()
{
    record("RunGC");
}
void suspendThread(JNIEnv *)
{
    record("SuspendThread");
}
void resumeThread(JNIEnv *)
{
    record("ResumeThread");
}
// Not logged, so a look-up of the thread object never shows up in an expected call list.
jobjectID getThreadObject(JNIEnv *)
{
    return threadObject;
}
// The thread function is dropped and no thread starts; only the name, the priority and the
// returned status can be checked.
jint createSystemThread(char *name, jint priority, void (*)(void *))
{
    record(std::string("CreateSystemThread ") + name + " " + std::to_string(priority));
    return systemThreadResult;
}
jlong cpuTime()
{
    return 21;
}
// Hands out a real test monitor, which monitorDestroy gives back. Entering and leaving only log,
// so nothing is locked through this table and the tests must stay on one thread.
JVMPI_RawMonitor monitorCreate(char *)
{
    return (JVMPI_RawMonitor)testMonitorCreate("jvmpi");
}
void monitorEnter(JVMPI_RawMonitor)
{
    record("RawMonitorEnter");
}
void monitorExit(JVMPI_RawMonitor)
{
    record("RawMonitorExit");
}
void monitorNotifyAll(JVMPI_RawMonitor) {}
void monitorWait(JVMPI_RawMonitor, jlong) {}
void monitorDestroy(JVMPI_RawMonitor m)
{
    testMonitorDestroy(m);
}

} // namespace

// Drives the agent's slots against the recording table. gtest builds a new fixture for each test,
// so the table's address may change and SetUp binds and fills again every time.
class AgentJvmpiInterface : public ::testing::Test {
protected:
    JVMPI_Interface table;

    void SetUp() override
    {
        agentTestSetUp();
        memset(&table, 0, sizeof table);
        table.version = JVMPI_VERSION_1_1;
        table.RequestEvent = requestEvent;
        table.DisableGC = disableGC;
        table.EnableGC = enableGC;
        table.RunGC = runGC;
        table.SuspendThread = suspendThread;
        table.ResumeThread = resumeThread;
        table.GetThreadObject = getThreadObject;
        table.GetCurrentThreadCpuTime = cpuTime;
        table.CreateSystemThread = createSystemThread;
        table.RawMonitorCreate = monitorCreate;
        table.RawMonitorEnter = monitorEnter;
        table.RawMonitorExit = monitorExit;
        table.RawMonitorNotifyAll = monitorNotifyAll;
        table.RawMonitorWait = monitorWait;
        table.RawMonitorDestroy = monitorDestroy;
        agentBindJvmpiMonitors(&table);
        agentFillJvmpiInterface(&table);
        agentCreateSuspendMonitor();
        // Cleared after the agent is set up, so calls made by binding, filling or creating the
        // monitor don't count in a test's list.
        calls.clear();
        requestResult = JVMPI_SUCCESS;
        threadObject = (jobjectID)0x77;
        systemThreadResult = JVMPI_SUCCESS;
    }
};

TEST_F(AgentJvmpiInterface, RequestsBecomeJvmpiRequestsAndBadOnesAreRefused)
{
    // One request and its outcome: result is the slot's own 1 or 0, while call holds the JVMPI
    // event number that the JVM is asked for.
    struct Case {
        int event;
        void *data;
        jobjectID thread;
        int result;
        const char *call; // nullptr: the JVM is not asked
    } cases[] = {
        {AG_EVENT_CLASS_LOAD, (void *)0x10, nullptr, 1, "RequestEvent 42 arg"},
        {AG_EVENT_CLASS_LOAD, nullptr, nullptr, 0, nullptr},
        {AG_EVENT_MONITOR_DUMP, nullptr, nullptr, 1, "RequestEvent 59 null"},
        {AG_EVENT_OBJECT_ALLOC, (void *)0x20, nullptr, 1, "RequestEvent 4 arg"},
        {AG_EVENT_OBJECT_ALLOC, nullptr, nullptr, 0, nullptr},
        {AG_EVENT_THREAD_START, (void *)0x30, (jobjectID)0x77, 1, "RequestEvent 33 arg"},
        {AG_EVENT_THREAD_START, nullptr, (jobjectID)0x77, 0, nullptr},
        // An environment without a thread object is refused silently.
        {AG_EVENT_THREAD_START, (void *)0x30, nullptr, 0, nullptr},
        {AG_EVENT_TRIGGER, nullptr, nullptr, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.event));
        // Each row starts with an empty log, so a refused row can't pass or fail on the calls of
        // the row before.
        calls.clear();
        threadObject = c.thread;
        EXPECT_EQ(agentInterface.RequestEvent(c.event, c.data), c.result);
        if (c.call != nullptr)
            EXPECT_EQ(calls, std::vector<std::string>{c.call});
        else
            EXPECT_TRUE(calls.empty());
    }
    // A request the JVM refuses is not accepted.
    requestResult = JVMPI_NOT_AVAILABLE;
    // The same request returned 1 in the rows above; only the JVM's answer has changed.
    EXPECT_EQ(agentInterface.RequestEvent(AG_EVENT_MONITOR_DUMP, nullptr), 0);
}

TEST_F(AgentJvmpiInterface, SuspensionHoldsOffCollectionsUntilTheResume)
{
    OVAPI_Thread thread;
    memset(&thread, 0, sizeof thread);
    thread.env = (JNIEnv *)0x40;
    EXPECT_EQ(agentInterface.SuspendThread(&thread), 1);
    EXPECT_EQ(agentInterface.ResumeThread(&thread), 1);
    // Collections go off before the thread stops and come back only after it runs again, so none
    // can start in between. The monitor is held around SuspendThread alone; the resume happens
    // outside it.
    EXPECT_EQ(calls, (std::vector<std::string>{"DisableGC", "RawMonitorEnter", "SuspendThread",
                                               "RawMonitorExit", "ResumeThread", "EnableGC"}));
}

TEST_F(AgentJvmpiInterface, RunGCCollectsTheRequestedTimesAndTheCpuTimeIsScaled)
{
    // One request with a count of 2 must reach the JVM as two RunGC calls, and the slot returns
    // that count.
    agent.gcsPerRequest = 2;
    EXPECT_EQ(agentInterface.RunGC(), 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"RunGC", "RunGC"}));
    agent.cpuScale = 3;
    // Filled again so that the slots are set up with the new scale in place.
    agentFillJvmpiInterface(&table);
    // Stops the test here if the slot is empty, as the next line would call through a null
    // pointer.
    ASSERT_NE(agentInterface.GetCurrentThreadCpuTime, nullptr);
    EXPECT_EQ(agentInterface.GetCurrentThreadCpuTime(nullptr), 63);
    // The agent's state is global and outlives this test, so the scale goes back to 1.
    agent.cpuScale = 1;
}

void systemThreadBody(void *) {}

TEST_F(AgentJvmpiInterface, CreateSystemThreadGivesTheJvmsOwnResult)
{
    // JVMPI's CreateSystemThread reports success as 0 (JVMPI_SUCCESS); the
    // slot hands that on unchanged, as it does a failure.
    EXPECT_EQ(agentInterface.CreateSystemThread("Orvane Thread: Agent Task", 7, systemThreadBody),
              JVMPI_SUCCESS);
    systemThreadResult = JVMPI_FAIL;
    EXPECT_EQ(agentInterface.CreateSystemThread("other", 5, systemThreadBody), JVMPI_FAIL);
    EXPECT_EQ(calls, (std::vector<std::string>{"CreateSystemThread Orvane Thread: Agent Task 7",
                                               "CreateSystemThread other 5"}));
}
