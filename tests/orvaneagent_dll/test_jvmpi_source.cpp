// The JVMPI event source outside a JVM: a stand-in JVMPI interface records the
// events the agent enables, and JVMPI event records are handed to the agent's
// handler as the JVM would send them.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "agent_test_support.h"
#include "jvmpi_source.h"

namespace {

// Event numbers in the order enableEvent received them. Tests compare the whole vector, so a
// changed order or a second enable of the same event fails them.
std::vector<jint> enabled;
// The one event enableEvent turns down. The -1 set here and again in SetUp matches none of the
// event numbers the tests expect, so nothing is refused until a test picks one.
jint refusedEvent = -1;

// Records the number before choosing the result, so a refused event still appears in enabled.
jint enableEvent(jint event, void *)
{
    enabled.push_back(event);
    return event == refusedEvent ? JVMPI_NOT_AVAILABLE : JVMPI_SUCCESS;
}

// Snapshot of one client call, read by the tests after the handler has returned. The name and the
// allocation are copies, while record is only a pointer to the agent's thread record.
struct Seen {
    int type;
    std::string thread;
    OVAPI_Thread *record;
    AG_ObjectAlloc alloc;
    int lockHeld;
};
std::vector<Seen> seen;
// What the client does with a class-load hook: replace the bytes, or not.
bool replaceClass = false;

int client(AG_Event *event)
{
    // The lock state has to be sampled here, during the callback, because that is the moment the
    // thread test checks. The type is stored with its requested bit still set.
    Seen s = {event->type, "", nullptr, {}, AG_Locked(AG_LOCK_AGENT)};
    // Masking the requested bit lets a requested event take the same branches below as an
    // unrequested one.
    int type = event->type & ~AG_REQUESTED_EVENT;
    if (type == AG_EVENT_THREAD_START || type == AG_EVENT_THREAD_END) {
        s.record = event->u.thread;
        s.thread = event->u.thread->name != nullptr ? event->u.thread->name : "(null)";
    }
    if (type == AG_EVENT_OBJECT_ALLOC)
        s.alloc = *event->u.alloc;
    if (type == AG_EVENT_CLASS_LOAD_HOOK && replaceClass) {
        // The new bytes come from the allocator carried by the event, not from a direct malloc.
        // The hook test releases the buffer it gets back with free, which pairs with jvmMalloc.
        AG_ClassBytes *bytes = event->u.classBytes;
        unsigned char *fresh = (unsigned char *)bytes->allocate(4);
        memcpy(fresh, "NEW!", 4);
        bytes->newBytes = fresh;
        bytes->newLength = 4;
    }
    seen.push_back(s);
    return 0;
}

void *jvmMalloc(unsigned int size)
{
    return malloc(size);
}

// Made-up addresses that only tell two threads apart. No real environment stands behind them, so
// they can be compared and used as keys but not called through.
JNIEnv *const envA = (JNIEnv *)0x7100;
JNIEnv *const envB = (JNIEnv *)0x7200;

// Clears the whole record first, so fields a test leaves unset read as zero or null. The hook
// tests depend on this: new_class_data starts null, and only the handler can fill it.
JVMPI_Event makeEvent(jint type, JNIEnv *env)
{
    JVMPI_Event event;
    memset(&event, 0, sizeof event);
    event.event_type = type;
    event.env_id = env;
    return event;
}

} // namespace

class AgentJvmpiSource : public ::testing::Test {
protected:
    JVMPI_Interface table;

    void SetUp() override
    {
        agentTestSetUp();
        agentSelectThreadStore(AG_STORE_NATIVE);
        agentResetRegistration();
        memset(&table, 0, sizeof table);
        table.version = JVMPI_VERSION_1_1;
        table.EnableEvent = enableEvent;
        agentJvmpiSetInterface(&table);
        enabled.clear();
        refusedEvent = -1;
        seen.clear();
        replaceClass = false;
        agent.copyClassBytes = false;
        agent.dumpToggleMode = 0;
        agent.function = AG_FUNCTION_PERFORMANCE;
        // Registers the client without any events; a test adds the ones it wants through listen.
        AG_RegisterDll("test", client);
    }
    void TearDown() override { agentResetRegistration(); }

