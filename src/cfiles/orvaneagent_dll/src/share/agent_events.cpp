// Agent events: registration of the one client and its events, dispatch, and
// the one global suspension. While a suspension lasts no thread enters the
// client from outside, and the suspending thread waits until every other thread
// has left it.

#include "agent.h"

namespace {

AG_DispatchFn clientDispatch = nullptr;
int listeners[AG_EVENT_COUNT];

// Guarded by the suspend monitor, with every thread's depth and hold.
OVAPI_Monitor *suspendMonitor = nullptr;
unsigned int busy = 0;
bool suspended = false;
AG_TLS *holder = nullptr;

// Waits until notified (0 ms), or until an interrupt of the thread ends the
// wait; the callers wait again while their condition holds.
void waitOnMonitor()
{
    agentInterface.RawMonitorWait(suspendMonitor, 0);
}

} // namespace

void agentCreateSuspendMonitor()
{
    if (suspendMonitor == nullptr)
        suspendMonitor = agentInterface.RawMonitorCreate("_Orvane Suspend Monitor_");
}

OVAPI_Monitor *agentSuspendMonitor()
{
    return suspendMonitor;
}

AG_DispatchFn agentDispatchFunction()
{
    return clientDispatch;
}

AG_API int AG_RegisterDll(const char *name, AG_DispatchFn dispatch)
{
    if (clientDispatch != nullptr) {
        agentLog("error", 1, "error: duplicate client register for %s: %p (was %p)\n",
                 name != nullptr ? name : "(null)", (void *)dispatch, (void *)clientDispatch);
        UT_Fatal(2, ag_messages, ag_dup_register);
    }
    if (dispatch == nullptr)
        UT_Fatal(2, ag_messages, ag_no_dispatch, name);
    clientDispatch = agentTraceDispatch(dispatch);
    return 0;
}

AG_API int AG_RegisterEvent(void *client, int event, int flag)
{
    if (event < 0 || event >= AG_EVENT_COUNT) {
        agentLog("error", 1, "error: bad event: %d not in range [0,%d)\n", event, AG_EVENT_COUNT);
        UT_Fatal(2, ag_messages, ag_bad_callback, event);
    }
    if (client != nullptr) {
        agentLog("error", 1, "error: bad client for event: %d\n", event);
        // The message names the client argument; only its low bits fit the text.
        UT_Fatal(2, ag_messages, ag_bad_client_id, (int)(intptr_t)client);
    }
    int previous = listeners[event];
    listeners[event] = flag != 0 ? 1 : 0;
    return previous;
}

AG_API int AG_HasListener(int event)
{
    event &= ~AG_REQUESTED_EVENT;
    return event >= 0 && event < AG_EVENT_COUNT ? listeners[event] : 0;
}

void agentDispatchEnter(AG_TLS *tls)
{
    AgentInterruptsDeferred interrupts; // set again after the monitor is left
    agentInterface.RawMonitorEnter(suspendMonitor);
    while (suspended && tls->depth == 0)
        waitOnMonitor();
    busy++;
    tls->depth++;
    agentInterface.RawMonitorExit(suspendMonitor);
}

void agentDispatchLeave(AG_TLS *tls)
{
    agentInterface.RawMonitorEnter(suspendMonitor);
    busy--;
    tls->depth--;
    if (suspended && tls->depth == tls->hold)
        agentInterface.RawMonitorNotifyAll(suspendMonitor);
    agentInterface.RawMonitorExit(suspendMonitor);
}

AG_API int AG_DispatchEventTLS(AG_TLS *tls, AG_Event *event)
{
    int type = event->type & ~AG_REQUESTED_EVENT;
    if (type < 0 || type >= AG_EVENT_COUNT) {
        agentLog("error", 1, "error: bad event: %d not in range [0,%d)\n", type, AG_EVENT_COUNT);
        return 1;
    }
    if (listeners[type] == 0 || clientDispatch == nullptr) {
        agentTraceUnheardEvent(event);
        return 1;
    }
    event->tls = tls;
    if (event->type == AG_EVENT_GC_START || event->type == AG_EVENT_GC_FINISH)
        return clientDispatch(event);
    agentDispatchEnter(tls);
    int result = clientDispatch(event);
    agentDispatchLeave(tls);
    return result;
}

