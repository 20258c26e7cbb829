// The service table's slots common to both JVM interfaces, and the accessors of
// the values that start-up decided.

#include <string.h>

#include <string>

#include "agent.h"
#include "ovlog.h"
#include "ut_general.h"
#include "ut_memory.h"
#include "ut_system.h"
#include "ut_timing.h"

// Fills a table of function pointers with heap sizes asked of java.lang.Runtime, thread CPU times
// and raw monitors, and hands out its address through AG_GetOVAPIInterface.
// agentFillCommonInterface picks plain or checked monitors; the checked ones keep an owner and an
// entry count in each monitor and log misuse. agentSetCpuTimer decides separately whether the two
// CPU-time slots are filled. Both write straight into the table, so they belong before
// agentTraceServiceTable, whose wrappers a later call would overwrite. The remaining functions
// mostly read the shared agent record or translate class names and signatures.
OVAPI_Interface agentInterface;

JNIEnv *agentCurrentEnv()
{
    return agent.vm != nullptr ? UT_GetJNIEnv(agent.vm) : nullptr;
}

// ---- Memory -------------------------------------------------------------------------

namespace {

// Also the flag for the finished lookup: findRuntime takes a non-null class to mean that
// runtimeObject can be used too, and therefore stores it last. Both are global references, because
// local ones end with the native call that made them.
jclass runtimeClass = nullptr;
jobject runtimeObject = nullptr;
jmethodID freeMemoryMethod = nullptr;
jmethodID totalMemoryMethod = nullptr;

// Common failure path. Emptying runtimeClass makes the next request start the lookup again, and
// the false result lets findRuntime return this call directly.
bool fail(JNIEnv *env, const char *line)
{
    if (env->ExceptionCheck())
        env->ExceptionClear();
    runtimeClass = nullptr;
    agentLog("error", 1, line);
    return false;
}

bool findRuntime(JNIEnv *env)
{
    if (runtimeClass != nullptr)
        return true;
    jclass local = env->FindClass("java/lang/Runtime");
    if (local == nullptr)
        return fail(env, "Unable to find java.lang.Runtime\n");
    jmethodID get = env->GetStaticMethodID(local, "getRuntime", "()Ljava/lang/Runtime;");
    if (get == nullptr)
        return fail(env, "Unable to find Runtime.getRuntime()\n");
    jobject runtime = env->CallStaticObjectMethod(local, get);
    if (runtime == nullptr || env->ExceptionCheck())
        return fail(env, "Unable to get Runtime\n");
    jclass globalClass = (jclass)env->NewGlobalRef(local);
    if (globalClass == nullptr)
        return fail(env, "Unable to create reference to Runtime class\n");
    jobject globalRuntime = env->NewGlobalRef(runtime);
    if (globalRuntime == nullptr)
        return fail(env, "Unable to create reference to Runtime\n");
    env->DeleteLocalRef(runtime);
    env->DeleteLocalRef(local);
    runtimeObject = globalRuntime;
    runtimeClass = globalClass;
    return true;
}

// Serves both heap queries. method points at the caller's cached id, which is looked up on first
// use, and missing is the line logged when that lookup fails. The result is 0 without an
// environment, a Runtime object or the method, and also when the call throws.
jlong callMemory(JNIEnv *env, jmethodID *method, const char *name, const char *missing)
{
    if (env == nullptr || !findRuntime(env))
        return 0;
    if (*method == nullptr) {
        *method = env->GetMethodID(runtimeClass, name, "()J");
        if (*method == nullptr) {
            fail(env, missing);
            return 0;
        }
    }
    jlong value = env->CallLongMethod(runtimeObject, *method);
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return 0;
    }
    return value;
}

jlong getFreeMemory(JNIEnv *env)
{
    return callMemory(env, &freeMemoryMethod, "freeMemory",
                      "Unable to find Runtime.freeMemory()\n");
}

jlong getTotalMemory(JNIEnv *env)
{
    return callMemory(env, &totalMemoryMethod, "totalMemory",
                      "Unable to find Runtime.totalMemory()\n");
}

JNIEnv *getCurrentThread()
{
    return agentCurrentEnv();
}

// ---- CPU times ------------------------------------------------------------------------

int64_t (*cpuSource)() = nullptr;
bool cpuScaled = false;

