// The JVMPI event source. The JVM reports everything through one callback, on
// whatever thread sends the event and on several at once. Agent lock 0 guards
// the thread records, the loaded-class count and the once-only flag; it is also
// held by the collecting thread from GC_START to GC_FINISH, which counts as
// inside a dispatch for that time, so no suspension can begin during a
// collection and nothing changes the tables under lock 0 meanwhile.

#include <stdlib.h>
#include <string.h>

#include "agent.h"
#include "instrumentation_natives.h"
#include "jvmpi_source.h"
#include "jvmti_source.h"
#include "ovlog.h"
#include "ut_memory.h"

namespace {

// Receives JVMPI events from the JVM and turns them into agent events for the client's listeners.
// An event enters through agentJvmpiNotifyEvent, which settles the thread environment it belongs
// to, finds that thread's AG_TLS and hands both to dispatchEvent, where a switch on the event type
// picks the handler. Handlers update the shared records under agent lock 0 and send with the lock
// released, except in a collection, where the lock stays held across two events. The interface has
// to be set before agentEnableJvmpiEvents is called, which otherwise returns false.
JVMPI_Interface *jvmpi = nullptr;
// Read and set under agent lock 0 in jvmInitDone, so two threads that report JVM_INIT_DONE
// together cannot both run the start-up work.
bool initDone = false;

// The collection window's lock-count snapshot, kept from GC_START to GC_FINISH.
int gcLockCounts[3];

// One JVMPI event the agent may enable, with the condition for enabling it.
struct EventRow {
    jint event;
    // True for events the source needs for its own bookkeeping, whether or not a client listens.
    bool always;
    // The agent event whose listener makes this row wanted. It is -1 in the always rows, where
    // wanted returns before looking at it.
    int agentEvent;
};

// Walked in this order by agentEnableJvmpiEvents. MONITOR_DUMP has no row because dispatchEvent
// accepts it only as a requested event.
const EventRow eventTable[] = {
    {JVMPI_EVENT_JVM_SHUT_DOWN, true, -1},
    {JVMPI_EVENT_JVM_INIT_DONE, true, -1},
    {JVMPI_EVENT_THREAD_START, true, -1},
    {JVMPI_EVENT_THREAD_END, true, -1},
    {JVMPI_EVENT_CLASS_LOAD, true, -1},
    {JVMPI_EVENT_CLASS_UNLOAD, true, -1},
    {JVMPI_EVENT_CLASS_LOAD_HOOK, false, AG_EVENT_CLASS_LOAD_HOOK},
    {JVMPI_EVENT_GC_START, false, AG_EVENT_GC_START},
    {JVMPI_EVENT_GC_FINISH, false, AG_EVENT_GC_FINISH},
    {JVMPI_EVENT_OBJECT_ALLOC, false, AG_EVENT_OBJECT_ALLOC},
    {JVMPI_EVENT_DATA_DUMP_REQUEST, false, AG_EVENT_DATA_DUMP_REQUEST},
};

// Decides whether a row is enabled by asking for listeners at the time of the call, so a listener
// added after agentEnableJvmpiEvents has run does not switch its event on.
bool wanted(const EventRow &row)
{
    if (row.always)
        return true;
    // GC_START takes agent lock 0 and GC_FINISH releases it: enabling one
    // without the other would leave the lock held for ever, so a listener of
    // any collection event turns both on.
    if (row.event == JVMPI_EVENT_GC_START || row.event == JVMPI_EVENT_GC_FINISH)
        return AG_HasListener(AG_EVENT_GC_START) || AG_HasListener(AG_EVENT_GC_FINISH) ||
               AG_HasListener(AG_EVENT_GC_DATA);
    return AG_HasListener(row.agentEvent) != 0;
}

// Drops the event when nobody listens for its type. The event and whatever it points to often live
// on the caller's stack, so they are valid only until this returns.
void send(AG_TLS *tls, AG_Event *event)
{
    if (AG_HasListener(event->type))
        AG_DispatchEventTLS(tls, event);
}

void lock0()
{
    AG_Lock(__FILE__, __LINE__, AG_LOCK_AGENT);
}

// Releases what lock0 took. For a collection the matching lock0 ran in an earlier event, GC_START,
// on the same thread.
void unlock0()
{
    AG_UnLock(__FILE__, __LINE__, AG_LOCK_AGENT);
}

// The JVM's allocator of the class-load hook in the form the client calls.
thread_local void *(*jvmMalloc)(unsigned int) = nullptr;

// Given to clients as the allocator for replacement class bytes, so that the JVM receives memory
// from its own malloc_f. It works only while classLoadHook is sending on this thread; outside that
// time jvmMalloc is null and the result is null.
void *allocateForJvm(int64_t size)
{
    // The JVM's allocator takes an unsigned int, so a larger size would be cut short: 4294967296
    // would become 0 and return a block far too small.
    if (jvmMalloc == nullptr || size < 0 || size > 0xFFFFFFFFLL)
        return nullptr;
    return jvmMalloc((unsigned int)size);
}

// Offers the class bytes to the listeners and reports back to the JVM what it should define. Both
// byte pairs in classBytes start out equal, so a listener that changes nothing leaves the class as
// it was.
void classLoadHook(AG_TLS *tls, JVMPI_Event *event)
{
    unsigned char *jvmBytes = event->u.class_load_hook.class_data;
    jint length = event->u.class_load_hook.class_data_len;
    unsigned char *copy = nullptr;
    // With copyClassBytes set, listeners work on a private copy and cannot alter the JVM's buffer
    // in place. If malloc fails, they get the JVM's buffer instead.
    if (agent.copyClassBytes && length > 0 && jvmBytes != nullptr) {
        copy = (unsigned char *)malloc((size_t)length);
        if (copy != nullptr)
            memcpy(copy, jvmBytes, (size_t)length);
    }
    unsigned char *bytes = copy != nullptr ? copy : jvmBytes;
    // Set just before the send and cleared just after it, since the allocator belongs to this one
    // event. Being thread-local, it does not disturb class loads on other threads.
    jvmMalloc = event->u.class_load_hook.malloc_f;
    AG_ClassBytes classBytes = {bytes, length, bytes, length, allocateForJvm};
    AG_Event agentEvent;
    memset(&agentEvent, 0, sizeof agentEvent);
    agentEvent.type = AG_EVENT_CLASS_LOAD_HOOK;
    agentEvent.u.classBytes = &classBytes;
    send(tls, &agentEvent);
    jvmMalloc = nullptr;
    unsigned char *replacement = classBytes.newBytes;
    jint replacementLength = classBytes.newLength;
    if (copy != nullptr && replacement == copy) {
        // Unchanged: the JVM gets its own buffer back, never the private copy.
        replacement = jvmBytes;
        replacementLength = length;
    }
    // The result fields are filled on every path, with the original buffer and length when there
    // was no change.
    event->u.class_load_hook.new_class_data = replacement;
    event->u.class_load_hook.new_class_data_len = replacementLength;
    free(copy);
}

// Fills in the record of the thread named in the event, which need not be the thread of tls, and
// announces it. A requested event only announces again: the record keeps what the real start
// stored.
void threadStart(AG_TLS *tls, JVMPI_Event *event, bool requested)
{
    JNIEnv *threadEnv = event->u.thread_start.thread_env_id;
    AG_TLS *threadTls = AG_GetTLS((vmid_)threadEnv);
    AG_HashedThread *record = threadTls->thread;
    if (!requested) {
        // The fields are written under lock 0 so that a reader holding it sees them complete. The
        // names go through AG_HashString because the event's strings belong to the JVM.
        lock0();
        record->data.started = 1;
        threadTls->started = 1;
        record->data.name = AG_HashString(event->u.thread_start.thread_name);
        record->data.groupName = AG_HashString(event->u.thread_start.group_name);
        record->data.parentName = AG_HashString(event->u.thread_start.parent_name);
        record->data.objectId = (uintptr_t)event->u.thread_start.thread_id;
        record->data.env = threadEnv;
        unlock0();
    }
    AG_Event agentEvent;
    memset(&agentEvent, 0, sizeof agentEvent);
    agentEvent.type = AG_EVENT_THREAD_START | (requested ? AG_REQUESTED_EVENT : 0);
    agentEvent.u.thread = &record->data;
    send(tls, &agentEvent);
}

// Takes the record out of the table first and tells the listeners afterwards. They still receive
// its data through the pointer, while look-ups by environment no longer find it.
void threadEnd(AG_TLS *tls, JVMPI_Event *event)
{
    lock0();
    AG_HashedThread *record = AG_GetHashedThread((vmid_)event->env_id);
    if (record == nullptr) {
        unlock0();
        agentForgetThread((vmid_)event->env_id);
        return;
    }
    // Look-up and removal happen under one hold of lock 0, so no other thread can take the same
    // record in between.
    AG_RemoveHashedThread((vmid_)event->env_id);
    unlock0();
    AG_Event agentEvent;
    memset(&agentEvent, 0, sizeof agentEvent);
    agentEvent.type = AG_EVENT_THREAD_END;
    agentEvent.u.thread = &record->data;
    send(tls, &agentEvent);
    // Runs after the send, because the listeners are still called with the AG_TLS of the ending
    // thread. The record itself is given up last.
    agentForgetThread((vmid_)event->env_id);
    // The names are interned: the string cache keeps them.
    agentThreadEnded(record, false);
}

// Switches the log on a data dump request. Mode 0 leaves the log alone.
void toggleLog()
{
    if (agent.dumpToggleMode == 0 || agent.log == nullptr)
        return;
    bool current = agent.log->isEnabled();
    // With dumpToggle set, the state flips at each request. Otherwise the mode fixes it: 1 means
    // on, another non-zero mode means off, and repeated requests then change nothing.
    bool wantedState = agent.dumpToggle ? !current : agent.dumpToggleMode == 1;
    if (wantedState == current)
        return;
    // Written on both sides of the change, so only the line that matches the
    // new state reaches the log.
    OVLog_printPlain(agent.log, "log: disabled\n");
    agent.log->setEnabled(wantedState);
    OVLog_printPlain(agent.log, "log: enabled\n");
}

// ---- Agent task thread ----------------------------------------------------------------

void taskThread(void *)
{
    // Runs on the new system thread, so the environment has to be fetched here and cannot be
    // handed over from startTaskThread.
    JNIEnv *env =
        agentInterface.GetCurrentThread != nullptr ? agentInterface.GetCurrentThread() : nullptr;
    const char *task = agent.vmTask;
    // The last dot parts class from method: "com.x.Task.go" gives a classLength of 10, the class
    // "com/x/Task" and the method "go". A task without a dot is ignored.
    const char *dot = task != nullptr ? strrchr(task, '.') : nullptr;
    if (env == nullptr || dot == nullptr)
        return;
    size_t classLength = (size_t)(dot - task);
    char *className = (char *)UT_MALLOC(classLength + 1);
    // FindClass expects slashes between package parts, while the option is written with dots.
    for (size_t i = 0; i < classLength; i++)
        className[i] = task[i] == '.' ? '/' : task[i];
    className[classLength] = '\0';
    jclass cls = env->FindClass(className);
    if (cls == nullptr || env->ExceptionCheck()) {
        // A pending exception is printed only if the error level is on, but cleared in either
        // case, because most JNI calls are not allowed while one is pending.
        if (env->ExceptionCheck()) {
            if (agentLevelOf("error") != 0)
                env->ExceptionDescribe();
            env->ExceptionClear();
        }
        UT_Fatal(2, ag_messages, ag_task_bad_class, className);
    }
    UT_FREE(className);
    // The signature restricts the task to a static method without arguments or result.
    jmethodID method = env->GetStaticMethodID(cls, dot + 1, "()V");
    if (method == nullptr) {
        env->ExceptionClear();
        UT_Fatal(2, ag_messages, ag_task_bad_method, task);
    }
    env->CallStaticVoidMethod(cls, method);
    // An exception thrown by the task ends here: it is logged and cleared, and the thread finishes
    // normally.
    if (env->ExceptionCheck()) {
        if (agentLevelOf("error") != 0)
            env->ExceptionDescribe();
        env->ExceptionClear();
        agentLog("error", 1, "agent task: %s: exception\n", task);
    }
    env->DeleteLocalRef(cls);
}

// Does nothing without a task or when the interface has no CreateSystemThread. The task runs on
// its own thread, so JVM_INIT_DONE does not wait for it.
void startTaskThread()
{
    if (agent.vmTask == nullptr || agentInterface.CreateSystemThread == nullptr)
        return;
    agentInterface.CreateSystemThread("Orvane Thread: Agent Task", agent.vmTaskPriority,
                                      taskThread);
}

// Does the start-up work that needs a running JVM, once. The order matters: natives are registered
// before the task thread starts and before listeners hear of the event, so both may use them.
void jvmInitDone(AG_TLS *tls, JVMPI_Event *event)
{
    // Only the flag is tested under the lock. Registering natives and calling into the JVM happen
    // after its release.
    lock0();
    bool first = !initDone;
    initDone = true;
    unlock0();
    if (!first)
        return;
    JNIEnv *env = event->env_id;
    agentRegisterMainNatives(env, tls);
    // Called once so the Runtime references exist before any client asks.
    if (agentInterface.GetTotalMemory != nullptr)
        agentInterface.GetTotalMemory(env);
    if (agentInterface.GetFreeMemory != nullptr)
        agentInterface.GetFreeMemory(env);
    startTaskThread();
    AG_Event agentEvent;
    memset(&agentEvent, 0, sizeof agentEvent);
    agentEvent.type = AG_EVENT_JVM_INIT_DONE;
    agentEvent.u.env = env;
    send(tls, &agentEvent);
}

// Runs one event whose type has already lost its requested bit. The counts are the caller's lock
// snapshot, or null when lock checking is off; only GC_START uses them.
void dispatchEvent(AG_TLS *tls, JVMPI_Event *event, jint type, bool requested, const int *counts)
{
    AG_Event agentEvent;
    memset(&agentEvent, 0, sizeof agentEvent);
    switch (type) {
    case JVMPI_EVENT_OBJECT_ALLOC: {
        // The arena id passes through uint32_t so that it is not sign-extended: -1 becomes
        // 0xFFFFFFFF, not a 64-bit value of all ones.
        AG_ObjectAlloc alloc = {nullptr,
                                event->env_id,
                                (uintptr_t)event->u.obj_alloc.obj_id,
                                (uintptr_t)(uint32_t)event->u.obj_alloc.arena_id,
                                event->u.obj_alloc.is_array,
                                (int64_t)event->u.obj_alloc.size};
        agentEvent.type = AG_EVENT_OBJECT_ALLOC | (requested ? AG_REQUESTED_EVENT : 0);
        agentEvent.u.alloc = &alloc;
        send(tls, &agentEvent);
        break;
    }
    case JVMPI_EVENT_THREAD_START: threadStart(tls, event, requested); break;
    case JVMPI_EVENT_THREAD_END: threadEnd(tls, event); break;
    case JVMPI_EVENT_CLASS_LOAD_HOOK: classLoadHook(tls, event); break;
    case JVMPI_EVENT_CLASS_LOAD:
        // A requested CLASS_LOAD describes a class on demand and is no new load, so counting it
        // would make the total too high.
        if (!requested) {
            lock0();
            agentClassCountAdd();
            unlock0();
        }
        break;
    case JVMPI_EVENT_CLASS_UNLOAD:
        lock0();
        agentClassCountRemove();
        unlock0();
        break;
    case JVMPI_EVENT_DATA_DUMP_REQUEST:
        // The log is switched before the listeners run, so what they log follows the new state.
        toggleLog();
        agentEvent.type = AG_EVENT_DATA_DUMP_REQUEST;
        send(tls, &agentEvent);
        break;
    case JVMPI_EVENT_JVM_INIT_DONE: jvmInitDone(tls, event); break;
    case JVMPI_EVENT_JVM_SHUT_DOWN:
        agentEvent.type = AG_EVENT_JVM_SHUT_DOWN;
        send(tls, &agentEvent);
        // One atomic store, not under agent lock 0: no reader of the JavaVM
        // takes that lock, and a checked lock names its owner through the
        // JavaVM, so its release would look like a stranger's.
        __atomic_store_n(&agent.vm, (JavaVM *)nullptr, __ATOMIC_SEQ_CST);
        break;
    case JVMPI_EVENT_GC_START:
        // The dispatch is entered before the lock is taken, and GC_FINISH undoes the two in
        // reverse order. Both must run on the same thread.
        agentDispatchEnter(tls);
        lock0();
        agentEvent.type = AG_EVENT_GC_START;
        AG_DispatchEventTLS(tls, &agentEvent);
        // The counts from before the collection are what GC_FINISH must find again.
        if (counts != nullptr)
            memcpy(gcLockCounts, counts, sizeof gcLockCounts);
        break;
    case JVMPI_EVENT_GC_FINISH:
        agentEvent.type = AG_EVENT_GC_FINISH;
        AG_DispatchEventTLS(tls, &agentEvent);
        unlock0();
        agentDispatchLeave(tls);
        break;
    case JVMPI_EVENT_MONITOR_DUMP:
        // Needs a request and an active function. The start and end pointers refer to the JVM's
        // dump buffer, so listeners have to read it during the send.
        if (requested && agent.function != AG_FUNCTION_NONE) {
            agentEvent.type = AG_EVENT_MONITOR_DUMP | AG_REQUESTED_EVENT;
            agentEvent.u.monitorDump.start = event->u.monitor_dump.begin;
            agentEvent.u.monitorDump.end = event->u.monitor_dump.end;
            send(tls, &agentEvent);
        }
        break;
    default: break;
    }
}

} // namespace

