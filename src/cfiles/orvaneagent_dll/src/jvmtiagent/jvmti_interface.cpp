// The JVMTI service table: garbage collection, system threads and the JVM's
// current-thread CPU timer; the JVMPI-only slots stay NULL.

#include <string.h>

#include "agent.h"
#include "deadlock_graph.h"
#include "ut_memory.h"

namespace {

// Forces agent.gcsPerRequest collections one after another and returns that number: with 2, the
// JVM is asked twice and the result is 2; with 0, nothing is forced.
int runGC()
{
    int count = agent.gcsPerRequest;
    for (int i = 0; i < count; i++)
        agent.jvmti->ForceGarbageCollection();
    return count;
}

// Carries the function pointer to the new thread through the single void * that RunAgentThread
// passes on. It lives on the heap because createSystemThread may return before the thread reads
// it.
struct StartRecord {
    void (*function)(void *);
};

void JNICALL startSystemThread(jvmtiEnv *, JNIEnv *, void *arg)
{
    StartRecord *start = (StartRecord *)arg;
    // The pointer is copied out and the record freed before the call, since the function may run
    // as long as the JVM does, as the GC data thread's loop can.
    void (*function)(void *) = start->function;
    UT_FREE(start);
    function(nullptr);
}

// Shared exit for a failed JNI step. It reports and clears a pending exception, so none stays
// behind in the caller's thread, and returns the 0 that createSystemThread passes on as its
// failure result.
int failStep(JNIEnv *env, int message)
{
    if (env->ExceptionCheck()) {
        UT_Error(ag_messages, message);
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
    return 0;
}

// Builds a java.lang.Thread through JNI and lets JVMTI run the function on it. Returns 1 once the
// thread is started and 0 on failure; vmInit stops its set-up on 0.
int createSystemThread(const char *name, int priority, void (*function)(void *))
{
    JNIEnv *env = agentCurrentEnv();
    if (env == nullptr || function == nullptr)
        return 0;
    jclass threadClass = env->FindClass("java/lang/Thread");
    if (threadClass == nullptr)
        return failStep(env, ag_create_thread_class);
    jmethodID init = env->GetMethodID(threadClass, "<init>", "(Ljava/lang/String;)V");
    if (init == nullptr)
        return failStep(env, ag_create_thread_init);
    jstring threadName = env->NewStringUTF(name != nullptr ? name : "");
    if (threadName == nullptr)
        return failStep(env, ag_create_thread_name_exception);
    jthread thread = env->NewObject(threadClass, init, threadName);
    if (thread == nullptr)
        return failStep(env, ag_create_thread_obj_exception);
    StartRecord *start = (StartRecord *)UT_MALLOC(sizeof(StartRecord));
    start->function = function;
    jvmtiError error = agent.jvmti->RunAgentThread(thread, startSystemThread, start, priority);
    env->DeleteLocalRef(thread);
    env->DeleteLocalRef(threadName);
    env->DeleteLocalRef(threadClass);
    if (error != JVMTI_ERROR_NONE) {
        // No thread took the record over, so it is freed here; after a success startSystemThread
        // frees it.
        UT_FREE(start);
        agentLog("error", 1, "error: RunAgentThread(): %d\n", (int)error);
        return 0;
    }
    return 1;
}

int64_t jvmtiThreadTime()
{
    jlong time = 0;
    agent.jvmti->GetCurrentThreadCpuTime(&time);
    return time;
}

} // namespace

void agentFillJvmtiInterface()
{
    // Goes first so that the assignments below have the last word on their slots.
    agentFillCommonInterface(agent.locksLevel != 0);
    agentInterface.EnableGC = nullptr;
    agentInterface.DisableGC = nullptr;
    agentInterface.RunGC = runGC;
    agentInterface.CreateSystemThread = createSystemThread;
    agentInterface.SuspendThread = nullptr;
    agentInterface.ResumeThread = nullptr;
    agentInterface.ProfilerExit = nullptr;
    // Event requests (the monitor dump) are answered by the deadlock graph.
    agentInterface.RequestEvent = agentJvmtiRequestEvent;

    // A raw-monitor wait that an interrupt cut short sets the thread's
    // interrupt status again through InterruptThread.
    jvmtiCapabilities signal;
    memset(&signal, 0, sizeof signal);
    signal.can_signal_thread = 1;
    if (agent.jvmti->AddCapabilities(&signal) != JVMTI_ERROR_NONE)
        agentLog("error", 1, "error: can_signal_thread not available\n");

    // The native timer needs no JVMTI capability, so the probing below is skipped.
    if (agent.builtinCpuTiming) {
        agentUseNativeCpuTimer();
        return;
    }
    jvmtiCapabilities potential;
    memset(&potential, 0, sizeof potential);
    if (agent.jvmti->GetPotentialCapabilities(&potential) == JVMTI_ERROR_NONE &&
        potential.can_get_current_thread_cpu_time) {
        jvmtiCapabilities wanted;
        memset(&wanted, 0, sizeof wanted);
        wanted.can_get_current_thread_cpu_time = 1;
        // GetPotentialCapabilities only tells what could be had; the timer function may be called
        // only once the capability has been added.
        if (agent.jvmti->AddCapabilities(&wanted) == JVMTI_ERROR_NONE) {
            agentSetCpuTimer(jvmtiThreadTime, true);
            agentLogLevel(agent.initLevel, 3, "init: Using JVM current thread CPU timer\n");
            return;
        }
    }
    // Reached when the query fails, the capability is not on offer or adding it fails; start-up
    // goes on without a JVM timer.
    agentSetCpuTimer(nullptr, false);
    agentLogLevel(agent.initLevel, 3, "init: JVM CPU timer not available\n");
}