// Steps back from the data member to the record around it, by a distance measured once on a static
// probe. If data began 16 bytes into the record, a thread pointer of 0x1010 would give 0x1000. The
// pointer must therefore be to the data member of an AG_HashedThread, not to a free-standing
// OVAPI_Thread.
AG_HashedThread *threadRecord(OVAPI_Thread *thread)
{
    static const AG_HashedThread probe;
    static const ptrdiff_t offset = (const char *)&probe.data - (const char *)&probe;
    return (AG_HashedThread *)((char *)thread - offset);
}

// Slot 10: the calling thread's CPU time, kept in its record. A NULL record
// gets the time without anything being stored.
int64_t currentThreadCpuTime(OVAPI_Thread *thread)
{
    int64_t time = cpuSource();
    // The product is taken in unsigned arithmetic, where an overflow wraps instead of being
    // undefined. With a cpuScale of 100, a raw time of 25 becomes 2500.
    if (cpuScaled)
        time = (int64_t)((uint64_t)time * (uint64_t)agent.cpuScale);
    if (thread != nullptr)
        threadRecord(thread)->cpuTime = time;
    return time;
}

// Slot 11: the time last stored; 0 for a NULL record.
int64_t threadCpuTime(OVAPI_Thread *thread)
{
    return thread != nullptr ? threadRecord(thread)->cpuTime : 0;
}

// ---- Monitors ---------------------------------------------------------------------------

char unknownOwnerMarker;
// Stands for a caller without a JNI environment. It differs from null, which means that nobody
// owns the monitor, and it is compared or printed but never used as an environment.
JNIEnv *const unknownOwner = (JNIEnv *)&unknownOwnerMarker;

OVAPI_Monitor *plainCreate(const char *name)
{
    // owner and count stay unset here, as the plain functions do not read them; checkedCreate
    // fills them in.
    OVAPI_Monitor *m = (OVAPI_Monitor *)UT_MALLOC(sizeof(OVAPI_Monitor));
    m->name = UT_STRALLOC(name != nullptr ? name : "");
    m->raw = agentRawMonitorCreate(m->name);
    if (m->raw == nullptr) {
        UT_FREE(m->name);
        UT_FREE(m);
        return nullptr;
    }
    return m;
}

void plainDestroy(OVAPI_Monitor *m)
{
    if (m == nullptr) {
        UT_Error(ag_messages, ag_destroy_null_monitor);
        return;
    }
    agentRawMonitorDestroy(m->raw);
    UT_FREE(m->name);
    UT_FREE(m);
}

void plainEnter(OVAPI_Monitor *m)
{
    if (m == nullptr) {
        UT_Error(ag_messages, ag_enter_null_monitor);
        return;
    }
    agentRawMonitorEnter(m->raw);
}

void plainExit(OVAPI_Monitor *m)
{
    if (m == nullptr) {
        UT_Error(ag_messages, ag_exit_null_monitor);
        return;
    }
    agentRawMonitorExit(m->raw);
}

void plainNotifyAll(OVAPI_Monitor *m)
{
    if (m == nullptr) {
        UT_Error(ag_messages, ag_notify_null_monitor);
        return;
    }
    agentRawMonitorNotifyAll(m->raw);
}

// 0 ms means until notified; the JVM is given the longest finite wait instead.
int64_t vmWaitTime(int64_t millis)
{
    // The substitute is 2^32 - 1 milliseconds, about 49.7 days, so even a wait meant to last until
    // notified can end by itself.
    return millis == 0 ? 4294967295LL : millis;
}

// An interrupt of the calling thread ends a wait early, as it ends Java's
// waits, and the JVM clears the thread's interrupt status when it reports it;
// the status is set again here, so the application still sees its interrupt
// (a worker told to stop while the program is suspended would otherwise run
// on). Inside the agent's own wait loops the status is set again only when the
// loop is over (AgentInterruptsDeferred), so they do not spin on it.
void waitKeepingInterrupt(void *raw, int64_t millis)
{
    if (agentRawMonitorWait(raw, vmWaitTime(millis)))
        agentInterruptSwallowed();
}

void plainWait(OVAPI_Monitor *m, int64_t millis)
{
    if (m == nullptr) {
        UT_Error(ag_messages, ag_wait_null_monitor);
        return;
    }
    waitKeepingInterrupt(m->raw, millis);
}

