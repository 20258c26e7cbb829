// The JVMTI source's own bookkeeping: which JVM events the listeners turn on,
// the collection figures the GC data thread reports, and the loaded-class
// count changed from two paths at once.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "agent_test_support.h"
#include "jvmti_source.h"

namespace {
int client(AG_Event *)
{
    return 0;
}

// Keeps the order in which the source names the events. The longest list expected below has nine
// entries, well within the buffer of 16.
std::vector<jvmtiEvent> wantedEvents()
{
    jvmtiEvent events[16];
    int n = agentJvmtiWantedEvents(events, 16);
    return std::vector<jvmtiEvent>(events, events + n);
}
} // namespace

TEST(AgentJvmtiSource, ListenersDecideTheEventsAndAnyCollectionListenerGetsBothCollectionEvents)
{
    agentTestSetUp();
    // The vectors are compared element by element, so this order is part of what is checked; the
    // cases append their extra events at the end.
    const std::vector<jvmtiEvent> always = {JVMTI_EVENT_VM_DEATH,   JVMTI_EVENT_VM_INIT,
                                            JVMTI_EVENT_VM_START,   JVMTI_EVENT_THREAD_START,
                                            JVMTI_EVENT_THREAD_END, JVMTI_EVENT_CLASS_LOAD,
                                            JVMTI_EVENT_OBJECT_FREE};
    std::vector<jvmtiEvent> withGc = always;
    withGc.push_back(JVMTI_EVENT_GARBAGE_COLLECTION_START);
    withGc.push_back(JVMTI_EVENT_GARBAGE_COLLECTION_FINISH);
    const struct {
        // -1 means that no listener is registered. AG_EVENT_TRIGGER is the opposite case: a
        // listener is there, but it adds no JVM event.
        int listener;
        std::vector<jvmtiEvent> events;
    } cases[] = {
        {-1, always},
        {AG_EVENT_GC_START, withGc},
        {AG_EVENT_GC_FINISH, withGc},
        {AG_EVENT_GC_DATA, withGc},
        {AG_EVENT_CLASS_LOAD_HOOK,
         [&] {
             auto e = always;
             e.push_back(JVMTI_EVENT_CLASS_FILE_LOAD_HOOK);
             return e;
         }()},
        {AG_EVENT_OBJECT_ALLOC,
         [&] {
             auto e = always;
             e.push_back(JVMTI_EVENT_VM_OBJECT_ALLOC);
             return e;
         }()},
        {AG_EVENT_TRIGGER, always},
    };
    for (const auto &c : cases) {
        // Registrations would otherwise pile up, and a case would also see the events of the
        // listeners before it.
        agentResetRegistration();
        AG_RegisterDll("test", client);
        if (c.listener >= 0)
            AG_RegisterEvent(nullptr, c.listener, 1);
        EXPECT_EQ(wantedEvents(), c.events) << "listener " << c.listener;
    }
    agentResetRegistration();
}

TEST(AgentJvmtiSource, CollectionsBetweenTwoReportsAddUpWithTheLatestStart)
{
    AgentGcFigures figures = {0, 0, 0, 0};
    // The two collections take 150 - 100 = 50 and 470 - 400 = 70, so the total is 120, while start
    // and finish are those of the second one.
    agentGcRecordFinish(&figures, 100, 150);
    agentGcRecordFinish(&figures, 400, 470);
    EXPECT_EQ(figures.unreported, 2);
    EXPECT_EQ(figures.start, 400);
    EXPECT_EQ(figures.total, 120);
    EXPECT_EQ(figures.finish, 470);
    // A start that the clock puts after the finish counts as no time at all.
    agentGcRecordFinish(&figures, 900, 800);
    // The start of 900 is lowered to the finish of 800, which adds 800 - 800 = 0 to the total; the
    // collection itself is still counted.
    EXPECT_EQ(figures.start, 800);
    EXPECT_EQ(figures.total, 120);
    EXPECT_EQ(figures.unreported, 3);
}

TEST(AgentJvmtiSource,
     TheLoadedClassCountStaysExactUnderConcurrentLoadsAndFreesAndNeverGoesBelowZero)
{
    agent.loadedClassCount = 0;
    agentClassCountRemove();
    EXPECT_EQ(agent.loadedClassCount, 0);

    // Two threads add 40000 in all and two remove 40000, so the count stays between 60000 and
    // 140000. It can't touch zero, where a removal has no effect and the final sum would be off.
    agent.loadedClassCount = 100000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 20000; i++) {
                if (t % 2 == 0)
                    agentClassCountAdd();
                else
                    agentClassCountRemove();
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(agent.loadedClassCount, 100000);

    // 4000 removals compete for a count of 3. The test for zero and the decrement have to act as
    // one step: two threads that both saw 1 would otherwise take the count to -1.
    agent.loadedClassCount = 3;
    threads.clear();
    for (int t = 0; t < 4; t++)
        threads.emplace_back([] {
            for (int i = 0; i < 1000; i++)
                agentClassCountRemove();
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(agent.loadedClassCount, 0);
}
