// The JVMTI trace layer outside a JVM: a JVMTI environment whose function
// table the test fills, a JavaVM whose GetEnv answers only JNI 1.1, and agent
// callbacks of the test's own. Expected lines are made from the documented
// formats with the utility library's formatted output.

#include <gtest/gtest.h>

#include <stdarg.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent_test_support.h"
#include "hyla.h"
#include "hyla_class_builder.h"
#include "jvmti_trace.h"
#include "ov_test_support.h"
#include "ovlog.h"
#include "ut_io.h"

using ovtest::readFile;
using ovtest::ScratchDir;

namespace {

// Made-up addresses that are printed and compared but not followed. The two JNIEnv values differ
// so that a line's key shows where it came from: threadEnv from the JavaVM, callbackEnv from the
// callback's own argument.
JNIEnv *const threadEnv = (JNIEnv *)0x3300;
JNIEnv *const callbackEnv = (JNIEnv *)0x3400;
jthread const aThread = (jthread)0x3500;

// The JavaVM: GetEnv knows JNI 1.1 only, and records the versions asked for;
// a thread that stands for the VM thread has no JNI environment.
thread_local bool vmThread = false;
// Needs no lock: the collector thread in the tests leaves getEnv before the push, so the main
// thread alone appends.
std::vector<jint> versionsAsked;
jint JNICALL getEnv(JavaVM *, void **env, jint version)
{
    // Returns before the version is recorded. With no environment to be had, the lines of such a
    // thread carry a null key.
    if (vmThread) {
        *env = nullptr;
        return JNI_EDETACHED;
    }
    versionsAsked.push_back(version);
    // Forces the layer to work its way down through lower versions until it asks for 1.1.
    if (version != JNI_VERSION_1_1)
        return JNI_EVERSION;
    *env = threadEnv;
    return JNI_OK;
}
JNIInvokeInterface_ vmFunctions;
JavaVM vm;

// Functions of the stand-in table that the tests call.
jvmtiError JNICALL addCapabilities(jvmtiEnv *, const jvmtiCapabilities *)
{
    return JVMTI_ERROR_NONE;
}
// The tag needs 36 bits, so a trace that cut it to 32 would print 0xBCDEF012 and fail the
// comparison.
jvmtiError JNICALL getTag(jvmtiEnv *, jobject, jlong *tag)
{
    *tag = 0xABCDEF012LL;
    return JVMTI_ERROR_NONE;
}
jvmtiError JNICALL setTag(jvmtiEnv *, jobject, jlong)
{
    return JVMTI_ERROR_NONE;
}
// Fails without writing to its output pointers, so the caller's variables keep their old values
// and the trace must not present them as results.
jvmtiError JNICALL getClassSignature(jvmtiEnv *, jclass, char **, char **)
{
    return JVMTI_ERROR_INVALID_CLASS;
}
jvmtiError JNICALL createRawMonitor(jvmtiEnv *, const char *, jrawMonitorID *monitor)
{
    *monitor = (jrawMonitorID)0x6600;
    return JVMTI_ERROR_NONE;
}
jvmtiError JNICALL setLocalDouble(jvmtiEnv *, jthread, jint, jint, jdouble)
{
    return JVMTI_ERROR_NONE;
}
jvmtiError JNICALL setVerboseFlag(jvmtiEnv *, jvmtiVerboseFlag, jboolean)
{
    return JVMTI_ERROR_NONE;
}

// Raw monitors that only mark the calling thread as their owner.
thread_local int monitorsOwned = 0;
// Counts per thread, so a monitor held by one thread doesn't make the log's lock forbidden for
// another.
jvmtiError JNICALL rawMonitorEnter(jvmtiEnv *, jrawMonitorID)
{
    monitorsOwned++;
    return JVMTI_ERROR_NONE;
}
jvmtiError JNICALL rawMonitorExit(jvmtiEnv *, jrawMonitorID)
{
    monitorsOwned--;
    return JVMTI_ERROR_NONE;
}
jvmtiError JNICALL rawMonitorNotify(jvmtiEnv *, jrawMonitorID)
{
    return JVMTI_ERROR_NONE;
}
// Leaves the count alone, because a thread that returns from a wait owns the monitor again.
jvmtiError JNICALL rawMonitorWait(jvmtiEnv *, jrawMonitorID, jlong)
{
    return JVMTI_ERROR_NONE;
}

// The log's lock: recursive, and counts the times it was taken where waiting
// for it could deadlock the collector (on the VM thread, or by the owner of a
// raw monitor).
class WatchedLogLock : public OVLock {
public:
    // Counts the forbidden case but takes the lock anyway, so a mistake shows as a failed check on
    // the counter instead of a hanging test.
    void lock() override
    {
        if (vmThread || monitorsOwned > 0)
            forbidden++;
        mutex.lock();
    }
    void unlock() override { mutex.unlock(); }