JNIEnv *callerEnv()
{
    JNIEnv *env = agentCurrentEnv();
    return env != nullptr ? env : unknownOwner;
}

OVAPI_Monitor *checkedCreate(const char *name)
{
    OVAPI_Monitor *m = plainCreate(name);
    if (m == nullptr) {
        agentLog("locks", 1, "locks: error: unable to allocate lock %<utf8:s>\n", name);
        return nullptr;
    }
    m->owner = nullptr;
    m->count = 0;
    agentLog("locks", 2, "locks: created %p (%<utf8:s>)\n", (void *)m, m->name);
    return m;
}

void checkedDestroy(OVAPI_Monitor *m)
{
    if (m != nullptr)
        agentLog("locks", 2, "locks: destroyed %p (%<utf8:s>)\n", (void *)m, m->name);
    plainDestroy(m);
}

void checkedEnter(OVAPI_Monitor *m)
{
    if (m == nullptr) {
        UT_Error(ag_messages, ag_enter_null_monitor);
        return;
    }
    // owner and count are changed only once the raw monitor is held, so the monitor itself guards
    // them. A thread that enters a free monitor twice takes the count to 1 and then 2, and needs
    // two exits to bring it back to 0.
    agentRawMonitorEnter(m->raw);
    if (m->owner == nullptr && m->count != 0) {
        agentLog("locks", 1, "locks: error: lock %p (%<utf8:s>) has no owner but entry count %u\n",
                 (void *)m, m->name, m->count);
        m->count = 0;
    }
    m->owner = callerEnv();
    m->count++;
    if (m->owner == unknownOwner)
        agentLog("locks", 3, "locks: %p (%<utf8:s>) entry by unknown, count %u\n", (void *)m,
                 m->name, m->count);
    else
        agentLog("locks", 3, "locks: %p (%<utf8:s>) entry by %p, count %u\n", (void *)m, m->name,
                 (void *)m->owner, m->count);
}

// Only logs; the calling function goes on with the raw operation whatever is found here. An
// unknown owner is not reported as a mismatch, since one thread without an environment cannot be
// told from another. The count is tested separately, so a monitor that nobody has entered yields
// two error lines.
void checkOwner(OVAPI_Monitor *m, const char *action)
{
    JNIEnv *caller = callerEnv();
    if (m->owner == nullptr)
        agentLog("locks", 1, "locks: error: lock %p (%<utf8:s>) has no owner for %s by %p\n",
                 (void *)m, m->name, action, (void *)caller);
    else if (m->owner != unknownOwner && m->owner != caller)
        agentLog("locks", 1, "locks: error: lock %p (%<utf8:s>) has owner %p for %s by %p\n",
                 (void *)m, m->name, (void *)m->owner, action, (void *)caller);
    if (m->count == 0)
        agentLog("locks", 1, "locks: error: lock %p (%<utf8:s>) has 0 entry_count for %s by %p\n",
                 (void *)m, m->name, action, (void *)caller);
}

void checkedExit(OVAPI_Monitor *m)
{
    if (m == nullptr) {
        UT_Error(ag_messages, ag_exit_null_monitor);
        return;
    }
    checkOwner(m, "exit");
    JNIEnv *owner = m->owner;
    // The count is unsigned, so an exit too many has to stop at 0 rather than wrap round to the
    // largest value.
    if (m->count > 0)
        m->count--;
    unsigned int count = m->count;
    if (count == 0)
        m->owner = nullptr;
    if (owner == unknownOwner || owner == nullptr)
        agentLog("locks", 3, "locks: %p (%<utf8:s>) exit by unknown, count %u\n", (void *)m,
                 m->name, count);
    else
        agentLog("locks", 3, "locks: %p (%<utf8:s>) exit by %p, count %u\n", (void *)m, m->name,
                 (void *)owner, count);
    // The raw exit comes last, because once it is done another thread may enter and write owner
    // and count.
    agentRawMonitorExit(m->raw);
}

void checkedNotifyAll(OVAPI_Monitor *m)
{
    if (m == nullptr) {
        UT_Error(ag_messages, ag_notify_null_monitor);
        return;
    }
    checkOwner(m, "notify");
    agentLog("locks", 3, "locks: %p (%<utf8:s>) notify by %p\n", (void *)m, m->name,
             (void *)callerEnv());
    agentRawMonitorNotifyAll(m->raw);
}