void agentJvmpiSetInterface(JVMPI_Interface *table)
{
    jvmpi = table;
}

JVMPI_Interface *agentJvmpiInterface()
{
    return jvmpi;
}

// Enables events one after another and stops at the first refusal. Events enabled before that stay
// enabled.
bool agentEnableJvmpiEvents()
{
    if (jvmpi == nullptr || jvmpi->EnableEvent == nullptr)
        return false;
    // The log toggle needs data dump requests even when no client listens for them, so the event
    // is enabled here apart from its table row. With a listener it is enabled a second time below.
    if (agent.dumpToggleMode != 0 &&
        jvmpi->EnableEvent(JVMPI_EVENT_DATA_DUMP_REQUEST, nullptr) != JVMPI_SUCCESS)
        return false;
    for (const EventRow &row : eventTable) {
        bool on = wanted(row);
        agentLogLevel(agent.initLevel, 3, "init: JVMPI event %ld enabled: %c\n", (long)row.event,
                      on ? 'Y' : 'N');
        if (on && jvmpi->EnableEvent(row.event, nullptr) != JVMPI_SUCCESS)
            return false;
    }
    return true;
}

// Prepares an event for dispatchEvent and checks afterwards that the handler left the lock counts
// as it found them.
void agentJvmpiNotifyEvent(JVMPI_Event *event)
{
    // Read once, so the snapshot and the later check agree even if the level changes while the
    // event is handled.
    bool locksOn = agentLevelOf("locks") != 0;
    int counts[3];
    if (locksOn)
        agentLockCountSnapshot(counts, 3);
    jint type = event->event_type & ~JVMPI_REQUESTED_EVENT;
    bool requested = (event->event_type & JVMPI_REQUESTED_EVENT) != 0;

    JVMPI_Event copy;
    JVMPI_Event *work = event;
    if (event->env_id == nullptr || requested) {
        // Requested events, and those without an environment, are handled under the environment of
        // the thread running this code. Once JVM_SHUT_DOWN has cleared agent.vm, the interface is
        // no longer asked.
        JNIEnv *env = agent.vm != nullptr && agentInterface.GetCurrentThread != nullptr
                          ? agentInterface.GetCurrentThread()
                          : nullptr;
        if (env != nullptr) {
            // The change goes into a copy, so the JVM's own record keeps its env_id.
            copy = *event;
            copy.env_id = env;
            work = &copy;
            agentLog("error", 2, "error: using copied JVMPI event %ld, env %p\n",
                     (long)event->event_type, (void *)env);
        } else if (event->env_id == nullptr) {
            // The JVM reads the new_class_data fields after the callback, so even an ignored hook
            // must hand back the original class.
            if (type == JVMPI_EVENT_CLASS_LOAD_HOOK) {
                event->u.class_load_hook.new_class_data = event->u.class_load_hook.class_data;
                event->u.class_load_hook.new_class_data_len =
                    event->u.class_load_hook.class_data_len;
            }
            agentLog("error", 1, "error: ignoring JVMPI event %ld (unknown env)\n",
                     (long)event->event_type);
            return;
        }
    }
    if (type == JVMPI_EVENT_THREAD_END) {
        // The end of a thread without a record sends nothing; the store look-up
        // below would make one.
        lock0();
        bool known = AG_GetHashedThread((vmid_)work->env_id) != nullptr;
        unlock0();
        if (!known) {
            agentForgetThread((vmid_)work->env_id);
            return;
        }
    }
    AG_TLS *tls = AG_GetTLS((vmid_)work->env_id);
    dispatchEvent(tls, work, type, requested, locksOn ? counts : nullptr);
    // The handler wrote its result into the copy, but the JVM looks at its own record.
    if (work == &copy && type == JVMPI_EVENT_CLASS_LOAD_HOOK) {
        event->u.class_load_hook.new_class_data = copy.u.class_load_hook.new_class_data;
        event->u.class_load_hook.new_class_data_len = copy.u.class_load_hook.new_class_data_len;
    }
    if (!locksOn)
        return;
    // GC_START is not checked because it returns with lock 0 held. GC_FINISH is compared with the
    // counts from before GC_START; its own snapshot already includes the held lock, so a correct
    // release would look like an imbalance.
    int unbalanced = 0;
    if (type == JVMPI_EVENT_GC_FINISH)
        unbalanced = agentLockCountVerify(gcLockCounts, 3);
    else if (type != JVMPI_EVENT_GC_START)
        unbalanced = agentLockCountVerify(counts, 3);
    if (unbalanced != 0)
        agentLog("locks", 1, "locks: %d unbalanced locks after %sevent %ld\n", unbalanced,
                 requested ? "requested " : "", (long)type);
}
