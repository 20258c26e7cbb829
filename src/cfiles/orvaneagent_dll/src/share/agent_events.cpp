// Agent events: registration of the one client and its events, dispatch, and
// the one global suspension. While a suspension lasts no thread enters the
// client from outside, and the suspending thread waits until every other thread
// has left it.
//
// A dispatch takes no lock while no suspension is pending. A thread announces
// itself by raising the depth of its own record (an atomic add, which is also
// the store-load barrier the protocol needs), then reads the suspension state.
// A suspender raises the state first, then walks every record under the
// suspend monitor and waits until no other thread is inside a dispatch. Both
// sides are sequentially consistent, so at least one sees the other: the
// dispatching thread backs out and enters through the monitor, or the
// suspender waits for it; a thread that leaves while a suspender waits
// notifies the monitor.

#include <atomic>

#include "agent.h"

namespace {

// Set at registration, read by every dispatch.
std::atomic<AG_DispatchFn> clientDispatch{nullptr};
std::atomic<int> listeners[AG_EVENT_COUNT];

// The suspension state, read on every dispatch without a lock and written under
// the suspend monitor. PENDING: a suspension is being granted or is held, so a
// thread outside every dispatch enters only through the monitor. DRAINING: a
// suspender waits for the threads inside, so a thread that leaves notifies the
// monitor. Every dispatching thread reads it: a cache line of its own.
enum : int {
    SUSPEND_PENDING = 1,
    SUSPEND_DRAINING = 2
};
struct alignas(64) SuspendState {
    std::atomic<int> bits{0};
};
SuspendState state;

// Guarded by the suspend monitor, with every record's hold and parked levels
// and the unlinking and walking of the list of records. A record's depth is
// changed by atomic steps only: its thread changes it on every dispatch
// without a lock.
OVAPI_Monitor *suspendMonitor = nullptr;
bool suspended = false;
AG_TLS *holder = nullptr;
// Every per-thread record, newest first: pushed without a lock, walked and
// unlinked under the suspend monitor.
std::atomic<AgentThreadRecord *> records{nullptr};

int32_t depthOf(AG_TLS *tls)
{
    return __atomic_load_n(&tls->depth, __ATOMIC_SEQ_CST);
}

int32_t addDepth(AG_TLS *tls, int32_t n)
{
    return __atomic_add_fetch(&tls->depth, n, __ATOMIC_SEQ_CST);
}

// Written under the monitor only; the client may read it at any time.
int32_t holdOf(AG_TLS *tls)
{
    return __atomic_load_n(&tls->hold, __ATOMIC_RELAXED);
}

void addHold(AG_TLS *tls, int32_t n)
{
    __atomic_store_n(&tls->hold, holdOf(tls) + n, __ATOMIC_RELAXED);
}

// Under the monitor: whether a thread other than that of self is inside a
// dispatch. Its levels are its depth less its suspend holds and less what it
// parked while it waits for another suspension to end.
bool othersInside(AgentThreadRecord *self)
{
    for (AgentThreadRecord *r = records.load(std::memory_order_acquire); r != nullptr;
         r = r->next) {
        if (r != self && depthOf(&r->tls) - holdOf(&r->tls) - r->parked > 0)
            return true;
    }
    return false;
}

// Waits until notified (0 ms), or until an interrupt of the thread ends the
// wait; the callers wait again while their condition holds.
void waitOnMonitor()
{
    agentInterface.RawMonitorWait(suspendMonitor, 0);
}

// The enter half when a suspension is pending: the thread has raised its depth
// from 0 and backs out (a suspender may have counted it already and waits for
// it to leave), waits while the suspension holds, and enters under the monitor.
void enterThroughMonitor(AG_TLS *tls)
{
    AgentInterruptsDeferred interrupts; // set again after the monitor is left
    agentInterface.RawMonitorEnter(suspendMonitor);
    addDepth(tls, -1);
    if ((state.bits.load() & SUSPEND_DRAINING) != 0)
        agentInterface.RawMonitorNotifyAll(suspendMonitor);
    while (suspended && depthOf(tls) == 0)
        waitOnMonitor();
    addDepth(tls, 1);
    agentInterface.RawMonitorExit(suspendMonitor);
}

void notifySuspender()
{
    agentInterface.RawMonitorEnter(suspendMonitor);
    agentInterface.RawMonitorNotifyAll(suspendMonitor);
    agentInterface.RawMonitorExit(suspendMonitor);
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
    return clientDispatch.load(std::memory_order_relaxed);
}

void agentRegisterThreadRecord(AgentThreadRecord *record)
{
    AgentThreadRecord *head = records.load(std::memory_order_relaxed);
    do {
        record->next = head;
    } while (!records.compare_exchange_weak(head, record, std::memory_order_release,
                                            std::memory_order_relaxed));
}

void agentUnregisterThreadRecord(AgentThreadRecord *record)
{
    if (suspendMonitor != nullptr)
        agentInterface.RawMonitorEnter(suspendMonitor);
    // The head moves when a record is pushed meanwhile; then a newer record
    // links to this one.
    AgentThreadRecord *head = record;
    if (!records.compare_exchange_strong(head, record->next)) {
        for (AgentThreadRecord *r = head; r != nullptr; r = r->next) {
            if (r->next == record) {
                r->next = record->next;
                break;
            }
        }
    }
    if (suspendMonitor != nullptr)
        agentInterface.RawMonitorExit(suspendMonitor);
}

bool agentNobodyDispatching()
{
    if (suspendMonitor == nullptr)
        return false;
    agentInterface.RawMonitorEnter(suspendMonitor);
    bool quiet = !suspended && !othersInside(nullptr);
    agentInterface.RawMonitorExit(suspendMonitor);
    return quiet;
}

AG_API int AG_RegisterDll(const char *name, AG_DispatchFn dispatch)
{
    AG_DispatchFn registered = clientDispatch.load();
    if (registered != nullptr) {
        agentLog("error", 1, "error: duplicate client register for %s: %p (was %p)\n",
                 name != nullptr ? name : "(null)", (void *)dispatch, (void *)registered);
        UT_Fatal(2, ag_messages, ag_dup_register);
    }
    if (dispatch == nullptr)
        UT_Fatal(2, ag_messages, ag_no_dispatch, name);
    clientDispatch.store(agentTraceDispatch(dispatch));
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
    // The flag is kept as given, so the next call returns it unchanged.
    return listeners[event].exchange(flag);
}

AG_API int AG_HasListener(int event)
{
    event &= ~AG_REQUESTED_EVENT;
    return event >= 0 && event < AG_EVENT_COUNT ? listeners[event].load(std::memory_order_relaxed)
                                                : 0;
}

void agentDispatchEnter(AG_TLS *tls)
{
    if (addDepth(tls, 1) == 1 && state.bits.load() != 0)
        enterThroughMonitor(tls);
}

void agentDispatchLeave(AG_TLS *tls)
{
    addDepth(tls, -1);
    if ((state.bits.load() & SUSPEND_DRAINING) != 0)
        notifySuspender();
}

int agentSendEvent(AG_TLS *tls, AG_Event *event)
{
    AG_DispatchFn dispatch = clientDispatch.load(std::memory_order_relaxed);
    if (listeners[event->type & ~AG_REQUESTED_EVENT].load(std::memory_order_relaxed) == 0 ||
        dispatch == nullptr) {
        agentTraceUnheardEvent(event);
        return 1;
    }
    event->tls = tls;
    if (event->type == AG_EVENT_GC_START || event->type == AG_EVENT_GC_FINISH)
        return dispatch(event);
    agentDispatchEnter(tls);
    int result = dispatch(event);
    agentDispatchLeave(tls);
    return result;
}

AG_API int AG_DispatchEventTLS(AG_TLS *tls, AG_Event *event)
{
    int type = event->type & ~AG_REQUESTED_EVENT;
    if (type < 0 || type >= AG_EVENT_COUNT) {
        agentLog("error", 1, "error: bad event: %d not in range [0,%d)\n", type, AG_EVENT_COUNT);
        return 1;
    }
    return agentSendEvent(tls, event);
}

AG_API int AG_DispatchEvent(vmid_ thread, AG_Event *event)
{
    int type = event->type & ~AG_REQUESTED_EVENT;
    if (type >= 0 && type < AG_EVENT_COUNT &&
        listeners[type].load(std::memory_order_relaxed) == 0) {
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
    AgentThreadRecord *self = agentRecordOf(tls);
    AgentInterruptsDeferred interrupts; // set again after the monitor is left
    agentInterface.RawMonitorEnter(suspendMonitor);
    while (suspended) {
        // This thread's own dispatch levels must not hold up the suspension it
        // waits for.
        self->parked = depthOf(tls) - holdOf(tls);
        agentInterface.RawMonitorNotifyAll(suspendMonitor);
        waitOnMonitor();
        self->parked = 0;
    }
    suspended = true;
    holder = tls;
    state.bits.store(SUSPEND_PENDING | SUSPEND_DRAINING);
    while (othersInside(self))
        waitOnMonitor();
    state.bits.store(SUSPEND_PENDING);
    addDepth(tls, 1);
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
    addDepth(holder, -1);
    suspended = false;
    holder = nullptr;
    state.bits.store(0);
    agentInterface.RawMonitorNotifyAll(suspendMonitor);
    agentInterface.RawMonitorExit(suspendMonitor);
}

AG_API void AG_PreventThreadSuspend(vmid_ thread)
{
    AG_TLS *tls = AG_GetTLS(thread);
    agentInterface.RawMonitorEnter(suspendMonitor);
    addDepth(tls, 1);
    addHold(tls, 1);
    agentInterface.RawMonitorExit(suspendMonitor);
}

AG_API void AG_AllowThreadSuspend(vmid_ thread)
{
    AG_TLS *tls = AG_GetTLS(thread);
    agentInterface.RawMonitorEnter(suspendMonitor);
    addDepth(tls, -1);
    addHold(tls, -1);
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
    clientDispatch.store(nullptr);
    for (std::atomic<int> &flag : listeners)
        flag.store(0);
}
