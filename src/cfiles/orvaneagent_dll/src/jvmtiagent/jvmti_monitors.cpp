// The agent's raw-monitor operations on JVMTI raw monitors. They call the
// JVM's own function table, kept when they are bound, so the monitor behind the
// log's lock never goes through the JVMTI trace layer's copy.

#include "agent.h"

namespace {

const jvmtiInterface_1 *jvm = nullptr;

void *create(const char *name)
{
    jrawMonitorID monitor = nullptr;
    if (jvm->CreateRawMonitor(agent.jvmti, name, &monitor) != JVMTI_ERROR_NONE)
        return nullptr;
    return monitor;
}

void destroy(void *monitor)
{
    jvm->DestroyRawMonitor(agent.jvmti, (jrawMonitorID)monitor);
}

void enter(void *monitor)
{
    jvm->RawMonitorEnter(agent.jvmti, (jrawMonitorID)monitor);
}

void exitMonitor(void *monitor)
{
    jvm->RawMonitorExit(agent.jvmti, (jrawMonitorID)monitor);
}

void notifyAll(void *monitor)
{
    jvm->RawMonitorNotifyAll(agent.jvmti, (jrawMonitorID)monitor);
}

bool waitMonitor(void *monitor, int64_t millis)
{
    return jvm->RawMonitorWait(agent.jvmti, (jrawMonitorID)monitor, (jlong)millis) ==
           JVMTI_ERROR_INTERRUPT;
}

// Interrupts the calling thread (capability can_signal_thread, added at start-up).
void restoreInterrupt()
{
    jthread thread = nullptr;
    if (jvm->GetCurrentThread(agent.jvmti, &thread) != JVMTI_ERROR_NONE || thread == nullptr)
        return;
    jvmtiError error = jvm->InterruptThread(agent.jvmti, thread);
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
    jvm = agent.jvmti->functions;
    agentBindMonitorOps(&jvmtiOps);
}
