// The agent's own raw-monitor operations: bound at start-up to the JVM interface
// in use and called directly, so the lock behind the log never goes through the
// service table or a trace layer.

#include "agent.h"

static AgentMonitorOps boundOps;

void agentBindMonitorOps(const AgentMonitorOps *ops)
{
    boundOps = *ops;
}

void *agentRawMonitorCreate(const char *name)
{
    return boundOps.create != nullptr ? boundOps.create(name) : nullptr;
}

void agentRawMonitorDestroy(void *monitor)
{
    if (monitor == nullptr) {
        UT_Error(ag_messages, ag_destroy_null_monitor);
        return;
    }
    boundOps.destroy(monitor);
}

void agentRawMonitorEnter(void *monitor)
{
    if (monitor == nullptr) {
        UT_Error(ag_messages, ag_enter_null_monitor);
        return;
    }
    boundOps.enter(monitor);
}

void agentRawMonitorExit(void *monitor)
{
    if (monitor == nullptr) {
        UT_Error(ag_messages, ag_exit_null_monitor);
        return;
    }
    boundOps.exit(monitor);
}

void agentRawMonitorNotifyAll(void *monitor)
{
    if (monitor == nullptr) {
        UT_Error(ag_messages, ag_notify_null_monitor);
        return;
    }
    boundOps.notifyAll(monitor);
}

bool agentRawMonitorWait(void *monitor, int64_t millis)
{
    if (monitor == nullptr) {
        UT_Error(ag_messages, ag_wait_null_monitor);
        return false;
    }
    return boundOps.wait(monitor, millis);
}

namespace {

// Per thread: whether an AgentInterruptsDeferred scope is active, and whether
// an interrupt was swallowed inside it. Only the owning thread touches them.
thread_local bool deferring = false;
thread_local bool swallowed = false;

void restoreInterrupt()
{
    if (boundOps.restoreInterrupt != nullptr)
        boundOps.restoreInterrupt();
}

} // namespace

void agentInterruptSwallowed()
{
    if (deferring)
        swallowed = true;
    else
        restoreInterrupt();
}

AgentInterruptsDeferred::AgentInterruptsDeferred() : outer(deferring)
{
    deferring = true;
}

AgentInterruptsDeferred::~AgentInterruptsDeferred()
{
    deferring = outer;
    if (!outer && swallowed) {
        swallowed = false;
        restoreInterrupt();
    }
}