    // Adds events for the client registered in SetUp. Tests that call agentResetRegistration
    // themselves register the client again before adding events.
    void listen(std::initializer_list<int> events)
    {
        for (int event : events)
            AG_RegisterEvent(nullptr, event, 1);
    }
};

TEST_F(AgentJvmpiSource,
       EnablesTheAlwaysEventsAndTheWantedOnesAndBothCollectionEventsForAnyCollectionListener)
{
    // Raw JVMPI numbers in the order they must be enabled, for instance 47 for shutdown, 33 and 34
    // for thread start and end, 42 and 43 for class load and unload.
    const std::vector<jint> always = {47, 46, 33, 34, 42, 43};
    // Listening to just one collection event still enables both 60 and 61. The data dump request,
    // 44, comes last when a client listens for it, but first when only the toggle mode asks for
    // it.
    const struct {
        std::vector<int> listeners;
        int toggle;
        std::vector<jint> events;
    } cases[] = {
        {{}, 0, always},
        {{AG_EVENT_GC_START}, 0, {47, 46, 33, 34, 42, 43, 60, 61}},
        {{AG_EVENT_GC_FINISH}, 0, {47, 46, 33, 34, 42, 43, 60, 61}},
        {{AG_EVENT_CLASS_LOAD_HOOK, AG_EVENT_OBJECT_ALLOC, AG_EVENT_DATA_DUMP_REQUEST},
         0,
         {47, 46, 33, 34, 42, 43, 35, 4, 44}},
        {{}, 1, {44, 47, 46, 33, 34, 42, 43}},
    };
    for (const auto &c : cases) {
        // Each case starts from an empty registration; otherwise listeners of earlier cases would
        // add their events to the expected list.
        agentResetRegistration();
        AG_RegisterDll("test", client);
        for (int event : c.listeners)
            AG_RegisterEvent(nullptr, event, 1);
        agent.dumpToggleMode = c.toggle;
        enabled.clear();
        EXPECT_TRUE(agentEnableJvmpiEvents());
        EXPECT_EQ(enabled, c.events);
    }
    agent.dumpToggleMode = 0;
}

TEST_F(AgentJvmpiSource, AFailedEnableFailsTheStep)
{
    refusedEvent = JVMPI_EVENT_THREAD_START;
    EXPECT_FALSE(agentEnableJvmpiEvents());
    // Enabling stops at the first refusal: 47 and 46 succeed, 33 is recorded and refused, and 34
    // is not tried.
    EXPECT_EQ(enabled, (std::vector<jint>{47, 46, 33}));
    agentJvmpiSetInterface(nullptr);
    EXPECT_FALSE(agentEnableJvmpiEvents());
}

