// Agent events: registration of the one client and its events, dispatch, and
// the one global suspension. While a suspension lasts no thread enters the
// client from outside, and the suspending thread waits until every other thread
// has left it.
//
// A dispatch takes no lock while no suspension is pending. A thread announces
// itself by raising the depth of its own record, then reads the suspension
// state; a suspender raises the state first, then walks every record under the
// suspend monitor and waits until no other thread is inside a dispatch. Where
// the announcement and the state cross, each side needs a store-load barrier,
// so that at least one sees the other: the dispatching thread backs out and
// enters through the monitor, or the suspender waits for it; a thread that
// leaves while a suspender waits notifies the monitor.
//
// The barrier on the dispatching side is cheap or free:
// - with the process barrier (UT_ProcessBarrier), the owner of a record
//   changes its depth with plain stores and a compiler barrier, and the
//   suspender's process barrier orders both sides. Another thread that must
//   change an owned record's depth (another thread's suspend holds, a dispatch
//   with another thread's record) does so under the monitor after holding off
//   the owner's plain stores the same way (FOREIGN_CHANGE and the record's
//   window);
// - without it, and for records that no thread owns, every change of a depth
//   is an atomic step (which is a full barrier) and the loads are sequentially
//   consistent.

#include <atomic>

#include "agent.h"
#include "ut_barrier.h"