void checkedWait(OVAPI_Monitor *m, int64_t millis)
{
    if (m == nullptr) {
        UT_Error(ag_messages, ag_wait_null_monitor);
        return;
    }
    checkOwner(m, "wait");
    // A wait gives up the raw monitor however often it was entered, so the fields are saved and
    // emptied for threads that enter meanwhile. A thread waiting with count 2 leaves 0 behind and
    // gets its 2 back on waking. If the 2 stayed, another thread's entry would make it 3, and its
    // exit would leave 2 and never clear the owner.
    JNIEnv *owner = m->owner;
    unsigned int count = m->count;
    agentLog("locks", 2, "locks: %p (%<utf8:s>) wait by %p, count %u\n", (void *)m, m->name,
             (void *)callerEnv(), count);
    m->owner = nullptr;
    m->count = 0;
    waitKeepingInterrupt(m->raw, millis);
    m->owner = owner;
    m->count = count;
    agentLog("locks", 2, "locks: %p (%<utf8:s>) done wait by %p\n", (void *)m, m->name,
             (void *)callerEnv());
}

const char *getHYLAClass()
{
    return agent.agentBci != nullptr ? agent.agentBci : AG_DEFAULT_BCI_CLASS;
}

int getLoadedClassCount()
{
    return agent.loadedClassCount;
}

} // namespace

void agentSetCpuTimer(int64_t (*source)(), bool scaled)
{
    // The source is stored before the slots, since currentThreadCpuTime calls it without a test. A
    // null source empties both slots, so callers have to test them.
    cpuSource = source;
    cpuScaled = scaled;
    agentInterface.GetCurrentThreadCpuTime = source != nullptr ? currentThreadCpuTime : nullptr;
    agentInterface.GetThreadCpuTime = source != nullptr ? threadCpuTime : nullptr;
}

void agentFillCommonInterface(bool checkedMonitors)
{
    agentInterface.version = OVAPI_INTERFACE_VERSION_1;
    agentInterface.GetFreeMemory = getFreeMemory;
    agentInterface.GetTotalMemory = getTotalMemory;
    agentInterface.GetCurrentThread = getCurrentThread;
    agentInterface.GetHYLAClass = getHYLAClass;
    agentInterface.GetLoadedClassCount = getLoadedClassCount;
    agentLogLevel(agent.initLevel, 3,
                  checkedMonitors ? "init: Using checked JVM locks\n" : "init: Using JVM locks\n");
    // The six monitor slots are switched together: a monitor made by plainCreate has no valid
    // owner or count, so the checked functions must not be given one.
    if (checkedMonitors) {
        agentInterface.RawMonitorCreate = checkedCreate;
        agentInterface.RawMonitorDestroy = checkedDestroy;
        agentInterface.RawMonitorEnter = checkedEnter;
        agentInterface.RawMonitorExit = checkedExit;
        agentInterface.RawMonitorNotifyAll = checkedNotifyAll;
        agentInterface.RawMonitorWait = checkedWait;
    } else {
        agentInterface.RawMonitorCreate = plainCreate;
        agentInterface.RawMonitorDestroy = plainDestroy;
        agentInterface.RawMonitorEnter = plainEnter;
        agentInterface.RawMonitorExit = plainExit;
        agentInterface.RawMonitorNotifyAll = plainNotifyAll;
        agentInterface.RawMonitorWait = plainWait;
    }
}

// ---- Accessors -------------------------------------------------------------------------------

AG_API OVAPI_Interface *AG_GetOVAPIInterface(void)
{
    return &agentInterface;
}
AG_API OVLog *AG_GetLog(void)
{
    return agent.log;
}
AG_API const char *AG_GetOrvaneHome(void)
{
    return agent.orvaneHome;
}
AG_API const char *AG_GetMainClass(void)
{
    return agent.mainClass;
}
AG_API int AG_IsApplication(void)
{
    return agent.isApplication ? 1 : 0;
}
AG_API int AG_GetNumServerClasses(void)
{
    return agent.serverClassCount;
}
AG_API char **AG_GetServerClasses(void)
{
    return agent.serverClasses;
}
AG_API const char *AG_GetOutputFile(void)
{
    return agent.outputFile != nullptr ? agent.outputFile : "snapshot";
}
AG_API const char *AG_GetSnapshotDir(void)
{
    return agent.snapshotDir;
}
AG_API const char *AG_GetProgramName(void)
{
    return agent.programName;
}
AG_API int AG_GetOrvaneFunction(void)
{
    return agent.function;
}
AG_API int AG_GetCMPort(void)
{
    return agent.cmPort;
}
AG_API const char *AG_GetSocketValue(void)
{
    return agent.socketValue;
}
AG_API int AG_UseObjAllocBCI(void)
{
    return agent.objAllocByBytecode ? 1 : 0;
}