TEST_F(AgentJvmpiSource, ThreadsAreRecordedAtStartAndForgottenAtEndOnce)
{
    listen({AG_EVENT_THREAD_START, AG_EVENT_THREAD_END});
    JVMPI_Event start = makeEvent(JVMPI_EVENT_THREAD_START, envA);
    start.u.thread_start.thread_name = (char *)"worker";
    start.u.thread_start.group_name = (char *)"main";
    start.u.thread_start.parent_name = (char *)"main";
    start.u.thread_start.thread_id = (jobjectID)0x99;
    // The event arrives on envA but describes a thread whose environment is envB. The record must
    // be filed under envB, the new thread, not under the thread that reported it.
    start.u.thread_start.thread_env_id = envB;
    agentJvmpiNotifyEvent(&start);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, AG_EVENT_THREAD_START);
    EXPECT_EQ(seen[0].thread, "worker");
    // These fields are read before the end event is sent, because that event takes the record out
    // of the thread table.
    EXPECT_EQ(seen[0].record->env, envB);
    EXPECT_EQ(seen[0].record->objectId, 0x99u);
    EXPECT_EQ(seen[0].record->started, 1);
    EXPECT_STREQ(seen[0].record->groupName, "main");
    EXPECT_EQ(seen[0].lockHeld, 0) << "the client runs without agent lock 0";

    // The end event sets no thread fields; the ending thread is identified by env_id alone, hence
    // envB here.
    JVMPI_Event end = makeEvent(JVMPI_EVENT_THREAD_END, envB);
    agentJvmpiNotifyEvent(&end);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].type, AG_EVENT_THREAD_END);
    EXPECT_EQ(seen[1].thread, "worker");
    EXPECT_EQ(AG_GetHashedThread((vmid_)envB), nullptr);
    // A thread without a record sends nothing.
    agentJvmpiNotifyEvent(&end);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(AgentJvmpiSource, ClassLoadsAndUnloadsKeepTheCountAndARequestedLoadIsNotCounted)
{
    agent.loadedClassCount = 0;
    JVMPI_Event unload = makeEvent(JVMPI_EVENT_CLASS_UNLOAD, envA);
    agentJvmpiNotifyEvent(&unload);
    // An unload at zero must not drive the count negative. From here the count goes 0, 1, 2 with
    // the two loads, stays 2 for the requested load and drops to 1 with the last unload.
    EXPECT_EQ(agent.loadedClassCount, 0);
    JVMPI_Event load = makeEvent(JVMPI_EVENT_CLASS_LOAD, envA);
    agentJvmpiNotifyEvent(&load);
    agentJvmpiNotifyEvent(&load);
    JVMPI_Event requested = makeEvent(JVMPI_EVENT_CLASS_LOAD | JVMPI_REQUESTED_EVENT, envA);
    agentJvmpiNotifyEvent(&requested);
    EXPECT_EQ(agent.loadedClassCount, 2);
    agentJvmpiNotifyEvent(&unload);
    EXPECT_EQ(agent.loadedClassCount, 1);
    // No listener was added, so the count is kept without the client being called.
    EXPECT_TRUE(seen.empty());
}

TEST_F(AgentJvmpiSource, AllocationsCarryTheJvmsFiguresAndTheRequestedBit)
{
    listen({AG_EVENT_OBJECT_ALLOC});
    for (jint flag : {(jint)0, JVMPI_REQUESTED_EVENT}) {
        seen.clear();
        JVMPI_Event event = makeEvent(JVMPI_EVENT_OBJECT_ALLOC | flag, envA);
        event.u.obj_alloc.arena_id = 3;
        event.u.obj_alloc.class_id = (jobjectID)0x10;
        event.u.obj_alloc.is_array = JVMPI_INT;
        event.u.obj_alloc.size = 48;
        event.u.obj_alloc.obj_id = (jobjectID)0x20;
        agentJvmpiNotifyEvent(&event);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].type, AG_EVENT_OBJECT_ALLOC | flag);
        // JVMPI names the class by an object id, so cls stays null even though class_id is set to
        // 0x10.
        EXPECT_EQ(seen[0].alloc.cls, nullptr);
        EXPECT_EQ(seen[0].alloc.env, envA);
        EXPECT_EQ(seen[0].alloc.objectId, 0x20u);
        EXPECT_EQ(seen[0].alloc.arenaId, 3u);
        EXPECT_EQ(seen[0].alloc.isArray, JVMPI_INT);
        EXPECT_EQ(seen[0].alloc.size, 48);
    }
}