    // Atomic because it is raised before the mutex is held, possibly by several threads at once.
    std::atomic<int> forbidden{0};

private:
    std::recursive_mutex mutex;
};

// A table whose every slot holds a distinct address (never called unless set
// above), so a wrapped slot shows as a changed one.
jvmtiInterface_1 filledTable()
{
    jvmtiInterface_1 table;
    // Treats the function table as a plain array of pointers, which works because its members,
    // reserved ones included, are all pointer-sized.
    void **slots = (void **)&table;
    // Slot 0 gets 0x100000, slot 1 gets 0x100010, slot 2 gets 0x100020 and so on. No two are
    // equal, so even a slot filled from its neighbour would show as changed.
    for (size_t i = 0; i < sizeof table / sizeof(void *); i++)
        slots[i] = (void *)(0x100000 + 16 * i);
    // The callable functions go in after the loop, which would overwrite them. A test that calls
    // another JVMTI function must add it here first.
    table.AddCapabilities = addCapabilities;
    table.GetTag = getTag;
    table.SetTag = setTag;
    table.GetClassSignature = getClassSignature;
    table.CreateRawMonitor = createRawMonitor;
    table.SetLocalDouble = setLocalDouble;
    table.SetVerboseFlag = setVerboseFlag;
    table.RawMonitorEnter = rawMonitorEnter;
    table.RawMonitorExit = rawMonitorExit;
    table.RawMonitorNotify = rawMonitorNotify;
    table.RawMonitorWait = rawMonitorWait;
    return table;
}

// The offsets of the slots that differ between two tables.
std::set<size_t> changedSlots(const jvmtiInterface_1 *a, const jvmtiInterface_1 *b)
{
    // Byte offsets, the same unit as offsetof gives, so the result can be compared directly with a
    // set of OFFSET values; with 8-byte pointers, slot 3 becomes 24.
    std::set<size_t> out;
    for (size_t i = 0; i < sizeof *a / sizeof(void *); i++)
        if (((void *const *)a)[i] != ((void *const *)b)[i])
            out.insert(i * sizeof(void *));
    return out;
}

#define OFFSET(name) offsetof(jvmtiInterface_1, name)

// Agent callbacks that record their calls.
std::vector<std::string> agentCalls;
void JNICALL agentVMInit(jvmtiEnv *, JNIEnv *, jthread)
{
    agentCalls.push_back("VMInit");
}
void JNICALL agentVMDeath(jvmtiEnv *, JNIEnv *)
{
    agentCalls.push_back("VMDeath");
}
void JNICALL agentGcStart(jvmtiEnv *)
{
    agentCalls.push_back("GarbageCollectionStart");
}
// As the agent's does: enters its monitor, notifies and leaves.
jrawMonitorID const gcMonitor = (jrawMonitorID)0x6700;
// Calls through the environment it is given, whose table the layer may have replaced, so these
// three calls are themselves traced in the middle of the callback.
void JNICALL agentGcFinish(jvmtiEnv *jvmti)
{
    agentCalls.push_back("GarbageCollectionFinish");
    jvmti->RawMonitorEnter(gcMonitor);
    jvmti->RawMonitorNotify(gcMonitor);
    jvmti->RawMonitorExit(gcMonitor);
}
void JNICALL agentObjectFree(jvmtiEnv *, jlong)
{
    agentCalls.push_back("ObjectFree");
}
// The hook hands out this string's own storage, so it must not be changed or cleared while a test
// still uses the pointer it got back.
std::string replacement;
void JNICALL agentClassFileLoadHook(jvmtiEnv *, JNIEnv *, jclass, jobject, const char *, jobject,
                                    jint, const unsigned char *, jint *newLength,
                                    unsigned char **newData)
{
    agentCalls.push_back("ClassFileLoadHook");
    // An empty replacement leaves both outputs as the caller set them, which is how a JVMTI agent
    // says that it keeps the class.
    if (!replacement.empty()) {
        *newData = (unsigned char *)replacement.data();
        *newLength = (jint)replacement.size();
    }
}

// Events without a function here stay null, which lets the tests check that the layer adds no
// callback for them.
jvmtiEventCallbacks agentCallbacks()
{
    jvmtiEventCallbacks c;
    memset(&c, 0, sizeof c);
    c.VMInit = agentVMInit;
    c.VMDeath = agentVMDeath;
    c.GarbageCollectionStart = agentGcStart;
    c.GarbageCollectionFinish = agentGcFinish;
    c.ObjectFree = agentObjectFree;
    c.ClassFileLoadHook = agentClassFileLoadHook;
    return c;
}

// Fixture that holds the pieces the layer is set up with. They are members because the layer gets
// pointers to them and the tests go on using those after start returns. A test may call start
// several times; each call builds the log, the table and the callbacks anew.
class JvmtiTrace : public ::testing::Test {
protected:
    // Sets the layer up with a log of the setting; the callbacks to register.
    const jvmtiEventCallbacks *start(const std::string &setting)
    {
        agentTestSetUp();
        vmFunctions.GetEnv = getEnv;
        vm.functions = &vmFunctions;
        // Emptied for each set-up, so that index 0 is the first version asked for since this
        // start.
        versionsAsked.clear();
        agentCalls.clear();
        logPath = scratch / "trace.log";
        // Closes the log of an earlier start before the same path is opened again; on the first
        // call the pointer is null and nothing happens.
        delete log;
        // The setting follows the log file entry after a comma, so "init:3" becomes
        // "logfile(<path>),init:3".
        log = new OVLog(("logfile(" + logPath + ")," + setting).c_str(), 1, &logLock);
        // Wraps from an earlier start must not carry over. The layer switches env.functions to
        // another table and leaves this one as it was, so it serves as the unwrapped side of the
        // comparisons.
        table = filledTable();
        env.functions = &table;
        agent = agentCallbacks();
        // The result is the set of callbacks to register: the agent's own structure when tracing
        // is off, otherwise one with wrappers where the setting selects them.
        return setUpJvmtiTrace(log, &parseLock, &vm, &env, &agent);
    }
    // Runs before the members are destroyed, so the log goes while the lock it was given still
    // exists.
    void TearDown() override { delete log; }
    std::string text() { return readFile(logPath); }