AG_API int AG_GetOvlInputFile(int *out)
{
    if (out != nullptr)
        *out = 0;
    return 0;
}

// Ids start at 1. The create functions return the present value and then step it, so after the
// first class has received 1, AG_GetClassID returns 2: the next id to be given out, not the last
// one.
static int classIdCounter = 1;
static int methodIdCounter = 1;

AG_API int AG_CreateClassID(void)
{
    return classIdCounter++;
}
AG_API int AG_GetClassID(void)
{
    return classIdCounter;
}
AG_API int AG_CreateMethodID(void)
{
    return methodIdCounter++;
}

AG_API uint32_t AG_GetInstrumentation(void)
{
    return agent.instrumentation;
}

AG_API uint32_t AG_SetInstrumentation(uint32_t set, uint32_t clear)
{
    // clear is applied before set, so a bit named in both ends up on. With a mask of 0x48, set
    // 0x08 and clear 0x48 give 0x08.
    agent.instrumentation = set | (agent.instrumentation & ~clear);
    return agent.instrumentation;
}

AG_API int AG_SignatureToType(char letter)
{
    // The primitive codes 4 to 11 agree with the indexes of arrayKinds in the trace, where 10 is
    // int[]. Objects and arrays share 2, and a letter not listed, such as V, gives 0.
    switch (letter) {
    case 'B': return 8;
    case 'C': return 5;
    case 'D': return 7;
    case 'F': return 6;
    case 'I': return 10;
    case 'J': return 11;
    case 'L':
    case '[': return 2;
    case 'S': return 9;
    case 'Z': return 4;
    default: return 0;
    }
}

AG_API const char *AG_OrvaneClassName(const char *name)
{
    if (name == nullptr)
        return nullptr;
    if (name[0] == '[') {
        int dims = 0;
        while (name[dims] == '[')
            dims++;
        const char *element = name + dims;
        std::string text;
        switch (*element) {
        case 'B': text = "byte"; break;
        case 'C': text = "char"; break;
        case 'D': text = "double"; break;
        case 'F': text = "float"; break;
        case 'I': text = "int"; break;
        case 'J': text = "long"; break;
        case 'S': text = "short"; break;
        case 'Z': text = "boolean"; break;
        case 'L': {
            // element + 1 skips the L. For Ljava/lang/String; the length is 17 with the semicolon,
            // which sits at element[17] because of the skipped letter, so 16 characters are kept.
            // A name without a semicolon is taken whole.
            size_t length = strlen(element + 1);
            if (length > 0 && element[length] == ';')
                length--;
            text.assign(element + 1, length);
            break;
        }
        default: text = "unknown"; break;
        }
        for (int i = 0; i < dims; i++)
            text += "[ ]";
        return AG_HashString(text.c_str());
    }
    if (strchr(name, '.') == nullptr)
        return AG_HashString(name);
    char *copy = UT_STRALLOC(name);
    for (char *p = copy; *p != '\0'; p++)
        if (*p == '.')
            *p = '/';
    const char *result = AG_HashString(copy);
    UT_FREE(copy);
    return result;
}

static int64_t nativeThreadTime()
{
    return UT_GetCurrentThreadTime();
}

bool agentUseNativeCpuTimer()
{
    // Just the returned flags matter here, so no info record is passed. Without the thread CPU
    // flag both CPU-time slots are emptied.
    if ((UT_GetComputerInfo(nullptr) & UT_TIMING_THREAD_CPU) != 0) {
        agentSetCpuTimer(nativeThreadTime, false);
        agentLogLevel(agent.initLevel, 3, "init: Using native CPU timer\n");
        return true;
    }
    agentSetCpuTimer(nullptr, false);
    agentLogLevel(agent.initLevel, 3, "init: Disabling CPU timer\n");
    return false;
}