TEST_F(AgentJvmpiSource, TheClassLoadHookHandsBackTheJvmsBytesOrTheReplacement)
{
    listen({AG_EVENT_CLASS_LOAD_HOOK});
    unsigned char original[] = {0xCA, 0xFE, 0xBA, 0xBE, 0x00};
    // Covers both settings of copyClassBytes with and without a replacement. Without one, the
    // original pointer itself must come back, even when the client was shown a copy.
    const struct {
        bool copy;
        bool replace;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto &c : cases) {
        agent.copyClassBytes = c.copy;
        replaceClass = c.replace;
        JVMPI_Event event = makeEvent(JVMPI_EVENT_CLASS_LOAD_HOOK, envA);
        event.u.class_load_hook.class_data = original;
        event.u.class_load_hook.class_data_len = 5;
        event.u.class_load_hook.malloc_f = jvmMalloc;
        agentJvmpiNotifyEvent(&event);
        if (c.replace) {
            ASSERT_EQ(event.u.class_load_hook.new_class_data_len, 4);
            EXPECT_EQ(memcmp(event.u.class_load_hook.new_class_data, "NEW!", 4), 0);
            free(event.u.class_load_hook.new_class_data);
        } else {
            EXPECT_EQ(event.u.class_load_hook.new_class_data, original) << "copy " << c.copy;
            EXPECT_EQ(event.u.class_load_hook.new_class_data_len, 5);
        }
    }
}

TEST_F(AgentJvmpiSource, AnEventWithoutAnyEnvironmentIsDroppedAndAHookKeepsTheClass)
{
    listen({AG_EVENT_CLASS_LOAD_HOOK, AG_EVENT_OBJECT_ALLOC});
    JavaVM *saved = agent.vm;
    // With env_id null as well, the handler has neither an event environment nor a VM to get one
    // from.
    agent.vm = nullptr;
    unsigned char original[] = {1, 2, 3};
    JVMPI_Event hook = makeEvent(JVMPI_EVENT_CLASS_LOAD_HOOK, nullptr);
    hook.u.class_load_hook.class_data = original;
    hook.u.class_load_hook.class_data_len = 3;
    agentJvmpiNotifyEvent(&hook);
    // Dropping the event must still fill the output fields, which makeEvent left null and zero;
    // the JVM would otherwise get no class bytes back.
    EXPECT_EQ(hook.u.class_load_hook.new_class_data, original);
    EXPECT_EQ(hook.u.class_load_hook.new_class_data_len, 3);
    JVMPI_Event alloc = makeEvent(JVMPI_EVENT_OBJECT_ALLOC, nullptr);
    agentJvmpiNotifyEvent(&alloc);
    EXPECT_TRUE(seen.empty());
    agent.vm = saved;
}

