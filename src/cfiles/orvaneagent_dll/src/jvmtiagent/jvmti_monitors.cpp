// The agent's raw-monitor operations on JVMTI raw monitors.

#include "agent.h"

namespace {

void *create(const char *name)
{
    jrawMonitorID monitor = nullptr;
    if (agent.jvmti->CreateRawMonitor(name, &monitor) != JVMTI_ERROR_NONE)
        return nullptr;
    return monitor;
}

void destroy(void *monitor)
{
    agent.jvmti->DestroyRawMonitor((jrawMonitorID)monitor);
}

void enter(void *monitor)
{
    agent.jvmti->RawMonitorEnter((jrawMonitorID)monitor);
}

void exitMonitor(void *monitor)
{
    agent.jvmti->RawMonitorExit((jrawMonitorID)monitor);
}

void notifyAll(void *monitor)
{
    agent.jvmti->RawMonitorNotifyAll((jrawMonitorID)monitor);
}

bool waitMonitor(void *monitor, int64_t millis)
{
    return agent.jvmti->RawMonitorWait((jrawMonitorID)monitor, (jlong)millis) ==
           JVMTI_ERROR_INTERRUPT;
}

// Interrupts the calling thread (capability can_signal_thread, added at start-up).
void restoreInterrupt()
{
    jthread thread = nullptr;
    if (agent.jvmti->GetCurrentThread(&thread) != JVMTI_ERROR_NONE || thread == nullptr)
        return;
    jvmtiError error = agent.jvmti->InterruptThread(thread);
    if (error != JVMTI_ERROR_NONE)
        agentLog("error", 1, "error: InterruptThread(): %d\n", (int)error);
    JNIEnv *env = agentCurrentEnv();
    if (env != nullptr)
        env->DeleteLocalRef(thread);
}

const AgentMonitorOps jvmtiOps = {create,    destroy,     enter,           exitMonitor,
                                  notifyAll, waitMonitor, restoreInterrupt};

} // namespace

void agentBindJvmtiMonitors()
{
    agentBindMonitorOps(&jvmtiOps);
}
