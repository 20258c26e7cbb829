// The JVMPI trace layer outside a JVM: a stand-in JVMPI interface whose every
// slot is a stub, the traced copy the layer makes of it, and the traced handler
// in front of a stand-in agent handler. Expected lines are made from the
// documented formats with the utility library's formatted output.

#include <gtest/gtest.h>

#include <stdarg.h>

#include <string>
#include <vector>

#include "agent_test_support.h"
#include "fake_jvmpi_host/jvmpi_host_common.h"
#include "hyla.h"
#include "hyla_class_builder.h"
#include "jvmpi_trace.h"
#include "ov_test_support.h"
#include "ovlog.h"
#include "ut_io.h"

using jvmpihost::makeEvent;
using ovtest::readFile;
using ovtest::ScratchDir;

namespace {

// A made-up environment address that serves as the key printed in the trace lines; nothing can be
// called through it.
JNIEnv *const envA = (JNIEnv *)0x7100;
// A made-up start function. The createThread stub ignores its arguments, so the address is only
// printed, not run.
void (*const started)(void *) = (void (*)(void *))0x9900;

// Types of the events that reached the agent's handler, in order and with the requested bit kept,
// to show that tracing passes events on.
std::vector<jint> handled;
void handler(JVMPI_Event *event)
{
    handled.push_back(event->event_type);
}

// Stubs of every slot the layer may wrap.
jint eventCall(jint, void *)
{
    return JVMPI_SUCCESS;
}
void noCallTrace(JVMPI_CallTrace *, jint) {}
void exitCall(jint) {}
// The stubs that return handles or ids each return their own constant, such as 0x6600 here and
// 0x5500 for thread storage, so a trace line showing another call's result would not match.
JVMPI_RawMonitor monitorCreate(char *)
{
    return (JVMPI_RawMonitor)0x6600;
}
void monitorCall(JVMPI_RawMonitor) {}
void monitorWait(JVMPI_RawMonitor, jlong) {}
jlong cpuTime()
{
    return 1000;
}
void threadCall(JNIEnv *) {}
jint threadStatus(JNIEnv *)
{
    return 2;
}
jboolean threadHasRun(JNIEnv *)
{
    return JNI_TRUE;
}
jint createThread(char *, jint, void (*)(void *))
{
    return JVMPI_SUCCESS;
}
void setStorage(JNIEnv *, void *) {}
void *getStorage(JNIEnv *)
{
    return (void *)0x5500;
}
void gcCall() {}
jobjectID threadObject(JNIEnv *)
{
    return (jobjectID)0x4400;
}
jobjectID methodClass(jmethodID)
{
    return (jobjectID)0x4500;
}
jobject toObject(jobjectID)
{
    return (jobject)0x4600;
}
jobjectID toId(jobject)
{
    return (jobjectID)0x4700;
}
void threadList(jint, JNIEnv **, jint *) {}

// Builds a complete table on each call. Besides feeding the layer, a fresh one serves as the
// untouched original to compare with, as the layer changes the table it is given. Slots with the
// same signature share one stub.
JVMPI_Interface stubInterface()
{
    JVMPI_Interface t;
    memset(&t, 0, sizeof t);
    t.version = JVMPI_VERSION_1_1;
    t.NotifyEvent = handler;
    t.EnableEvent = t.DisableEvent = t.RequestEvent = eventCall;
    t.GetCallTrace = noCallTrace;
    t.ProfilerExit = exitCall;
    t.RawMonitorCreate = monitorCreate;
    t.RawMonitorEnter = t.RawMonitorExit = t.RawMonitorNotifyAll = t.RawMonitorDestroy =
        monitorCall;
    t.RawMonitorWait = monitorWait;
    t.GetCurrentThreadCpuTime = cpuTime;
    t.SuspendThread = t.ResumeThread = threadCall;
    t.GetThreadStatus = threadStatus;
    t.ThreadHasRun = threadHasRun;
    t.CreateSystemThread = createThread;
    t.SetThreadLocalStorage = setStorage;
    t.GetThreadLocalStorage = getStorage;
    t.DisableGC = t.EnableGC = t.RunGC = gcCall;
    t.GetThreadObject = threadObject;
    t.GetMethodClass = methodClass;
    t.jobjectID2jobject = toObject;
    t.jobject2jobjectID = toId;
    t.SuspendThreadList = t.ResumeThreadList = threadList;
    return t;
}

// The names of the slots after NotifyEvent whose function differs.
std::string wrappedSlots(const JVMPI_Interface &traced, const JVMPI_Interface &jvm)
{
    static const char *const names[] = {"NotifyEvent",
                                        "EnableEvent",
                                        "DisableEvent",
                                        "RequestEvent",
                                        "GetCallTrace",
                                        "ProfilerExit",
                                        "RawMonitorCreate",
                                        "RawMonitorEnter",
                                        "RawMonitorExit",
                                        "RawMonitorWait",
                                        "RawMonitorNotifyAll",
                                        "RawMonitorDestroy",
                                        "GetCurrentThreadCpuTime",
                                        "SuspendThread",
                                        "ResumeThread",
                                        "GetThreadStatus",
                                        "ThreadHasRun",
                                        "CreateSystemThread",
                                        "SetThreadLocalStorage",
                                        "GetThreadLocalStorage",
                                        "DisableGC",
                                        "EnableGC",
                                        "RunGC",
                                        "GetThreadObject",
                                        "GetMethodClass",
                                        "jobjectID2jobject",
                                        "jobject2jobjectID",
                                        "SuspendThreadList",
                                        "ResumeThreadList"};
    // The version field comes first and, with any padding, takes up one pointer's width, so the
    // function slots start right after it and index 0 is NotifyEvent.
    const void *const *a = (const void *const *)((const char *)&traced + sizeof(void *));
    const void *const *b = (const void *const *)((const char *)&jvm + sizeof(void *));
    std::string out;
    // Starts at 1 because NotifyEvent is checked separately by the caller; 29 is the number of
    // names, so the last index is 28, ResumeThreadList.
    for (int i = 1; i < 29; i++)
        if (a[i] != b[i])
            out += std::string(out.empty() ? "" : ",") + names[i];
    return out;
}

// Fixture with two views of the layer. Tests call jvm.NotifyEvent as the JVM would, and call
// functions through the table start returns as the agent would. Whatever is traced lands in one
// log file that text reads back.
class JvmpiTrace : public ::testing::Test {
protected:
    // The layer over a fresh stand-in interface; the result is what the agent calls.
    JVMPI_Interface *start(const std::string &setting)
    {
        agentTestSetUp();
        handled.clear();
        logPath = scratch / "trace.log";
        // A test may call start several times, so the log of the previous round is released before
        // a new one is opened on the same path.
        delete log;
        // The setting under test is appended to the logfile option, so one string configures both
        // the target file and the trace layer.
        log = new OVLog(("logfile(" + logPath + ")," + setting).c_str(), 1, &logLock);
        agent.log = log;
        jvm = stubInterface();
        // The layer is handed the fixture's own table, because it has to replace NotifyEvent there
        // to see the events the JVM sends.
        return setUpJvmpiTrace(&jvm);
    }
    void TearDown() override
    {
        // Cleared first so that the agent does not keep a pointer to the log deleted next.
        agent.log = nullptr;
        delete log;
    }
    std::string text() { return readFile(logPath); }