TEST_F(AgentJvmpiSource, TheCollectionWindowHoldsAgentLockZeroAndEachEventReachesOnlyItsListeners)
{
    const struct {
        std::vector<int> listeners;
        std::vector<int> sent;
    } cases[] = {
        {{AG_EVENT_GC_START, AG_EVENT_GC_FINISH}, {AG_EVENT_GC_START, AG_EVENT_GC_FINISH}},
        {{AG_EVENT_GC_START}, {AG_EVENT_GC_START}},
        {{AG_EVENT_GC_FINISH}, {AG_EVENT_GC_FINISH}},
    };
    for (const auto &c : cases) {
        agentResetRegistration();
        AG_RegisterDll("test", client);
        for (int event : c.listeners)
            AG_RegisterEvent(nullptr, event, 1);
        seen.clear();
        // The lock is compared with its value before the start event, so the check is for one
        // extra hold, not an absolute count.
        int before = AG_Locked(AG_LOCK_AGENT);
        JVMPI_Event start = makeEvent(JVMPI_EVENT_GC_START, envA);
        agentJvmpiNotifyEvent(&start);
        // Checked in every case, including the one that listens only for the finish: the start
        // must take the lock even when no client hears of it.
        EXPECT_EQ(AG_Locked(AG_LOCK_AGENT), before + 1) << "held through the collection";
        EXPECT_EQ(AG_GetTLS((vmid_)envA)->depth, 1) << "inside a dispatch through the collection";
        JVMPI_Event finish = makeEvent(JVMPI_EVENT_GC_FINISH, envA);
        agentJvmpiNotifyEvent(&finish);
        EXPECT_EQ(AG_Locked(AG_LOCK_AGENT), before) << "released at the finish";
        EXPECT_EQ(AG_GetTLS((vmid_)envA)->depth, 0);
        std::vector<int> sent;
        for (const Seen &s : seen)
            sent.push_back(s.type);
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(AgentJvmpiSource, OnlyARequestedMonitorDumpWithAnAnalysisFunctionIsSent)
{
    listen({AG_EVENT_MONITOR_DUMP});
    char dump[] = "dump";
    // Both conditions are needed: dropping the requested bit or setting the function to none each
    // turns one sent event into zero.
    const struct {
        jint type;
        int function;
        size_t sent;
    } cases[] = {
        {JVMPI_EVENT_MONITOR_DUMP | JVMPI_REQUESTED_EVENT, AG_FUNCTION_PERFORMANCE, 1},
        {JVMPI_EVENT_MONITOR_DUMP | JVMPI_REQUESTED_EVENT, AG_FUNCTION_NONE, 0},
        {JVMPI_EVENT_MONITOR_DUMP, AG_FUNCTION_PERFORMANCE, 0},
    };
    for (const auto &c : cases) {
        seen.clear();
        agent.function = c.function;
        JVMPI_Event event = makeEvent(c.type, envA);
        event.u.monitor_dump.begin = dump;
        event.u.monitor_dump.end = dump + 4;
        agentJvmpiNotifyEvent(&event);
        EXPECT_EQ(seen.size(), c.sent);
        if (c.sent == 1) {
            EXPECT_EQ(seen[0].type, AG_EVENT_MONITOR_DUMP | AG_REQUESTED_EVENT);
        }
    }
}

#include "ov_test_support.h"
#include "ovlog.h"

using ovtest::readFile;

TEST_F(AgentJvmpiSource, ADataDumpRequestTogglesTheLogAndOnlyTheLineOfTheNewStateIsWritten)
{
    listen({AG_EVENT_DATA_DUMP_REQUEST});
    // A line is written only when the state changes: mode 1 on an enabled log writes nothing, and
    // mode 0 leaves it alone. In both rows with dumpToggle set, the log ends in the opposite
    // state.
    const struct {
        int mode;
        bool toggle;
        bool before;
        bool after;
        const char *written;
    } cases[] = {
        {1, false, false, true, "log: enabled\n"},
        {-1, false, true, false, "log: disabled\n"},
        {1, false, true, true, ""},
        {-1, true, true, false, "log: disabled\n"},
        {1, true, false, true, "log: enabled\n"},
        {0, false, false, false, ""},
    };
    std::string path = std::string(OV_TEST_BINARY_DIR) + "/jvmpi_toggle.log";
    OVLog *saved = agent.log;
    for (const auto &c : cases) {
        remove(path.c_str());
        {
            // The log lives in this inner block so that it is destroyed before the file is read
            // back below.
            OVLog log(("logfile(" + path + ")").c_str(), 1, OVNullLock::shared());
            log.setEnabled(c.before);
            agent.log = &log;
            agent.dumpToggleMode = c.mode;
            agent.dumpToggle = c.toggle;
            seen.clear();
            JVMPI_Event event = makeEvent(JVMPI_EVENT_DATA_DUMP_REQUEST, envA);
            agentJvmpiNotifyEvent(&event);
            EXPECT_EQ(log.isEnabled(), c.after) << c.mode << " " << c.toggle << " " << c.before;
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].type, AG_EVENT_DATA_DUMP_REQUEST);
            // Put back while the local log still exists, since the closing brace destroys it.
            agent.log = saved;
        }
        EXPECT_EQ(readFile(path), c.written) << c.mode << " " << c.toggle << " " << c.before;
    }
    agent.dumpToggleMode = 0;
    agent.dumpToggle = false;
    remove(path.c_str());
}
