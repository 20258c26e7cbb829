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

void waitMonitor(void *monitor, int64_t millis)
{
    agent.jvmti->RawMonitorWait((jrawMonitorID)monitor, (jlong)millis);
}

const AgentMonitorOps jvmtiOps = {create, destroy, enter, exitMonitor, notifyAll, waitMonitor};

} // namespace

void agentBindJvmtiMonitors()
{
    agentBindMonitorOps(&jvmtiOps);
}