    ScratchDir scratch;
    std::string logPath;
    WatchedLogLock logLock;
    ovtest::RecursiveLock parseLock;
    OVLog *log = nullptr;
    jvmtiInterface_1 table;
    jvmtiEnv env;
    jvmtiEventCallbacks agent;
};

TEST_F(JvmtiTrace, OffChangesNothing)
{
    const jvmtiEventCallbacks *installed = start("init:3");
    // Compared by address: with no jvmti entry in the setting the layer hands back the very same
    // structure and leaves the table in place.
    EXPECT_EQ(installed, &agent);
    EXPECT_EQ(env.functions, &table);
    EXPECT_EQ(text(), "");
}

TEST_F(JvmtiTrace, WrapsExactlyTheSelectedFunctions)
{
    // The built-in setting: RunAgentThread and the four IterateOver... functions.
    start("jvmti(event(vm_start,vm_init,vm_death,garbage,thread):2,func(RunAgentThread,Iterate)),"
          "init:3");
    EXPECT_EQ(text(), "init: setting up JVMTI debugging\n");
    // "Iterate" stands for several functions that begin with it. The set must match exactly, so
    // IterateThroughHeap, which JVMTI gained after 1.0, has to keep its own slot.
    EXPECT_EQ(changedSlots(env.functions, &table),
              (std::set<size_t>{OFFSET(RunAgentThread), OFFSET(IterateOverHeap),
                                OFFSET(IterateOverInstancesOfClass),
                                OFFSET(IterateOverObjectsReachableFromObject),
                                OFFSET(IterateOverReachableObjects)}));

    // The default set: 83 rows, of which SetEventNotificationMode has no wrapper.
    start("jvmti");
    std::set<size_t> wrapped = changedSlots(env.functions, &table);
    // 83 rows less the one without a wrapper make 82. The number alone can't tell which functions
    // they are, so samples from both sides of the selection follow.
    EXPECT_EQ(wrapped.size(), 82u);
    for (size_t in :
         {OFFSET(AddCapabilities), OFFSET(GetClassSignature), OFFSET(SetEventCallbacks),
          OFFSET(ForceGarbageCollection), OFFSET(GetThreadLocalStorage), OFFSET(SuspendThreadList)})
        EXPECT_TRUE(wrapped.count(in)) << in;
    for (size_t out : {OFFSET(Allocate), OFFSET(GetTag), OFFSET(SetTag), OFFSET(RawMonitorEnter),
                       OFFSET(GetCurrentThreadCpuTime), OFFSET(SetThreadLocalStorage),
                       OFFSET(SetEventNotificationMode)})
        EXPECT_FALSE(wrapped.count(out)) << out;

    // Every function of the 1.0 interface but one; the JDK's later slots keep
    // the JVM's functions.
    start("jvmti(func(all))");
    wrapped = changedSlots(env.functions, &table);
    EXPECT_EQ(wrapped.size(), 120u);
    EXPECT_FALSE(wrapped.count(OFFSET(SetEventNotificationMode)));
    EXPECT_FALSE(wrapped.count(OFFSET(GetAllModules)));
    EXPECT_FALSE(wrapped.count(OFFSET(SetHeapSamplingInterval)));
    // Checks that the slot still holds the JVM's pointer, not merely that it is missing from the
    // set of differences.
    EXPECT_EQ(env.functions->SetHeapSamplingInterval, table.SetHeapSamplingInterval);
}

TEST_F(JvmtiTrace, AFunctionWritesItsArgumentsItsErrorAndItsResult)
{
    start("jvmti(func(all))");
    jlong tag = 0;
    // A marker: if the trace printed the caller's variable after the failed call, this text would
    // appear where "(null)" is expected.
    char *signature = (char *)"not touched";
    jrawMonitorID monitor = nullptr;
    EXPECT_EQ(env.GetTag((jobject)0x10, &tag), JVMTI_ERROR_NONE);
    EXPECT_EQ(tag, 0xABCDEF012LL);
    env.SetTag((jobject)0x10, 0xFEDCBA987LL);
    // A failed call shows its error and NULL for its result.
    EXPECT_EQ(env.GetClassSignature((jclass)0x20, &signature, nullptr), JVMTI_ERROR_INVALID_CLASS);
    env.CreateRawMonitor("GC Data Lock", &monitor);
    env.SetLocalDouble(aThread, 1, 2, 2.5);
    env.SetVerboseFlag(JVMTI_VERBOSE_GC, JNI_TRUE);
    env.AddCapabilities(nullptr);

    // A JVMTI function gets no JNIEnv argument, so the key at the start of its lines is the one
    // the JavaVM gives for the current thread.
    void *key = threadEnv;
    void *e = &env;
    // Each call gives two lines, one with the arguments as passed and one with the error number
    // and, for some functions, the results. GetTag thus shows the address of tag first and its
    // value 0xABCDEF012 afterwards, and the failed GetClassSignature shows 21, the number of
    // JVMTI_ERROR_INVALID_CLASS.
    EXPECT_EQ(text(),
              traceFormat("jvmti: %p: GetTag(%p, %p, %p)\n", key, e, (void *)0x10, (void *)&tag) +
                  traceFormat("jvmti: %p: GetTag(): %ld: 0x%I64X\n", key, 0L, 0xABCDEF012LL) +
                  traceFormat("jvmti: %p: SetTag(%p, %p, 0x%I64X)\n", key, e, (void *)0x10,
                              0xFEDCBA987LL) +
                  traceFormat("jvmti: %p: SetTag(): %ld\n", key, 0L) +
                  traceFormat("jvmti: %p: GetClassSignature(%p, %p, %p, %p)\n", key, e,
                              (void *)0x20, (void *)&signature, nullptr) +
                  traceFormat("jvmti: %p: GetClassSignature(): %ld: %<utf8:s>, %<utf8:s>\n", key,
                              21L, "(null)", "(null)") +
                  traceFormat("jvmti: %p: CreateRawMonitor(%p, %<utf8:s>, %p)\n", key, e,
                              "GC Data Lock", (void *)&monitor) +
                  traceFormat("jvmti: %p: CreateRawMonitor(): %ld\n", key, 0L) +
                  traceFormat("jvmti: %p: SetLocalDouble(%p, %p, %ld, %ld, %g)\n", key, e,
                              (void *)aThread, 1L, 2L, 2.5) +
                  traceFormat("jvmti: %p: SetLocalDouble(): %ld\n", key, 0L) +
                  traceFormat("jvmti: %p: SetVerboseFlag(%p, %p, %d)\n", key, e,
                              (void *)(intptr_t)JVMTI_VERBOSE_GC, 1) +
                  traceFormat("jvmti: %p: SetVerboseFlag(): %ld\n", key, 0L) +
                  traceFormat("jvmti: %p: AddCapabilities(%p, %p)\n", key, e, nullptr) +
                  traceFormat("jvmti: %p: AddCapabilities(): %ld\n", key, 0L));
    // Each line asked for JNI 1.2 first, then the next lower version.
    EXPECT_EQ(versionsAsked[0], JNI_VERSION_1_2);
    EXPECT_EQ(versionsAsked[1], JNI_VERSION_1_1);
}

TEST_F(JvmtiTrace, ACallbackIsTracedOnlyWhereTheAgentHasOne)
{
    // The flags tell which of three callbacks the agent has are expected to be wrapped under the
    // setting.
    struct Case {
        const char *setting;
        bool vmInit, gcStart, objectFree;
    };
    // Plain "jvmti" takes in VMInit and the collection start but leaves ObjectFree out; event(all)
    // adds it. Naming one group selects that group alone, and a setting with functions only
    // selects no event.
    const Case cases[] = {
        {"jvmti", true, true, false},
        {"jvmti(event(all))", true, true, true},
        {"jvmti(event(garbage))", false, true, false},
        {"jvmti(func(all))", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        const jvmtiEventCallbacks *installed = start(c.setting);
        // A pointer that differs from the agent's own means that a wrapper stands in front of it;
        // an equal one means that the JVM would call the agent directly.
        EXPECT_EQ(installed->VMInit != agent.VMInit, c.vmInit);
        EXPECT_EQ(installed->GarbageCollectionStart != agent.GarbageCollectionStart, c.gcStart);
        EXPECT_EQ(installed->ObjectFree != agent.ObjectFree, c.objectFree);
        // Events of the selection the agent does not handle stay without a callback.
        EXPECT_EQ(installed->ClassPrepare, nullptr);
        EXPECT_EQ(installed->DataDumpRequest, nullptr);
        EXPECT_EQ(installed->ThreadStart, nullptr);
    }
}

TEST_F(JvmtiTrace, CallbacksWriteTheirLinesByLevelAndTheStatisticsAtTheEnd)
{
    // Level 1 writes the line of the call and level 2 adds the "ok" line after it, so the expected
    // text has one line for ObjectFree but two for VMInit. The count option adds the statistics.
    const jvmtiEventCallbacks *c =
        start("jvmti(event(vm_init:2,vm_death:2,garbage:1,object_free:1),count)");
    c->VMInit(&env, callbackEnv, aThread);
    c->GarbageCollectionStart(&env);
    c->ObjectFree(&env, 0x4F56);
    // A second VMInit makes its count 2, so the statistics must add up calls and not just note
    // that an event was seen.
    c->VMInit(&env, callbackEnv, aThread);
    // Has to come last: the statistics are written after this callback's own lines, and what
    // follows them would not be counted in.
    c->VMDeath(&env, callbackEnv);
    EXPECT_EQ(agentCalls, (std::vector<std::string>{"VMInit", "GarbageCollectionStart",
                                                    "ObjectFree", "VMInit", "VMDeath"}));
    void *e = &env;
    std::string vmInit = traceFormat("jvmti: %p: VMInit(%p, %p, %p)\n", (void *)callbackEnv, e,
                                     (void *)callbackEnv, (void *)aThread) +
                         traceFormat("jvmti: %p: VMInit(): ok\n", (void *)callbackEnv);
    // The function part of the statistics has a heading but no rows, because the setting selects
    // no functions.
    EXPECT_EQ(
        text(),
        vmInit +
            // Without a JNI environment of their own, callbacks ask the JavaVM.
            traceFormat("jvmti: %p: GarbageCollectionStart(%p)\n", (void *)threadEnv, e) +
            traceFormat("jvmti: %p: ObjectFree(%p, 0x%I64X)\n", (void *)threadEnv, e, 0x4F56LL) +
            vmInit +
            traceFormat("jvmti: %p: VMDeath(%p, %p)\n", (void *)callbackEnv, e,
                        (void *)callbackEnv) +
            traceFormat("jvmti: %p: VMDeath(): ok\n", (void *)callbackEnv) +
            "jvmti: event stats\n"
            "jvmti: vm_init (50): count: 2\n"
            "jvmti: vm_death (51): count: 1\n"
            "jvmti: garbage_collection_start (81): count: 1\n"
            "jvmti: object_free (83): count: 1\n"
            "jvmti: function stats\n"
            "jvmti: end stats\n");
    // VMInit brings its own JNIEnv, so the first question comes from GarbageCollectionStart.
    // Callbacks begin at 1.4 and go down through 1.2 to 1.1, whereas the function wrappers begin
    // at 1.2.
    EXPECT_EQ(versionsAsked[0], JNI_VERSION_1_4);
    EXPECT_EQ(versionsAsked[1], JNI_VERSION_1_2);
    EXPECT_EQ(versionsAsked[2], JNI_VERSION_1_1);
}

TEST_F(JvmtiTrace, TheCollectorsLinesWaitInTheQueueForTheNextLineAndItsCountsTakeNoLock)
{
    // The collection callbacks on the VM thread, with the agent's finish
    // entering its monitor through the traced table; then a Java thread's line.
    const jvmtiEventCallbacks *c =
        start("jvmti(event(garbage:2,vm_death:1),func(RawMonitor,AddCapabilities),count)");
    // Needs a thread of its own, because vmThread is thread-local: set here, it leaves the test's
    // main thread an ordinary one with a JNI environment.
    std::thread collector([c, this] {
        vmThread = true;
        c->GarbageCollectionStart(&env);
        c->GarbageCollectionFinish(&env);
    });
    // The join makes the collector's work complete before the checks, which read the log and
    // agentCalls' neighbours without further locking.
    collector.join();
    // Zero means that neither the callbacks nor the nested monitor calls took the log's lock; the
    // empty text below shows that their lines were held back, not written without it.
    EXPECT_EQ(logLock.forbidden, 0);
    EXPECT_EQ(text(), "");
    // An ordinary call on a thread that owns no monitor. It brings out the waiting lines ahead of
    // its own two.
    env.AddCapabilities(nullptr);

    void *e = &env;
    void *none = nullptr;
    void *m = (void *)gcMonitor;
    std::string java =
        traceFormat("jvmti: %p: AddCapabilities(%p, %p)\n", (void *)threadEnv, e, nullptr) +
        traceFormat("jvmti: %p: AddCapabilities(): %ld\n", (void *)threadEnv, 0L);
    // The order is that of the calls: the three monitor functions stand between the start of
    // GarbageCollectionFinish and its "ok", since the agent makes them inside the callback. The
    // null key marks the VM thread, and the main thread's lines close the text.
    EXPECT_EQ(text(), traceFormat("jvmti: %p: GarbageCollectionStart(%p)\n", none, e) +
                          traceFormat("jvmti: %p: GarbageCollectionStart(): ok\n", none) +
                          traceFormat("jvmti: %p: GarbageCollectionFinish(%p)\n", none, e) +
                          traceFormat("jvmti: %p: %s(%p, %p)\n", none, "RawMonitorEnter", e, m) +
                          traceFormat("jvmti: %p: %s(): %ld\n", none, "RawMonitorEnter", 0L) +
                          traceFormat("jvmti: %p: %s(%p, %p)\n", none, "RawMonitorNotify", e, m) +
                          traceFormat("jvmti: %p: %s(): %ld\n", none, "RawMonitorNotify", 0L) +
                          traceFormat("jvmti: %p: %s(%p, %p)\n", none, "RawMonitorExit", e, m) +
                          traceFormat("jvmti: %p: %s(): %ld\n", none, "RawMonitorExit", 0L) +
                          traceFormat("jvmti: %p: GarbageCollectionFinish(): ok\n", none) + java);

    // At the end the statistics hold what the collector counted.
    c->VMDeath(&env, callbackEnv);
    std::string all = text();
    // The two rows are searched for as one string, so they must be adjacent and in this order.
    // Calls made on the VM thread are counted even though their lines were delayed.
    EXPECT_NE(all.find("jvmti: garbage_collection_start (81): count: 1\n"
                       "jvmti: garbage_collection_finish (82): count: 1\n"),
              std::string::npos)
        << all;
    for (const char *row : {"RawMonitorEnter (91)", "RawMonitorExit (92)", "RawMonitorNotify (93)",
                            "AddCapabilities (0)"})
        EXPECT_NE(all.find(std::string("jvmti: ") + row + ": count: 1\n"), std::string::npos)
            << row;
}

TEST_F(JvmtiTrace, AJavaThreadThatOwnsARawMonitorQueuesItsLinesUntilItLeavesIt)
{
    start("jvmti(func(RawMonitor))");
    // From the moment this returns the thread owns a monitor, so taking the log's lock would raise
    // forbidden, starting with the result line of this very call.
    env.RawMonitorEnter(gcMonitor);
    env.RawMonitorWait(gcMonitor, 0);
    env.RawMonitorNotify(gcMonitor);
    // Checked while the monitor is still held; the check after the exit covers the last call,
    // whose first line also falls within the ownership.
    EXPECT_EQ(logLock.forbidden, 0);
    env.RawMonitorExit(gcMonitor);
    EXPECT_EQ(logLock.forbidden, 0);

    void *key = threadEnv;
    void *e = &env;
    void *m = (void *)gcMonitor;
    std::string want;
    for (const char *name :
         {"RawMonitorEnter", "RawMonitorWait", "RawMonitorNotify", "RawMonitorExit"}) {
        // The wait has one argument more than the others, its timeout, printed here as 0.
        want += strcmp(name, "RawMonitorWait") == 0
                    ? traceFormat("jvmti: %p: %s(%p, %p, %I64d)\n", key, name, e, m, 0LL)
                    : traceFormat("jvmti: %p: %s(%p, %p)\n", key, name, e, m);
        want += traceFormat("jvmti: %p: %s(): %ld\n", key, name, 0L);
    }
    // No further call is made before reading, so leaving the monitor must by itself have brought
    // out all eight lines.
    EXPECT_EQ(text(), want);
}

TEST_F(JvmtiTrace, TheClassFileLoadHookDumpsTheClassAsGivenAndAsHandedBack)
{
    initialize_hyla_dll();
    std::string dir = scratch / "dump";
    hyla_test::ClassBuilder b;
    uint16_t self = b.klass("org/acme/Loaded");
    uint16_t super = b.klass("java/lang/Object");
    std::string original = b.build(self, super);
    replacement = original;
    // Byte 5 of a class file belongs to its minor version, after the four magic bytes. The two
    // versions thus differ in one byte at equal length, and the name can still be read from
    // either.
    replacement[5] = 0x02;
    const jvmtiEventCallbacks *c =
        start("jvmti(event(class_file_load_hook:1),dump(" + dir + "):2,mkdirs)");
    jint newLength = 0;
    unsigned char *newData = nullptr;
    // The JVM names the class with dots here: they make folders too.
    c->ClassFileLoadHook(&env, callbackEnv, nullptr, nullptr, "org.acme.Loaded", nullptr,
                         (jint)original.size(), (const unsigned char *)original.data(), &newLength,
                         &newData);
    // Compares pointers, not contents: the JVM must receive the buffer the agent supplied and not
    // a copy made for the dump.
    EXPECT_EQ(newData, (unsigned char *)replacement.data());
    // The file with the tilde holds the class as it was given, the one without it the class as
    // handed back. Neither folder exists beforehand; the mkdirs option has them made.
    EXPECT_EQ(readFile(dir + "/org/acme/Loaded.class~"), original);
    EXPECT_EQ(readFile(dir + "/org/acme/Loaded.class"), replacement);
    // Only now, since newData points into this string until the checks above are done. Emptying it
    // makes the hook offer no replacement in the second call.
    replacement.clear();

    // Without a name from the JVM the bytes give it; without a replacement the
    // bytes as given are dumped again.
    newData = nullptr;
    // The null name leaves the layer with the bytes, where the class calls itself org/acme/Loaded,
    // so the same two files are written again.
    c->ClassFileLoadHook(&env, callbackEnv, nullptr, nullptr, nullptr, nullptr,
                         (jint)original.size(), (const unsigned char *)original.data(), &newLength,
                         &newData);
    EXPECT_EQ(readFile(dir + "/org/acme/Loaded.class~"), original);
    // This file held the replacement after the first call, so finding the original in it proves
    // that it was overwritten.
    EXPECT_EQ(readFile(dir + "/org/acme/Loaded.class"), original);
    std::string line =
        traceFormat("jvmti: %p: ClassFileLoadHook(%p, %p, %p, %p, %<utf8:s>, %p, %ld, %p, "
                    "%p, %p)\n",
                    (void *)callbackEnv, (void *)&env, (void *)callbackEnv, nullptr, nullptr,
                    "org.acme.Loaded", nullptr, (long)original.size(), (void *)original.data(),
                    (void *)&newLength, (void *)&newData);
    // Compares just the beginning of the log, because the lines of the second call come after this
    // one.
    EXPECT_EQ(text().substr(0, line.size()), line);
}

} // namespace
