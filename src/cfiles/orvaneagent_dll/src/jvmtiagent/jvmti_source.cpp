// The JVMTI event source. The JVM calls one callback per event kind, on its own
// threads and concurrently; each callback turns into zero or one agent event.
// Under JVMTI the agent sends no gc_start or gc_finish: the collection
// callbacks run inside the collector, where only raw monitors may be used, so
// they record times for the GC data thread, which dispatches gc_data outside.

#include <string.h>

#include "agent.h"
#include "instrumentation_natives.h"
#include "jvmti_events.h"
#include "jvmti_source.h"
#include "jvmti_trace.h"
#include "ov_locking.h"
#include "ovclock.h"
#include "ut_memory.h"

namespace {

// ---- Loaded-class count and tags ------------------------------------------------------

const jlong PRESENT_AT_INIT_TAG = 1;

// ---- GC data state, guarded by "GC Data Lock" --------------------------------------------

jrawMonitorID gcDataLock = nullptr;
AgentGcFigures gcFigures;
int64_t gcStartTime = 0;
bool vmDead = false;

int64_t nowNanos()
{
    return OVPerformanceCounterNanos();
}

// ---- Event enabling table ----------------------------------------------------------------

enum CapabilityStep {
    NO_STEP,
    TAGGING,
    GC_EVENTS,
    VM_OBJECT_ALLOC
};

struct EventRow {
    jvmtiEvent event;
    bool always;
    int agentEvent;
    CapabilityStep step;
};

const EventRow eventTable[] = {
    {JVMTI_EVENT_VM_DEATH, true, -1, NO_STEP},
    {JVMTI_EVENT_VM_INIT, true, -1, NO_STEP},
    {JVMTI_EVENT_VM_START, true, -1, NO_STEP},
    {JVMTI_EVENT_THREAD_START, true, -1, NO_STEP},
    {JVMTI_EVENT_THREAD_END, true, -1, NO_STEP},
    {JVMTI_EVENT_CLASS_LOAD, true, -1, TAGGING},
    {JVMTI_EVENT_OBJECT_FREE, true, -1, TAGGING},
    {JVMTI_EVENT_GARBAGE_COLLECTION_START, false, AG_EVENT_GC_START, GC_EVENTS},
    {JVMTI_EVENT_GARBAGE_COLLECTION_FINISH, false, AG_EVENT_GC_FINISH, GC_EVENTS},
    {JVMTI_EVENT_CLASS_FILE_LOAD_HOOK, false, AG_EVENT_CLASS_LOAD_HOOK, NO_STEP},
    {JVMTI_EVENT_VM_OBJECT_ALLOC, false, AG_EVENT_OBJECT_ALLOC, VM_OBJECT_ALLOC},
};

bool wanted(const EventRow &row)
{
    if (row.always)
        return true;
    // Collection times reach the client only as gc_data, which needs both
    // collection events; so any of the three collection events turns both on.
    if (row.step == GC_EVENTS)
        return AG_HasListener(AG_EVENT_GC_START) || AG_HasListener(AG_EVENT_GC_FINISH) ||
               AG_HasListener(AG_EVENT_GC_DATA);
    return AG_HasListener(row.agentEvent) != 0;
}

jvmtiError addCapabilities(jvmtiEnv *jvmti, CapabilityStep step)
{
    jvmtiCapabilities caps;
    memset(&caps, 0, sizeof caps);
    jvmtiError error = jvmti->GetCapabilities(&caps);
    if (error != JVMTI_ERROR_NONE)
        return error;
    switch (step) {
    case TAGGING:
        caps.can_tag_objects = 1;
        caps.can_generate_object_free_events = 1;
        break;
    case GC_EVENTS: caps.can_generate_garbage_collection_events = 1; break;
    case VM_OBJECT_ALLOC: caps.can_generate_vm_object_alloc_events = 1; break;
    case NO_STEP: return JVMTI_ERROR_NONE;
    }
    return jvmti->AddCapabilities(&caps);
}

// ---- Callbacks ---------------------------------------------------------------------------------

AG_TLS *tlsOf(JNIEnv *env)
{
    return AG_GetCurrentTLS((vmid_)env);
}

void send(AG_TLS *tls, AG_Event *event)
{
    if (AG_HasListener(event->type))
        AG_DispatchEventTLS(tls, event);
}

void gcDataThread(void *);

void JNICALL vmStart(jvmtiEnv *, JNIEnv *env)
{
    agentLogLevel(agent.initLevel, 3, "init: Setting up HYLA from VMStart.\n");
    AG_TLS *tls = tlsOf(env);
    agentRegisterAllocationNatives(env, tls);
    agentRegisterMainNatives(env, tls);
}

void JNICALL vmInit(jvmtiEnv *jvmti, JNIEnv *env, jthread)
{
    gcFigures.unreported = 0;
    if (jvmti->CreateRawMonitor("GC Data Lock", &gcDataLock) != JVMTI_ERROR_NONE) {
        gcDataLock = nullptr;
        return;
    }
    if (agentInterface.CreateSystemThread == nullptr ||
        agentInterface.CreateSystemThread("Orvane Thread: Garbage Collection Data",
                                          JVMTI_THREAD_MAX_PRIORITY, gcDataThread) == 0)
        return;

    jint count = 0;
    jclass *classes = nullptr;
    if (jvmti->GetLoadedClasses(&count, &classes) != JVMTI_ERROR_NONE)
        return;
    for (jint i = 0; i < count; i++) {
        jvmti->SetTag(classes[i], PRESENT_AT_INIT_TAG);
        env->DeleteLocalRef(classes[i]);
    }
    jvmti->Deallocate((unsigned char *)classes);
    {
        AgentLockHold hold(AG_LOCK_AGENT);
        __atomic_store_n(&agent.loadedClassCount, (int)count, __ATOMIC_SEQ_CST);
    }

    AG_Event event;
    memset(&event, 0, sizeof event);
    event.type = AG_EVENT_JVM_INIT_DONE;
    event.u.env = env;
    send(tlsOf(env), &event);
}

void JNICALL vmDeath(jvmtiEnv *jvmti, JNIEnv *env)
{
    AG_Event event;
    memset(&event, 0, sizeof event);
    event.type = AG_EVENT_JVM_SHUT_DOWN;
    send(tlsOf(env), &event);
    // Forgotten with one atomic store rather than under agent lock 0: no reader
    // of the JavaVM takes that lock, and a checked lock identifies its owner
    // through the JavaVM, so releasing it after the JavaVM is gone would be
    // reported as a release by a stranger.
    __atomic_store_n(&agent.vm, (JavaVM *)nullptr, __ATOMIC_SEQ_CST);
    // The GC data thread waits without a time limit and ends with the JVM; it
    // is not woken here, so no thread_end of it follows jvm_shut_down, but
    // should it wake it reports nothing more.
    if (gcDataLock != nullptr && jvmti->RawMonitorEnter(gcDataLock) == JVMTI_ERROR_NONE) {
        vmDead = true;
        jvmti->RawMonitorExit(gcDataLock);
    }
}

char *threadName(JNIEnv *env, jthread thread)
{
    char *copy = nullptr;
    jclass threadClass = env->FindClass("java/lang/Thread");
    jmethodID getName = threadClass != nullptr
                            ? env->GetMethodID(threadClass, "getName", "()Ljava/lang/String;")
                            : nullptr;
    jstring name = getName != nullptr ? (jstring)env->CallObjectMethod(thread, getName) : nullptr;
    const char *chars =
        name != nullptr && !env->ExceptionCheck() ? env->GetStringUTFChars(name, nullptr) : nullptr;
    if (chars != nullptr) {
        size_t length = strlen(chars);
        copy = (char *)UT_MALLOC(length + 1);
        memcpy(copy, chars, length + 1);
        env->ReleaseStringUTFChars(name, chars);
    }
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
    if (name != nullptr)
        env->DeleteLocalRef(name);
    if (threadClass != nullptr)
        env->DeleteLocalRef(threadClass);
    return copy;
}

void JNICALL threadStart(jvmtiEnv *jvmti, JNIEnv *env, jthread thread)
{
    AG_TLS *tls = tlsOf(env);
    AG_HashedThread *record = tls->thread;
    tls->started = 1;
    record->data.started = 1;
    char *name = threadName(env, thread);
    record->data.name = name;
    record->data.objectId = 0;
    record->data.env = env;
    // The deadlock graph names threads by this tag.
    jvmti->SetTag(thread, (jlong)(intptr_t)env);

    AG_Event event;
    memset(&event, 0, sizeof event);
    event.type = AG_EVENT_THREAD_START;
    event.u.thread = &record->data;
    send(tls, &event);
}

void JNICALL threadEnd(jvmtiEnv *, JNIEnv *env, jthread)
{
    // The end of a thread without a record sends nothing; looking its record
    // up through the stores first would make one.
    AG_HashedThread *record = nullptr;
    {
        AgentLockHold hold(AG_LOCK_AGENT);
        record = AG_GetHashedThread((vmid_)env);
    }
    if (record == nullptr) {
        agentForgetThread((vmid_)env);
        return;
    }
    AG_TLS *tls = tlsOf(env);
    {
        AgentLockHold hold(AG_LOCK_AGENT);
        AG_RemoveHashedThread((vmid_)env);
    }
    AG_Event event;
    memset(&event, 0, sizeof event);
    event.type = AG_EVENT_THREAD_END;
    event.u.thread = &record->data;
    send(tls, &event);
    agentForgetThread((vmid_)env);
    // The name is the record's own copy (threadStart).
    agentThreadEnded(record, true);
}

void *JNICALL jvmAllocate(int64_t size)
{
    unsigned char *memory = nullptr;
    if (agent.jvmti == nullptr || size < 0 ||
        agent.jvmti->Allocate((jlong)size, &memory) != JVMTI_ERROR_NONE)
        return nullptr;
    return memory;
}

void JNICALL classFileLoadHook(jvmtiEnv *, JNIEnv *env, jclass, jobject, const char *, jobject,
                               jint length, const unsigned char *data, jint *newLength,
                               unsigned char **newData)
{
    if ((agent.instrumentation & AG_INSTRUMENT_NATIVES) == 0 ||
        !AG_HasListener(AG_EVENT_CLASS_LOAD_HOOK) || length <= 0 || data == nullptr)
        return;
    unsigned char *copy = (unsigned char *)UT_MALLOC((size_t)length);
    memcpy(copy, data, (size_t)length);
    AG_ClassBytes bytes = {copy, length, copy, length, jvmAllocate};
    AG_Event event;
    memset(&event, 0, sizeof event);
    event.type = AG_EVENT_CLASS_LOAD_HOOK;
    event.u.classBytes = &bytes;
    // Classes load before VMStart too, on threads without an environment yet.
    AG_TLS *tls = env != nullptr ? tlsOf(env) : nullptr;
    if (tls != nullptr)
        send(tls, &event);
    if (bytes.newBytes != copy && bytes.newBytes != nullptr) {
        *newData = bytes.newBytes;
        *newLength = bytes.newLength;
    }
    UT_FREE(copy);
}

void JNICALL classLoad(jvmtiEnv *jvmti, JNIEnv *, jthread, jclass klass)
{
    jlong tag = 0;
    if (jvmti->GetTag(klass, &tag) != JVMTI_ERROR_NONE || tag != 0)
        return;
    if (jvmti->SetTag(klass, AG_CLASS_TAG) != JVMTI_ERROR_NONE)
        return;
    AgentLockHold hold(AG_LOCK_AGENT);
    agentClassCountAdd();
}

// Runs inside the collector's safepoint: no lock of the agent may be taken.
void JNICALL objectFree(jvmtiEnv *, jlong tag)
{
    if (tag == AG_CLASS_TAG)
        agentClassCountRemove();
}

AG_ObjectAlloc emptyAllocation;

void JNICALL vmObjectAlloc(jvmtiEnv *, JNIEnv *env, jthread, jobject, jclass, jlong)
{
    if (env == nullptr)
        return;
    AG_Event event;
    memset(&event, 0, sizeof event);
    event.type = AG_EVENT_OBJECT_ALLOC;
    event.u.alloc = &emptyAllocation;
    send(tlsOf(env), &event);
}

void JNICALL gcStart(jvmtiEnv *)
{
    gcStartTime = nowNanos();
}

void JNICALL gcFinish(jvmtiEnv *jvmti)
{
    if (gcDataLock == nullptr || jvmti->RawMonitorEnter(gcDataLock) != JVMTI_ERROR_NONE)
        return;
    agentGcRecordFinish(&gcFigures, gcStartTime, nowNanos());
    jvmti->RawMonitorNotify(gcDataLock);
    jvmti->RawMonitorExit(gcDataLock);
}

// Several collections between two wake-ups are reported once, with the latest
// start time and the running total.
void gcDataThread(void *)
{
    jvmtiEnv *jvmti = agent.jvmti;
    for (;;) {
        if (jvmti->RawMonitorEnter(gcDataLock) != JVMTI_ERROR_NONE)
            return;
        while (gcFigures.unreported == 0 && !vmDead) {
            jvmtiError error = jvmti->RawMonitorWait(gcDataLock, 0);
            // An interrupt of this thread (Thread.interrupt() from Java) ends
            // only the wait, not the reporting.
            if (error != JVMTI_ERROR_NONE && error != JVMTI_ERROR_INTERRUPT) {
                jvmti->RawMonitorExit(gcDataLock);
                return;
            }
        }
        if (vmDead) {
            jvmti->RawMonitorExit(gcDataLock);
            return;
        }
        AG_Event event;
        memset(&event, 0, sizeof event);
        event.type = AG_EVENT_GC_DATA;
        event.u.gcData.start = gcFigures.start;
        event.u.gcData.total = gcFigures.total;
        gcFigures.unreported = 0;
        jvmti->RawMonitorExit(gcDataLock);
        JNIEnv *env = agentCurrentEnv();
        if (env != nullptr)
            send(tlsOf(env), &event);
    }
}

} // namespace