namespace {

// Set at registration, read by every dispatch.
std::atomic<AG_DispatchFn> clientDispatch{nullptr};
std::atomic<int> listeners[AG_EVENT_COUNT];

// The dispatch state, read on every dispatch without a lock and written under
// the suspend monitor. PENDING: a suspension is being granted or is held, so a
// thread outside every dispatch enters only through the monitor. DRAINING: a
// suspender waits for the threads inside, so a thread that leaves notifies the
// monitor. FOREIGN_CHANGE: a thread changes the depth of a record that another
// thread owns, so owners change theirs only through the monitor. barrier: the
// owners' plain stores (set before any dispatch). Every dispatching thread
// reads it: a cache line of its own.
enum : int {
    SUSPEND_PENDING = 1,
    SUSPEND_DRAINING = 2,
    FOREIGN_CHANGE = 4
};
struct alignas(64) DispatchState {
    std::atomic<int> bits{0};
    std::atomic<bool> barrier{false};
};
DispatchState state;

// Guarded by the suspend monitor, with every record's hold and parked levels
// and the unlinking and walking of the list of records.
OVAPI_Monitor *suspendMonitor = nullptr;
bool suspended = false;
AG_TLS *holder = nullptr;
// Every per-thread record, newest first: pushed without a lock, walked and
// unlinked under the suspend monitor.
std::atomic<AgentThreadRecord *> records{nullptr};

// Its address tells the threads apart.
AG_THREAD_STATE char threadToken;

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

bool withBarrier()
{
    return state.barrier.load(std::memory_order_relaxed);
}

// How a dispatch changes a record's depth. OWNER: the calling thread owns the
// record and uses plain stores (with the process barrier only). FOREIGN:
// another thread owns it, so the change goes through the monitor. ATOMIC: an
// atomic step (without the process barrier, or for a record nobody owns).
enum class Writer {
    OWNER,
    FOREIGN,
    ATOMIC
};

Writer writerOf(AgentThreadRecord *r, bool callerOwns)
{
    if (!withBarrier())
        return Writer::ATOMIC;
    if (callerOwns || r->owner == &threadToken)
        return Writer::OWNER;
    return r->owner != nullptr ? Writer::FOREIGN : Writer::ATOMIC;
}

bool ownedByAnother(AgentThreadRecord *r)
{
    return writerOf(r, false) == Writer::FOREIGN;
}

// The owner's change of its depth, with no lock: false (nothing changed) when
// another thread is changing an owned record's depth, so the change must go
// through the monitor. *before is the depth before the change. The window is
// up while the depth is read and written: the other thread, which has raised
// FOREIGN_CHANGE and passed the process barrier, waits for it to come down.
bool changeOwnDepth(AgentThreadRecord *r, int32_t n, int32_t *before)
{
    r->window.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    bool changed = (state.bits.load(std::memory_order_acquire) & FOREIGN_CHANGE) == 0;
    if (changed) {
        *before = __atomic_load_n(&r->tls.depth, __ATOMIC_RELAXED);
        __atomic_store_n(&r->tls.depth, *before + n, __ATOMIC_RELEASE);
    }
    r->window.store(0, std::memory_order_release);
    // The suspender's process barrier orders the store above before the loads
    // of the state that follow.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return changed;
}

// Under the monitor: changes a record's depth. Another thread's owned record
// has its owner's plain stores held off first: every owner sees
// FOREIGN_CHANGE after the process barrier, and one already inside its window
// leaves it within a few instructions.
void changeDepth(AgentThreadRecord *r, int32_t n)
{
    if (!ownedByAnother(r)) {
        addDepth(&r->tls, n);
        return;
    }
    int bits = state.bits.load();
    state.bits.store(bits | FOREIGN_CHANGE);
    UT_ProcessBarrier();
    while (r->window.load(std::memory_order_acquire) != 0)
        __builtin_ia32_pause();
    addDepth(&r->tls, n);
    state.bits.store(bits);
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

// The enter half through the monitor: when a suspension is pending, or when the
// depth may not change without it. A thread that raised its depth from 0 backs
// out first (raised: a suspender may have counted it already and waits for it
// to leave). It waits while the suspension holds and it is inside no dispatch.
// The monitor paths are out of the way of the dispatch without a suspension.
[[gnu::cold]] void enterThroughMonitor(AG_TLS *tls, bool raised)
{
    AgentThreadRecord *r = agentRecordOf(tls);
    AgentInterruptsDeferred interrupts; // set again after the monitor is left
    agentInterface.RawMonitorEnter(suspendMonitor);
    if (raised) {
        changeDepth(r, -1);
        if ((state.bits.load() & SUSPEND_DRAINING) != 0)
            agentInterface.RawMonitorNotifyAll(suspendMonitor);
    }
    while (suspended && depthOf(tls) == 0)
        waitOnMonitor();
    changeDepth(r, 1);
    agentInterface.RawMonitorExit(suspendMonitor);
}

[[gnu::cold]] void leaveThroughMonitor(AG_TLS *tls)
{
    agentInterface.RawMonitorEnter(suspendMonitor);
    changeDepth(agentRecordOf(tls), -1);
    if ((state.bits.load() & SUSPEND_DRAINING) != 0)
        agentInterface.RawMonitorNotifyAll(suspendMonitor);
    agentInterface.RawMonitorExit(suspendMonitor);
}

[[gnu::cold]] void notifySuspender()
{
    agentInterface.RawMonitorEnter(suspendMonitor);
    agentInterface.RawMonitorNotifyAll(suspendMonitor);
    agentInterface.RawMonitorExit(suspendMonitor);
}

} // namespace

const void *agentThreadToken()
{
    return &threadToken;
}

void agentUseProcessBarrier(bool on)
{
    state.barrier.store(on && UT_ProcessBarrierAvailable() != 0);
}

void agentCreateSuspendMonitor()
{
    if (suspendMonitor == nullptr) {
        suspendMonitor = agentInterface.RawMonitorCreate("_Orvane Suspend Monitor_");
        agentUseProcessBarrier(true);
    }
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
    // As for a suspender: a depth that an owner raised with a plain store
    // before the barrier is seen below, and what the owner reads after its
    // raise (the thread table) no longer holds what was taken out before.
    if (withBarrier())
        UT_ProcessBarrier();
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

namespace {

// The owner's halves, inline in the dispatch of its own events.
inline void enterAsOwner(AgentThreadRecord *r)
{
    int32_t before = 0;
    if (!changeOwnDepth(r, 1, &before))
        enterThroughMonitor(&r->tls, false);
    else if (before == 0 && (state.bits.load(std::memory_order_acquire) & SUSPEND_PENDING) != 0)
        enterThroughMonitor(&r->tls, true);
}

inline void leaveAsOwner(AgentThreadRecord *r)
{
    int32_t before = 0;
    if (!changeOwnDepth(r, -1, &before))
        leaveThroughMonitor(&r->tls);
    else if ((state.bits.load(std::memory_order_acquire) & SUSPEND_DRAINING) != 0)
        notifySuspender();
}

void enter(AgentThreadRecord *r, Writer writer)
{
    switch (writer) {
    case Writer::OWNER: enterAsOwner(r); break;
    case Writer::FOREIGN: enterThroughMonitor(&r->tls, false); break;
    case Writer::ATOMIC:
        if (addDepth(&r->tls, 1) == 1 && state.bits.load() != 0)
            enterThroughMonitor(&r->tls, true);
        break;
    }
}

void leave(AgentThreadRecord *r, Writer writer)
{
    switch (writer) {
    case Writer::OWNER: leaveAsOwner(r); break;
    case Writer::FOREIGN: leaveThroughMonitor(&r->tls); break;
    case Writer::ATOMIC:
        addDepth(&r->tls, -1);
        if ((state.bits.load() & SUSPEND_DRAINING) != 0)
            notifySuspender();
        break;
    }
}

} // namespace

void agentDispatchEnter(AG_TLS *tls)
{
    AgentThreadRecord *r = agentRecordOf(tls);
    enter(r, writerOf(r, false));
}

void agentDispatchLeave(AG_TLS *tls)
{
    AgentThreadRecord *r = agentRecordOf(tls);
    leave(r, writerOf(r, false));
}

int agentSendEvent(AG_TLS *tls, AG_Event *event, bool callerOwns)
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
    AgentThreadRecord *r = agentRecordOf(tls);
    Writer writer = writerOf(r, callerOwns);
    int result = 0;
    // A thread's own events, nearly all of them: both halves inline, so that
    // the path saves few registers and makes one call, to the client (each
    // call and saved register of this path measurably slows the instrumented
    // program).
    if (writer == Writer::OWNER) {
        enterAsOwner(r);
        result = dispatch(event);
        leaveAsOwner(r);
        return result;
    }
    enter(r, writer);
    result = dispatch(event);
    leave(r, writer);
    return result;
}

AG_API int AG_DispatchEventTLS(AG_TLS *tls, AG_Event *event)
{
    int type = event->type & ~AG_REQUESTED_EVENT;
    if (type < 0 || type >= AG_EVENT_COUNT) {
        agentLog("error", 1, "error: bad event: %d not in range [0,%d)\n", type, AG_EVENT_COUNT);
        return 1;
    }
    return agentSendEvent(tls, event, false);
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
    // Every owner's depth stored before its barrier point is seen below, and
    // every owner reads the state raised above after it.
    if (withBarrier())
        UT_ProcessBarrier();
    while (othersInside(self))
        waitOnMonitor();
    state.bits.store(SUSPEND_PENDING);
    changeDepth(self, 1);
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
    changeDepth(agentRecordOf(holder), -1);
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
    changeDepth(agentRecordOf(tls), 1);
    addHold(tls, 1);
    agentInterface.RawMonitorExit(suspendMonitor);
}

AG_API void AG_AllowThreadSuspend(vmid_ thread)
{
    AG_TLS *tls = AG_GetTLS(thread);
    agentInterface.RawMonitorEnter(suspendMonitor);
    changeDepth(agentRecordOf(tls), -1);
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