AG_API int AG_DispatchEvent(vmid_ thread, AG_Event *event)
{
    int type = event->type & ~AG_REQUESTED_EVENT;
    if (type >= 0 && type < AG_EVENT_COUNT && listeners[type] == 0) {
        agentTraceUnheardEvent(event);
        return 1;
    }
    return AG_DispatchEventTLS(AG_GetTLS(thread), event);
}

AG_API void AG_Suspend(vmid_ thread)
{
    AG_TLS *tls = AG_GetTLS(thread);
    if (suspendMonitor == nullptr) {
        agentLog("error", 1, "error: suspend before the suspend monitor exists\n");
        return;
    }
    AgentInterruptsDeferred interrupts; // set again after the monitor is left
    agentInterface.RawMonitorEnter(suspendMonitor);
    unsigned int own = (unsigned int)(tls->depth - tls->hold);
    while (suspended) {
        busy -= own;
        agentInterface.RawMonitorNotifyAll(suspendMonitor);
        waitOnMonitor();
        busy += own;
    }
    suspended = true;
    holder = tls;
    while (busy > own)
        waitOnMonitor();
    tls->depth++;
    agentInterface.RawMonitorExit(suspendMonitor);
}

AG_API void AG_Resume(void)
{
    if (suspendMonitor == nullptr)
        return;
    agentInterface.RawMonitorEnter(suspendMonitor);
    if (holder == nullptr) {
        // Nothing is suspended: there is no holder whose depth could be lowered.
        agentInterface.RawMonitorExit(suspendMonitor);
        agentLog("error", 1, "error: AG_Resume() without a suspension\n");
        return;
    }
    holder->depth--;
    suspended = false;
    holder = nullptr;
    agentInterface.RawMonitorNotifyAll(suspendMonitor);
    agentInterface.RawMonitorExit(suspendMonitor);
}

AG_API void AG_PreventThreadSuspend(vmid_ thread)
{
    AG_TLS *tls = AG_GetTLS(thread);
    agentInterface.RawMonitorEnter(suspendMonitor);
    tls->depth++;
    tls->hold++;
    agentInterface.RawMonitorExit(suspendMonitor);
}

AG_API void AG_AllowThreadSuspend(vmid_ thread)
{
    AG_TLS *tls = AG_GetTLS(thread);
    agentInterface.RawMonitorEnter(suspendMonitor);
    tls->depth--;
    tls->hold--;
    agentInterface.RawMonitorExit(suspendMonitor);
}

AG_API int AG_Snapshot(vmid_ thread, const char *name, const char *cause)
{
    AG_Event event = {};
    event.type = AG_EVENT_CTRL_SEND_SNAPSHOT;
    event.u.snapshot.name = name;
    event.u.snapshot.cause = cause;
    AG_DispatchEvent(thread, &event);
    return 1;
}

static int dispatchBreakpoint(vmid_ thread, int type, int flags, int64_t time)
{
    AG_Event event = {};
    event.type = type;
    event.u.breakpoint.flags = flags;
    event.u.breakpoint.time = time;
    return AG_DispatchEvent(thread, &event);
}

AG_API int AG_ProgramStarted(vmid_ thread, int flags, int64_t time)
{
    return dispatchBreakpoint(thread, AG_EVENT_CTRL_BREAKPOINT_START, flags, time);
}

AG_API int AG_ProgramStopped(vmid_ thread, int flags, int64_t time)
{
    return dispatchBreakpoint(thread, AG_EVENT_CTRL_BREAKPOINT_STOP, flags, time);
}

AG_API int AG_ClearData(vmid_ thread, unsigned char flag)
{
    AG_Event event = {};
    event.type = AG_EVENT_CTRL_DATA_RESET_REQUEST;
    event.u.resetFlag = flag;
    return AG_DispatchEvent(thread, &event);
}

// For the tests: forget the client and its events.
void agentResetRegistration()
{
    clientDispatch = nullptr;
    for (int &flag : listeners)
        flag = 0;
}