void agentClassCountAdd()
{
    __atomic_fetch_add(&agent.loadedClassCount, 1, __ATOMIC_SEQ_CST);
}

void agentClassCountRemove()
{
    int count = __atomic_load_n(&agent.loadedClassCount, __ATOMIC_SEQ_CST);
    while (count > 0 && !__atomic_compare_exchange_n(&agent.loadedClassCount, &count, count - 1,
                                                     false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    }
}

void agentGcRecordFinish(AgentGcFigures *figures, int64_t start, int64_t now)
{
    if (start > now)
        start = now;
    figures->start = start;
    figures->total += now - start;
    figures->finish = now;
    figures->unreported++;
}

int agentJvmtiWantedEvents(jvmtiEvent *events, int max)
{
    int n = 0;
    for (const EventRow &row : eventTable)
        if (wanted(row) && n < max)
            events[n++] = row.event;
    return n;
}

bool agentEnableJvmtiSource()
{
    jvmtiEnv *jvmti = agent.jvmti;
    jvmtiEventCallbacks callbacks;
    memset(&callbacks, 0, sizeof callbacks);
    callbacks.VMInit = vmInit;
    callbacks.VMDeath = vmDeath;
    callbacks.ThreadStart = threadStart;
    callbacks.ThreadEnd = threadEnd;
    callbacks.ClassFileLoadHook = classFileLoadHook;
    callbacks.ClassLoad = classLoad;
    callbacks.VMStart = vmStart;
    callbacks.GarbageCollectionStart = gcStart;
    callbacks.GarbageCollectionFinish = gcFinish;
    callbacks.ObjectFree = objectFree;
    callbacks.VMObjectAlloc = vmObjectAlloc;
    // With the jvmti log category on, the trace layer's callbacks stand in front.
    static AgentLock traceParseLock(AG_LOCK_AGENT);
    const jvmtiEventCallbacks *installed =
        setUpJvmtiTrace(agent.log, &traceParseLock, agent.vm, jvmti, &callbacks);
    jvmtiError error = jvmti->SetEventCallbacks(installed, (jint)sizeof callbacks);
    if (error != JVMTI_ERROR_NONE) {
        agentLog("error", 1, "error: SetEventCallbacks(): %d\n", (int)error);
        return false;
    }
    // Every capability first (the wanted rows', then the deadlock graph's),
    // then the events, so that a start-up that fails leaves no event enabled:
    // the JVM runs on without the analysis.
    jvmtiEvent events[sizeof eventTable / sizeof eventTable[0]];
    int count = 0;
    for (const EventRow &row : eventTable) {
        bool on = wanted(row);
        agentLogLevel(agent.initLevel, 3, "init: JVMTI event %ld enabled: %c\n", (long)row.event,
                      on ? 'Y' : 'N');
        if (!on)
            continue;
        error = addCapabilities(jvmti, row.step);
        if (error != JVMTI_ERROR_NONE) {
            agentLog("error", 1, "error: capabilities of JVMTI event %ld: %d\n", (long)row.event,
                     (int)error);
            return false;
        }
        events[count++] = row.event;
    }
    // The deadlock graph's capabilities.
    jvmtiCapabilities caps;
    memset(&caps, 0, sizeof caps);
    if (jvmti->GetCapabilities(&caps) == JVMTI_ERROR_NONE) {
        caps.can_get_owned_monitor_info = 1;
        caps.can_get_current_contended_monitor = 1;
        error = jvmti->AddCapabilities(&caps);
        if (error != JVMTI_ERROR_NONE) {
            agentLog("error", 1, "error: capabilities of the deadlock graph: %d\n", (int)error);
            return false;
        }
    }
    return agentEnableEventList(jvmti, events, count);
}
