// JNI natives of the test class AgentProbe: they drive the agent the way its
// event sources and the controller do (dispatch, suspension) and call the
// service table's slots.

#include <jni.h>
#include <malloc.h>
#include <string.h>

#include <atomic>
#include <string>

#include "ov_api.h"
#include "ov_hash.h"

namespace {

// Each native reaches the agent either through the service table fetched here or through the
// exported AG_ functions, with the caller's JNIEnv pointer cast to a vmid_ as the thread key. Most
// natives pass one result straight back to Java; the system-thread and monitor probes instead keep
// state in file-level variables, because their work spans several calls and threads. A Java test
// has to call these in order: createSystemThread before polling systemThreadName, and a waiting
// native before monitorNotify, since the waiters create the shared monitor.
OVAPI_Interface *table()
{
    return AG_GetOVAPIInterface();
}

vmid_ key(JNIEnv *env)
{
    return (vmid_)env;
}

std::atomic<bool> systemThreadRan{false};
std::string systemThreadName;

// Runs on the thread the service table creates. It looks up its own Java name through JNI, which
// shows that the thread is attached and which name it was given; the lookup is skipped without an
// environment or with a non-null argument.
void systemThread(void *arg)
{
    JNIEnv *env = table()->GetCurrentThread();
    if (env != nullptr && arg == nullptr) {
        jclass threadClass = env->FindClass("java/lang/Thread");
        jmethodID current =
            env->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;");
        jmethodID getName = env->GetMethodID(threadClass, "getName", "()Ljava/lang/String;");
        jstring name = (jstring)env->CallObjectMethod(
            env->CallStaticObjectMethod(threadClass, current), getName);
        const char *text = env->GetStringUTFChars(name, nullptr);
        systemThreadName = text;
        env->ReleaseStringUTFChars(name, text);
    }
    // Set last: the atomic store publishes the finished string, so a reader that sees true can
    // read systemThreadName without a lock.
    systemThreadRan = true;
}

OVAPI_Monitor *probeMonitor = nullptr;
// Both flags are only ever set, never cleared, so after one monitorNotify a later monitorWait
// returns without waiting. The plain bool is accessed only with the monitor held, while waiting is
// atomic because monitorWaiting reads it without entering.
std::atomic<bool> waiting{false};
bool notified = false;

} // namespace

// Builds the exported name by which the JVM links a native of AgentProbe, so no registration is
// needed. An underscore in a method name would need JNI's _1 escape.
#define PROBE(ret, name) extern "C" JNIEXPORT ret JNICALL Java_AgentProbe_##name

PROBE(jint, dispatch)(JNIEnv *env, jclass, jint type, jint payload)
{
    AG_Event event;
    memset(&event, 0, sizeof event);
    event.type = type;
    event.u.trigger = payload;
    return AG_DispatchEvent(key(env), &event);
}

PROBE(void, empty)(JNIEnv *, jclass) {}

PROBE(void, suspend)(JNIEnv *env, jclass)
{
    AG_Suspend(key(env));
}
PROBE(void, resume)(JNIEnv *, jclass)
{
    AG_Resume();
}
PROBE(void, prevent)(JNIEnv *env, jclass)
{
    AG_PreventThreadSuspend(key(env));
}
PROBE(void, allow)(JNIEnv *env, jclass)
{
    AG_AllowThreadSuspend(key(env));
}
// The bytes the process's allocator has handed out and not taken back.
PROBE(jlong, mallocInUse)(JNIEnv *, jclass)
{
    // mallinfo2 counts in size_t, so heaps above 2 GB don't wrap as they would with the int fields
    // of mallinfo.
    return (jlong)mallinfo2().uordblks;
}

PROBE(jint, depth)(JNIEnv *env, jclass)
{
    return AG_GetTLS(key(env))->depth;
}

PROBE(jlong, freeMemory)(JNIEnv *env, jclass)
{
    return table()->GetFreeMemory(env);
}
PROBE(jlong, totalMemory)(JNIEnv *env, jclass)
{
    return table()->GetTotalMemory(env);
}
PROBE(jint, runGC)(JNIEnv *, jclass)
{
    return table()->RunGC();
}
PROBE(jint, version)(JNIEnv *, jclass)
{
    return table()->version;
}

// Bit i set when slot i (1..21) is NULL.
PROBE(jint, nullSlots)(JNIEnv *, jclass)
{
    // Treats the table as an array of pointers starting at GetFreeMemory, so slots[0] is slot 1
    // and bit 0 stays clear. If only slots[4] were null, the mask would be 1 << 5 = 32.
    void **slots = (void **)((char *)table() + offsetof(OVAPI_Interface, GetFreeMemory));
    jint mask = 0;
    for (int i = 0; i < 21; i++)
        if (slots[i] == nullptr)
            mask |= 1 << (i + 1);
    return mask;
}

