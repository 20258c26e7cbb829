// The JVMPI side of the agent's entry: raw monitors on the JVMPI ones, and the
// service table's JVM slots (collection window, system threads, suspension,
// exit, requests, the JVM's CPU timer) on the JVMPI interface.

#include "agent.h"
#include "jvmpi_interface.h"
#include "jvmpi_source.h"

namespace {

// The interface the service table calls (the trace layer's copy when it is on)
// and the JVM's own, which the raw monitors keep.
JVMPI_Interface *jvmpi = nullptr;
JVMPI_Interface *monitors = nullptr;

void *create(const char *name)
{
    return monitors->RawMonitorCreate((char *)name);
}

void destroy(void *monitor)
{
    monitors->RawMonitorDestroy((JVMPI_RawMonitor)monitor);
}

void enter(void *monitor)
{
    monitors->RawMonitorEnter((JVMPI_RawMonitor)monitor);
}

void exitMonitor(void *monitor)
{
    monitors->RawMonitorExit((JVMPI_RawMonitor)monitor);
}

void notifyAll(void *monitor)
{
    monitors->RawMonitorNotifyAll((JVMPI_RawMonitor)monitor);
}

// JVMPI's waits do not report interrupts.
bool waitMonitor(void *monitor, int64_t millis)
{
    monitors->RawMonitorWait((JVMPI_RawMonitor)monitor, (jlong)millis);
    return false;
}

const AgentMonitorOps jvmpiOps = {create,    destroy,     enter,  exitMonitor,
                                  notifyAll, waitMonitor, nullptr};

void enableGC()
{
    jvmpi->EnableGC();
}

void disableGC()
{
    jvmpi->DisableGC();
}

int runGC()
{
    int count = agent.gcsPerRequest;
    for (int i = 0; i < count; i++)
        jvmpi->RunGC();
    return count;
}

// The JVM's own result: 0 (JVMPI_SUCCESS) when the thread was started.
int createSystemThread(const char *name, int priority, void (*function)(void *))
{
    if (jvmpi->CreateSystemThread == nullptr || function == nullptr)
        return JVMPI_FAIL;
    return jvmpi->CreateSystemThread((char *)(name != nullptr ? name : ""), priority, function);
}

// GC stays disabled while a thread is suspended through the table, so the
// suspended thread cannot be caught holding what a collection needs.
int suspendThread(OVAPI_Thread *thread)
{
    jvmpi->DisableGC();
    OVAPI_Monitor *monitor = agentSuspendMonitor();
    agentInterface.RawMonitorEnter(monitor);
    jvmpi->SuspendThread(thread->env);
    agentInterface.RawMonitorExit(monitor);
    return 1;
}

int resumeThread(OVAPI_Thread *thread)
{
    jvmpi->ResumeThread(thread->env);
    jvmpi->EnableGC();
    return 1;
}

void profilerExit(int code)
{
    jvmpi->ProfilerExit(code);
}

int requestEvent(int event, void *data)
{
    switch (event) {
    case AG_EVENT_CLASS_LOAD:
        if (data == nullptr) {
            UT_Error(ag_messages, ag_request_null_class);
            return 0;
        }
        return jvmpi->RequestEvent(JVMPI_EVENT_CLASS_LOAD, data) == JVMPI_SUCCESS;
    case AG_EVENT_MONITOR_DUMP:
        return jvmpi->RequestEvent(JVMPI_EVENT_MONITOR_DUMP, nullptr) == JVMPI_SUCCESS;
    case AG_EVENT_OBJECT_ALLOC:
        if (data == nullptr) {
            UT_Error(ag_messages, ag_request_null_obj);
            return 0;
        }
        return jvmpi->RequestEvent(JVMPI_EVENT_OBJECT_ALLOC, data) == JVMPI_SUCCESS;
    case AG_EVENT_THREAD_START: {
        if (data == nullptr) {
            UT_Error(ag_messages, ag_request_null_thread);
            return 0;
        }
        jobjectID thread = jvmpi->GetThreadObject((JNIEnv *)data);
        if (thread == nullptr)
            return 0;
        return jvmpi->RequestEvent(JVMPI_EVENT_THREAD_START, thread) == JVMPI_SUCCESS;
    }
    default: UT_Error(ag_messages, ag_request_bad_event); return 0;
    }
}

int64_t jvmpiThreadTime()
{
    return jvmpi->GetCurrentThreadCpuTime();
}

} // namespace

void agentBindJvmpiMonitors(JVMPI_Interface *interface)
{
    monitors = interface;
    agentBindMonitorOps(&jvmpiOps);
}

void agentFillJvmpiInterface(JVMPI_Interface *interface)
{
    jvmpi = interface;
    agentFillCommonInterface(agent.locksLevel != 0);
    agentInterface.EnableGC = enableGC;
    agentInterface.DisableGC = disableGC;
    agentInterface.RunGC = runGC;
    agentInterface.CreateSystemThread = createSystemThread;
    agentInterface.SuspendThread = suspendThread;
    agentInterface.ResumeThread = resumeThread;
    agentInterface.ProfilerExit = profilerExit;
    agentInterface.RequestEvent = requestEvent;
    if (agent.builtinCpuTiming) {
        agentUseNativeCpuTimer();
        return;
    }
    if (jvmpi->GetCurrentThreadCpuTime != nullptr) {
        agentSetCpuTimer(jvmpiThreadTime, true);
        agentLogLevel(agent.initLevel, 3, "init: Using JVM CPU timer\n");
        return;
    }
    agentSetCpuTimer(nullptr, false);
}