    ScratchDir scratch;
    std::string logPath;
    ovtest::RecursiveLock logLock;
    OVLog *log = nullptr;
    JVMPI_Interface jvm;
};

TEST_F(JvmpiTrace, WrapsExactlyTheSelectedFunctionsAndHooksTheJvmsNotifyEvent)
{
    struct Case {
        const char *setting;
        const char *wrapped;
        bool hooked;
    };
    // The plain setting leaves out RawMonitorEnter, Exit, Wait and NotifyAll, the thread storage
    // calls and the id conversions; func(all) adds them. Naming only functions installs no event
    // hook, and naming only events wraps no function.
    const Case cases[] = {
        {"jvmpi",
         "EnableEvent,DisableEvent,RequestEvent,ProfilerExit,RawMonitorCreate,RawMonitorDestroy,"
         "GetCurrentThreadCpuTime,SuspendThread,ResumeThread,GetThreadStatus,ThreadHasRun,"
         "CreateSystemThread,DisableGC,EnableGC,RunGC,GetThreadObject,GetMethodClass",
         true},
        // The built-in setting.
        {"jvmpi(event(gc,jvm,heap,thread,monitor_dump):2,func(CreateSystemThread))",
         "CreateSystemThread", true},
        // GetCallTrace and the thread-list calls are never wrapped.
        {"jvmpi(func(all))",
         "EnableEvent,DisableEvent,RequestEvent,ProfilerExit,RawMonitorCreate,RawMonitorEnter,"
         "RawMonitorExit,RawMonitorWait,RawMonitorNotifyAll,RawMonitorDestroy,"
         "GetCurrentThreadCpuTime,SuspendThread,ResumeThread,GetThreadStatus,ThreadHasRun,"
         "CreateSystemThread,SetThreadLocalStorage,GetThreadLocalStorage,DisableGC,EnableGC,"
         "RunGC,GetThreadObject,GetMethodClass,jobjectID2jobject,jobject2jobjectID",
         false},
        {"jvmpi(event(thread))", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        JVMPI_Interface *result = start(c.setting);
        // The comparison needs a new stub table, since the layer may already have changed the
        // NotifyEvent slot of jvm.
        JVMPI_Interface original = stubInterface();
        EXPECT_EQ(wrappedSlots(*result, original), c.wrapped);
        EXPECT_EQ(jvm.NotifyEvent == tracedNotifyEvent, c.hooked);
        // The agent's handler stays in the copy; the JVM calls through its own table.
        EXPECT_EQ(result->NotifyEvent, c.hooked && result == &jvm ? tracedNotifyEvent : handler);
    }
}

TEST_F(JvmpiTrace, TheBuiltInSettingTracesItsEventsAtLevelTwo)
{
    start("jvmpi(event(gc,jvm,heap,thread,monitor_dump):2,func(CreateSystemThread))");
    // The parent name is left null on purpose; the expected line shows it as \"(null)\" in the
    // third quoted place.
    JVMPI_Event e = makeEvent(JVMPI_EVENT_THREAD_START, envA);
    e.u.thread_start.thread_name = (char *)"worker";
    e.u.thread_start.group_name = (char *)"main";
    e.u.thread_start.thread_id = (jobjectID)0x1234;
    e.u.thread_start.thread_env_id = (JNIEnv *)0x7200;
    jvm.NotifyEvent(&e);
    e = makeEvent(JVMPI_EVENT_GC_FINISH, envA);
    e.u.gc_info.used_objects = 10;
    e.u.gc_info.used_object_space = 2000;
    // Larger than a signed 32-bit integer can hold, so a trace that cut the figure down to 32 bits
    // would print a different number.
    e.u.gc_info.total_object_space = 3000000000LL;
    jvm.NotifyEvent(&e);
    e = makeEvent(JVMPI_EVENT_HEAP_DUMP, envA);
    e.u.heap_dump.dump_level = 1;
    e.u.heap_dump.begin = (char *)0x100;
    e.u.heap_dump.end = (char *)0x200;
    e.u.heap_dump.num_traces = 3;
    jvm.NotifyEvent(&e);
    // The requested bit must appear as the \"req \" prefix, while the number printed stays the
    // bare 59.
    e = makeEvent(JVMPI_EVENT_MONITOR_DUMP | JVMPI_REQUESTED_EVENT, envA);
    e.u.monitor_dump.begin = (char *)0x300;
    e.u.monitor_dump.end = (char *)0x380;
    e.u.monitor_dump.num_traces = 2;
    jvm.NotifyEvent(&e);
    // Not selected, and beyond the table: handed on without a line.
    e = makeEvent(JVMPI_EVENT_CLASS_LOAD, envA);
    jvm.NotifyEvent(&e);
    e = makeEvent(70, envA);
    jvm.NotifyEvent(&e);

    void *key = envA;
    // At level 2 each traced event gets this second line once the agent's handler has returned.
    std::string ok = traceFormat("jvmpi: %p NotifyEvent() ok\n", key);
    EXPECT_EQ(text(),
              traceFormat("jvmpi: %p NotifyEvent(%s%ld:%s)", key, "", 33L, "thread_start") +
                  traceFormat(": \"%<utf8:s>\" (\"%<utf8:s>\", \"%<utf8:s>\") obj %p env %p\n",
                              "worker", "main", "(null)", (void *)0x1234, (void *)0x7200) +
                  ok + traceFormat("jvmpi: %p NotifyEvent(%s%ld:%s)", key, "", 61L, "gc_finish") +
                  traceFormat(": used objs: %lld, used obj space %lld, total obj space %lld\n",
                              10LL, 2000LL, 3000000000LL) +
                  ok + traceFormat("jvmpi: %p NotifyEvent(%s%ld:%s)", key, "", 37L, "heap_dump") +
                  traceFormat(": %ld %p -> %p %ld traces\n", 1L, (void *)0x100, (void *)0x200, 3L) +
                  ok +
                  traceFormat("jvmpi: %p NotifyEvent(%s%ld:%s)", key, "req ", 59L, "monitor_dump") +
                  traceFormat(": %p -> %p %ld\n", (void *)0x300, (void *)0x380, 2L) + ok);
    // All six events reach the handler, including the two that left no line, and the monitor dump
    // arrives with its requested bit intact.
    EXPECT_EQ(handled, (std::vector<jint>{33, 61, 37, 59 | JVMPI_REQUESTED_EVENT, 42, 70}));
}

TEST_F(JvmpiTrace, AnAllocationShowsItsArrayKind)
{
    // Level 1 writes only the line for the event itself; the expected text has no closing ok line,
    // unlike the level 2 test.
    start("jvmpi(event(object_alloc):1)");
    struct Case {
        jint kind;
        std::string shown;
    };
    // A plain object shows its class id, an object array the id followed by brackets, and a
    // primitive array the element type's name. The kind 3 has no name and must fall back to
    // unknown.
    const Case cases[] = {{JVMPI_NORMAL_OBJECT, traceFormat("%p", (void *)0x900)},
                          {JVMPI_CLASS, traceFormat("%p[]", (void *)0x900)},
                          {JVMPI_DOUBLE, "double[]"},
                          {JVMPI_BOOLEAN, "boolean[]"},
                          {3, "unknown[]"}};
    std::string expected;
    for (const Case &c : cases) {
        JVMPI_Event e = makeEvent(JVMPI_EVENT_OBJECT_ALLOC, envA);
        e.u.obj_alloc.arena_id = 2;
        e.u.obj_alloc.obj_id = (jobjectID)0x800;
        e.u.obj_alloc.class_id = (jobjectID)0x900;
        e.u.obj_alloc.size = 48;
        e.u.obj_alloc.is_array = c.kind;
        jvm.NotifyEvent(&e);
        expected +=
            traceFormat("jvmpi: %p NotifyEvent(%s%ld:%s)", (void *)envA, "", 4L, "object_alloc") +
            traceFormat(": %ld:%p sz %ld: ", 2L, (void *)0x800, 48L) + c.shown + "\n";
    }
    EXPECT_EQ(text(), expected);
}

TEST_F(JvmpiTrace, WrappersWriteTheirCallsAndResults)
{
    JVMPI_Interface *t = start("jvmpi(func(all))");
    // Outside a JVM the calling thread has no environment.
    void *key = nullptr;
    std::string expected;
    // Appends the line written before the call and the one written after it. The whole file is
    // compared once at the end, so each expect must follow its call in the same order.
    auto expect = [&](const std::string &before, const std::string &after) {
        expected += before + after;
    };
    t->EnableEvent(JVMPI_EVENT_GC_START, nullptr);
    expect(traceFormat("jvmpi: %p: EnableEvent(%s, %p)\n", key, "gc_start", nullptr),
           traceFormat("jvmpi: %p: EnableEvent(): %ld\n", key, 0L));
    // Event 10 has no name in the trace layer's table, so the line says unknown instead of a name.
    t->RequestEvent(10, (void *)0x10);
    expect(traceFormat("jvmpi: %p: RequestEvent(%s, %p)\n", key, "unknown", (void *)0x10),
           traceFormat("jvmpi: %p: RequestEvent(): %ld\n", key, 0L));
    // The stub returns where a real exit would not, which is how the line reporting a return can
    // be tested.
    t->ProfilerExit(3);
    expect(traceFormat("jvmpi: %p: ProfilerExit(%ld)\n", key, 3L),
           traceFormat("jvmpi: %p: ProfilerExit() returned!\n", key));
    t->RawMonitorCreate((char *)"lock");
    expect(traceFormat("jvmpi: %p: RawMonitorCreate(\"%<utf8:s>\")\n", key, "lock"),
           traceFormat("jvmpi: %p: RawMonitorCreate(\"%<utf8:s>\"): %p\n", key, "lock",
                       (void *)0x6600));
    // Some result lines repeat the arguments, as here and in RawMonitorWait, and others have empty
    // parentheses, as in SuspendThread. The expected strings have to follow each wrapper's own
    // form.
    t->RawMonitorEnter((JVMPI_RawMonitor)0x6600);
    expect(traceFormat("jvmpi: %p: RawMonitorEnter(%p)\n", key, (void *)0x6600),
           traceFormat("jvmpi: %p: RawMonitorEnter(%p): ok\n", key, (void *)0x6600));
    t->RawMonitorWait((JVMPI_RawMonitor)0x6600, 250);
    expect(traceFormat("jvmpi: %p: RawMonitorWait(%p, %ld)\n", key, (void *)0x6600, 250L),
           traceFormat("jvmpi: %p: RawMonitorWait(%p, %ld): ok\n", key, (void *)0x6600, 250L));
    t->GetCurrentThreadCpuTime();
    expect(traceFormat("jvmpi: %p: GetCurrentThreadCpuTime()\n", key),
           traceFormat("jvmpi: %p: GetCurrentThreadCpuTime(): %lld\n", key, 1000LL));
    t->SuspendThread(envA);
    expect(traceFormat("jvmpi: %p: SuspendThread(%p)\n", key, (void *)envA),
           traceFormat("jvmpi: %p: SuspendThread(): ok\n", key));
    t->GetThreadStatus(envA);
    expect(traceFormat("jvmpi: %p: GetThreadStatus(%p)\n", key, (void *)envA),
           traceFormat("jvmpi: %p: GetThreadStatus(): %ld\n", key, 2L));
    // The jboolean result is written as a word, while the thread status above is written as a
    // number.
    t->ThreadHasRun(envA);
    expect(traceFormat("jvmpi: %p: ThreadHasRun(%p)\n", key, (void *)envA),
           traceFormat("jvmpi: %p: ThreadHasRun(): %s\n", key, "true"));
    t->CreateSystemThread((char *)"worker", 1, started);
    expect(traceFormat("jvmpi: %p: CreateSystemThread(\"%<utf8:s>\", %ld, %p)\n", key, "worker", 1L,
                       (void *)started),
           traceFormat("jvmpi: %p: CreateSystemThread(): %ld\n", key, 0L));
    t->SetThreadLocalStorage(envA, (void *)0x5500);
    expect(traceFormat("jvmpi: %p: SetThreadLocalStorage(%p, %p)\n", key, (void *)envA,
                       (void *)0x5500),
           traceFormat("jvmpi: %p: SetThreadLocalStorage(): ok\n", key));
    t->GetThreadLocalStorage(envA);
    expect(traceFormat("jvmpi: %p: GetThreadLocalStorage(%p)\n", key, (void *)envA),
           traceFormat("jvmpi: %p: GetThreadLocalStorage(%p): %p\n", key, (void *)envA,
                       (void *)0x5500));
    t->RunGC();
    expect(traceFormat("jvmpi: %p: RunGC()\n", key), traceFormat("jvmpi: %p: RunGC(): ok\n", key));
    t->GetThreadObject(envA);
    expect(traceFormat("jvmpi: %p: GetThreadObject(%p)\n", key, (void *)envA),
           traceFormat("jvmpi: %p: GetThreadObject(): %p\n", key, (void *)0x4400));
    t->jobjectID2jobject((jobjectID)0x4400);
    expect(
        traceFormat("jvmpi: %p: jobjectID2jobject(%p)\n", key, (void *)0x4400),
        traceFormat("jvmpi: %p: jobjectID2jobject(%p): %p\n", key, (void *)0x4400, (void *)0x4600));
    t->jobject2jobjectID((jobject)0x4600);
    expect(traceFormat("jvmpi: %p: jobject2jobjectID(%p)\n", key, (void *)0x4600),
           traceFormat("jvmpi: %p: jobject2jobjectID(): %p\n", key, (void *)0x4700));
    EXPECT_EQ(text(), expected);
}

TEST_F(JvmpiTrace, CountsAtTheDataDumpRequestAndTheEndAndHoldsTheCollectionWindow)
{
    // With event(none) no event lines are written, yet the hook must still be in place so that
    // events are counted and the collection window is kept.
    JVMPI_Interface *t = start("jvmpi(count,event(none),func(RunGC))");
    JVMPI_Event e = makeEvent(JVMPI_EVENT_GC_START, envA);
    jvm.NotifyEvent(&e);
    // The lock taken at the collection start stays held after the handler returns, until the
    // finish event below releases it.
    EXPECT_EQ(AG_Locked(AG_LOCK_AGENT), 1);
    // Called inside the collection window, so its two trace lines are written while the agent lock
    // is held.
    t->RunGC();
    e = makeEvent(JVMPI_EVENT_GC_FINISH, envA);
    jvm.NotifyEvent(&e);
    EXPECT_EQ(AG_Locked(AG_LOCK_AGENT), 0);
    e = makeEvent(JVMPI_EVENT_DATA_DUMP_REQUEST, envA);
    jvm.NotifyEvent(&e);
    e = makeEvent(99, envA); // beyond the table: not counted
    jvm.NotifyEvent(&e);
    e = makeEvent(JVMPI_EVENT_JVM_SHUT_DOWN, envA);
    jvm.NotifyEvent(&e);
    // Entries are sorted by number, not by arrival: 44 comes first although it was sent after 60
    // and 61. The request counts itself before the figures are written.
    std::string first = "jvmpi: event stats\n"
                        "jvmpi: data_dump_request (44): count: 1\n"
                        "jvmpi: gc_start (60): count: 1\n"
                        "jvmpi: gc_finish (61): count: 1\n"
                        "jvmpi: function stats\n"
                        "jvmpi: RunGC (22): count: 1\n"
                        "jvmpi: end stats\n";
    // Counts are not reset by the first report, so the second repeats them and adds the shutdown.
    // Its line goes before gc_start because 47 lies between 44 and 60.
    std::string second = first;
    second.replace(second.find("jvmpi: gc_start"), 0, "jvmpi: jvm_shut_down (47): count: 1\n");
    EXPECT_EQ(text(), "jvmpi: (nil): RunGC()\njvmpi: (nil): RunGC(): ok\n" + first + second);
}

// The dump of the class-load hook: the bytes as the JVM gave them end with "~",
// the agent's replacement under the class's own name.
TEST_F(JvmpiTrace, TheClassLoadHookDumpsTheClassBeforeAndAfterTheAgent)
{
    // The hook event carries only bytes and a length, so the class name in the trace and in the
    // dump path has to be read out of the class file itself.
    initialize_hyla_dll();
    std::string dir = scratch / "dump";
    // The test makes no com/acme directory under the dump root, so mkdirs is needed for the files
    // to be written there.
    start("jvmpi(event(class_load_hook):3,dump(" + dir + "),mkdirs)");
    hyla_test::ClassBuilder b;
    uint16_t self = b.klass("com/acme/Hooked");
    uint16_t super = b.klass("java/lang/Object");
    std::string original = b.build(self, super);
    std::string replaced = original;
    // Byte 4 follows the four-byte magic number and is the high byte of the minor version.
    // Changing it makes the two dumps differ while the class name, and so the file name, stays the
    // same.
    replaced[4] = 0x01; // another minor version
    // Static because the handler below must convert to a plain function pointer, so the lambda
    // cannot capture locals. The string also has to outlive the call, as the event is given a
    // pointer into it.
    static std::string replacement;
    replacement = replaced;
    // The table is rebuilt because start has already hooked it. The replacing handler must be in
    // the slot before the second setup, so that the layer takes it for the agent's handler.
    jvm = stubInterface();
    jvm.NotifyEvent = [](JVMPI_Event *event) {
        event->u.class_load_hook.new_class_data = (unsigned char *)replacement.data();
        event->u.class_load_hook.new_class_data_len = (jint)replacement.size();
    };
    setUpJvmpiTrace(&jvm);
    JVMPI_Event e = makeEvent(JVMPI_EVENT_CLASS_LOAD_HOOK, envA);
    e.u.class_load_hook.class_data = (unsigned char *)original.data();
    e.u.class_load_hook.class_data_len = (jint)original.size();
    jvm.NotifyEvent(&e);
    // The original must be intact after the handler has swapped the bytes, which shows that the
    // two dumps come from different buffers.
    EXPECT_EQ(readFile(dir + "/com/acme/Hooked.class~"), original);
    EXPECT_EQ(readFile(dir + "/com/acme/Hooked.class"), replaced);
    EXPECT_EQ(
        text(),
        traceFormat("jvmpi: %p NotifyEvent(%s%ld:%s)", (void *)envA, "", 35L, "class_load_hook") +
            traceFormat(": %ld %<utf8:s>\n", (long)original.size(), "com/acme/Hooked") +
            traceFormat("jvmpi: %p NotifyEvent() ok\n", (void *)envA));
}

} // namespace