PROBE(jstring, hylaClass)(JNIEnv *env, jclass)
{
    return env->NewStringUTF(table()->GetHYLAClass());
}

PROBE(jboolean, createSystemThread)(JNIEnv *env, jclass, jstring name, jint priority)
{
    const char *text = env->GetStringUTFChars(name, nullptr);
    int result = table()->CreateSystemThread(text, priority, systemThread);
    env->ReleaseStringUTFChars(name, text);
    // Only a result of exactly 1 becomes true. It doesn't show that the thread has run;
    // systemThreadName stays null until then.
    return result == 1;
}

PROBE(jstring, systemThreadName)(JNIEnv *env, jclass)
{
    return systemThreadRan ? env->NewStringUTF(systemThreadName.c_str()) : nullptr;
}

PROBE(jlong, cpuTime)(JNIEnv *env, jclass)
{
    OVAPI_Thread *thread = &AG_GetTLS(key(env))->thread->data;
    return table()->GetCurrentThreadCpuTime != nullptr ? table()->GetCurrentThreadCpuTime(thread)
                                                       : -1;
}

PROBE(jlong, storedCpuTime)(JNIEnv *env, jclass)
{
    OVAPI_Thread *thread = &AG_GetTLS(key(env))->thread->data;
    // Uses a different slot from cpuTime, with the same -1 when the slot is empty.
    return table()->GetThreadCpuTime != nullptr ? table()->GetThreadCpuTime(thread) : -1;
}

// Waits on a service-table monitor with 0 ms (until notified).
PROBE(void, monitorWait)(JNIEnv *, jclass)
{
    if (probeMonitor == nullptr)
        probeMonitor = table()->RawMonitorCreate("probe monitor");
    table()->RawMonitorEnter(probeMonitor);
    table()->RawMonitorEnter(probeMonitor); // entered twice: a wait releases both
    // Set while the monitor is held, so a thread that sees it and calls monitorNotify can't enter
    // until the wait has released both entries; the notification can't slip in before the wait.
    waiting = true;
    while (!notified)
        table()->RawMonitorWait(probeMonitor, 0);
    table()->RawMonitorExit(probeMonitor);
    table()->RawMonitorExit(probeMonitor);
}

// One wait of 0 ms on the probe monitor.
PROBE(void, monitorWaitOnce)(JNIEnv *, jclass)
{
    if (probeMonitor == nullptr)
        probeMonitor = table()->RawMonitorCreate("probe monitor");
    table()->RawMonitorEnter(probeMonitor);
    waiting = true;
    // There is no loop and no look at notified, so any wake-up ends this wait, and an earlier
    // monitorNotify doesn't skip it.
    table()->RawMonitorWait(probeMonitor, 0);
    table()->RawMonitorExit(probeMonitor);
}

PROBE(jboolean, monitorWaiting)(JNIEnv *, jclass)
{
    return waiting.load();
}

PROBE(void, monitorNotify)(JNIEnv *, jclass)
{
    table()->RawMonitorEnter(probeMonitor);
    notified = true;
    table()->RawMonitorNotifyAll(probeMonitor);
    table()->RawMonitorExit(probeMonitor);
}

PROBE(void, nullMonitor)(JNIEnv *, jclass)
{
    table()->RawMonitorEnter(nullptr);
    table()->RawMonitorExit(nullptr);
    table()->RawMonitorWait(nullptr, 0);
}

PROBE(jint, lockTwice)(JNIEnv *, jclass)
{
    int first = AG_Lock(__FILE__, __LINE__, AG_LOCK_AGENT);
    int second = AG_Lock(__FILE__, __LINE__, AG_LOCK_AGENT);
    int locked = AG_Locked(AG_LOCK_AGENT);
    AG_UnLock(__FILE__, __LINE__, AG_LOCK_AGENT);
    AG_UnLock(__FILE__, __LINE__, AG_LOCK_AGENT);
    // Packs three results into decimal digits, read before the unlocks took effect: 1, 2 and 2
    // would give 122.
    return first * 100 + second * 10 + locked;
}

PROBE(jstring, socketValue)(JNIEnv *env, jclass)
{
    const char *value = AG_GetSocketValue();
    return value != nullptr ? env->NewStringUTF(value) : nullptr;
}

PROBE(jint, cmPort)(JNIEnv *, jclass)
{
    return AG_GetCMPort();
}
PROBE(jint, function)(JNIEnv *, jclass)
{
    return AG_GetOrvaneFunction();
}
PROBE(jint, useObjAllocBCI)(JNIEnv *, jclass)
{
    return AG_UseObjAllocBCI();
}
PROBE(jstring, snapshotDir)(JNIEnv *env, jclass)
{
    return env->NewStringUTF(AG_GetSnapshotDir());
}
PROBE(jstring, outputFile)(JNIEnv *env, jclass)
{
    return env->NewStringUTF(AG_GetOutputFile());
}
