// The JVMPI trace layer. Counting, timing, the statistics lines and the class
// dump are those of the service-table trace; between GC_START and GC_FINISH the
// collecting thread holds agent lock 0 and the log's lock (the JVM sends both
// events on the one collecting thread).

#include <string.h>

#include <string>

#include "agent.h"
#include "jvmpi_trace.h"
#include "ovlog.h"
#include "trace_layer.h"
#include "ut_memory.h"

namespace {

// ---- Tables ------------------------------------------------------------------------------

const int EVENT_ROWS = 62;

// Gives the name printed for an event id, or null for an id without one. setUpJvmpiTrace calls it
// for ids 0 to 61, so the row table has gaps with a null name, which the printing code shows as
// "unknown".
const char *eventNameOf(int id)
{
    switch (id) {
    case JVMPI_EVENT_METHOD_ENTRY: return "method_entry";
    case JVMPI_EVENT_METHOD_ENTRY2: return "method_entry2";
    case JVMPI_EVENT_METHOD_EXIT: return "method_exit";
    case JVMPI_EVENT_OBJECT_ALLOC: return "object_alloc";
    case JVMPI_EVENT_OBJECT_FREE: return "object_free";
    case JVMPI_EVENT_OBJECT_MOVE: return "object_move";
    case JVMPI_EVENT_COMPILED_METHOD_LOAD: return "compiled_method_load";
    case JVMPI_EVENT_COMPILED_METHOD_UNLOAD: return "compiled_method_unload";
    case JVMPI_EVENT_INSTRUCTION_START: return "instruction_start";
    case JVMPI_EVENT_THREAD_START: return "thread_start";
    case JVMPI_EVENT_THREAD_END: return "thread_end";
    case JVMPI_EVENT_CLASS_LOAD_HOOK: return "class_load_hook";
    case JVMPI_EVENT_HEAP_DUMP: return "heap_dump";
    case JVMPI_EVENT_JNI_GLOBALREF_ALLOC: return "jni_globalref_alloc";
    case JVMPI_EVENT_JNI_GLOBALREF_FREE: return "jni_globalref_free";
    case JVMPI_EVENT_JNI_WEAK_GLOBALREF_ALLOC: return "jni_weak_globalref_alloc";
    case JVMPI_EVENT_JNI_WEAK_GLOBALREF_FREE: return "jni_weak_globalref_free";
    case JVMPI_EVENT_CLASS_LOAD: return "class_load";
    case JVMPI_EVENT_CLASS_UNLOAD: return "class_unload";
    case JVMPI_EVENT_DATA_DUMP_REQUEST: return "data_dump_request";
    case JVMPI_EVENT_DATA_RESET_REQUEST: return "data_reset_request";
    case JVMPI_EVENT_JVM_INIT_DONE: return "jvm_init_done";
    case JVMPI_EVENT_JVM_SHUT_DOWN: return "jvm_shut_down";
    case JVMPI_EVENT_ARENA_NEW: return "arena_new";
    case JVMPI_EVENT_ARENA_DELETE: return "arena_delete";
    case JVMPI_EVENT_OBJECT_DUMP: return "object_dump";
    case JVMPI_EVENT_RAW_MONITOR_CONTENDED_ENTER: return "raw_monitor_contended_enter";
    case JVMPI_EVENT_RAW_MONITOR_CONTENDED_ENTERED: return "raw_monitor_contended_entered";
    case JVMPI_EVENT_RAW_MONITOR_CONTENDED_EXIT: return "raw_monitor_contended_exit";
    case JVMPI_EVENT_MONITOR_CONTENDED_ENTER: return "monitor_contended_enter";
    case JVMPI_EVENT_MONITOR_CONTENDED_ENTERED: return "monitor_contended_entered";
    case JVMPI_EVENT_MONITOR_CONTENDED_EXIT: return "monitor_contended_exit";
    case JVMPI_EVENT_MONITOR_WAIT: return "monitor_wait";
    case JVMPI_EVENT_MONITOR_WAITED: return "monitor_waited";
    case JVMPI_EVENT_MONITOR_DUMP: return "monitor_dump";
    case JVMPI_EVENT_GC_START: return "gc_start";
    case JVMPI_EVENT_GC_FINISH: return "gc_finish";
    default: return nullptr;
    }
}

// Supplies the flag setUpJvmpiTrace stores in each event row. The events that can come in great
// numbers, such as method entry, object allocation and monitor contention, answer false.
bool inDefaultEventSet(int id)
{
    switch (id) {
    case JVMPI_EVENT_THREAD_START:
    case JVMPI_EVENT_THREAD_END:
    case JVMPI_EVENT_CLASS_LOAD_HOOK:
    case JVMPI_EVENT_HEAP_DUMP:
    case JVMPI_EVENT_CLASS_LOAD:
    case JVMPI_EVENT_CLASS_UNLOAD:
    case JVMPI_EVENT_DATA_DUMP_REQUEST:
    case JVMPI_EVENT_DATA_RESET_REQUEST:
    case JVMPI_EVENT_JVM_INIT_DONE:
    case JVMPI_EVENT_JVM_SHUT_DOWN:
    case JVMPI_EVENT_MONITOR_DUMP:
    case JVMPI_EVENT_GC_START:
    case JVMPI_EVENT_GC_FINISH: return true;
    default: return false;
    }
}

// Indexed directly by event id, unlike the function rows. It is empty until setUpJvmpiTrace fills
// it, which has to happen before the first traced event.
TraceRow eventRows[EVENT_ROWS];

// The settings and counters of the interface functions. Wrappers reach their row through slotRow,
// so a row's position carries no meaning for them. NotifyEvent has a row but no wrapper here, and
// the row with a null name belongs to no wrapped slot. The flag is false for calls made very
// often, such as entering a raw monitor or reading thread-local storage.
TraceRow functionRows[] = {
    {"NotifyEvent", true, 0, 0, 0},
    {"EnableEvent", true, 0, 0, 0},
    {"DisableEvent", true, 0, 0, 0},
    {"RequestEvent", true, 0, 0, 0},
    {nullptr, false, 0, 0, 0},
    {"ProfilerExit", true, 0, 0, 0},
    {"RawMonitorCreate", true, 0, 0, 0},
    {"RawMonitorEnter", false, 0, 0, 0},
    {"RawMonitorExit", false, 0, 0, 0},
    {"RawMonitorWait", false, 0, 0, 0},
    {"RawMonitorNotifyAll", false, 0, 0, 0},
    {"RawMonitorDestroy", true, 0, 0, 0},
    {"GetCurrentThreadCpuTime", true, 0, 0, 0},
    {"SuspendThread", true, 0, 0, 0},
    {"ResumeThread", true, 0, 0, 0},
    {"GetThreadStatus", true, 0, 0, 0},
    {"ThreadHasRun", true, 0, 0, 0},
    {"CreateSystemThread", true, 0, 0, 0},
    {"SetThreadLocalStorage", false, 0, 0, 0},
    {"GetThreadLocalStorage", false, 0, 0, 0},
    {"DisableGC", true, 0, 0, 0},
    {"EnableGC", true, 0, 0, 0},
    {"RunGC", true, 0, 0, 0},
    {"GetThreadObject", true, 0, 0, 0},
    {"GetMethodClass", true, 0, 0, 0},
    {"jobjectID2jobject", false, 0, 0, 0},
    {"jobject2jobjectID", false, 0, 0, 0},
};

// Holds on to both tables, and its settings decide what setUpJvmpiTrace installs. The function row
// count comes from the array itself, 27 at present, so a new row needs no second change;
// EVENT_ROWS has to be kept by hand.
TraceLayer layer("jvmpi", {eventRows, EVENT_ROWS},
                 {functionRows, (int)(sizeof functionRows / sizeof functionRows[0])});

// ---- State, written once at start-up --------------------------------------------------------

JVMPI_Interface untraced;
// The table handed to the agent when functions are wrapped: a copy of the JVM's in which the
// selected slots point to wrappers. The wrappers call through the other copy, which keeps the
// JVM's own pointers; calling through this one would make them call themselves.
JVMPI_Interface traced;
// The handler that was installed before tracing. tracedNotifyEvent passes every event on to it, so
// it must be set before tracedNotifyEvent is put into the JVM's table.
void (*agentHandler)(JVMPI_Event *event) = nullptr;
// The calling thread's open collection windows.
thread_local int windowHolds = 0;

// The wrapped slots (GetCallTrace and the thread-list calls never are); each
// finds its row by name.
#define JVMPI_TRACED_SLOTS(X)                                                                      \
    X(EnableEvent)                                                                                 \
    X(DisableEvent)                                                                                \
    X(RequestEvent)                                                                                \
    X(ProfilerExit)                                                                                \
    X(RawMonitorCreate)                                                                            \
    X(RawMonitorEnter)                                                                             \
    X(RawMonitorExit)                                                                              \
    X(RawMonitorWait)                                                                              \
    X(RawMonitorNotifyAll)                                                                         \
    X(RawMonitorDestroy)                                                                           \
    X(GetCurrentThreadCpuTime)                                                                     \
    X(SuspendThread)                                                                               \
    X(ResumeThread)                                                                                \
    X(GetThreadStatus)                                                                             \
    X(ThreadHasRun)                                                                                \
    X(CreateSystemThread)                                                                          \
    X(SetThreadLocalStorage)                                                                       \
    X(GetThreadLocalStorage)                                                                       \
    X(DisableGC)                                                                                   \
    X(EnableGC)                                                                                    \
    X(RunGC)                                                                                       \
    X(GetThreadObject)                                                                             \
    X(GetMethodClass)                                                                              \
    X(jobjectID2jobject)                                                                           \
    X(jobject2jobjectID)

// Numbers the wrapped slots 0 to 24 in list order, with SLOT_COUNT as 25. The numbers index
// slotRow only; they are neither event ids nor positions in functionRows.
enum {
#define JVMPI_SLOT_ENUM(name) SLOT_##name,
    JVMPI_TRACED_SLOTS(JVMPI_SLOT_ENUM)
#undef JVMPI_SLOT_ENUM
    SLOT_COUNT
};

// Translates a slot into its index in functionRows. All entries are filled during set-up, before a
// wrapper can be called.
int slotRow[SLOT_COUNT];

// ---- Wrappers --------------------------------------------------------------------------------

// Wrapper lines have no level test: a wrapper is installed only for a row
// whose level is above 0.
template <class Call>
auto measured(int slot, Call call)
{
    // Runs the real call inside the layer's measurement for that slot's row and passes its result
    // through. The log lines of a wrapper lie outside the call, so writing them is not counted as
    // time spent in the JVM.
    return layer.measure(functionRows[slotRow[slot]], call);
}

void *key()
{
    // The pointer printed at the start of the function lines. Wrappers fetch it once, before the
    // real call, so the line before and the line after carry the same value and can be matched in
    // a log with several threads.
    return (void *)agentCurrentEnv();
}

// Turns an event number from a caller into text. The range is tested first because the number
// comes straight from the argument: 62 or -1 would read outside eventRows.
const char *eventName(jint event)
{
    const char *name = event >= 0 && event < EVENT_ROWS ? eventRows[event].name : nullptr;
    return name != nullptr ? name : "unknown";
}

// EnableEvent, DisableEvent and RequestEvent share one form.
template <int Slot>
jint eventCall(const char *name, jint (*JVMPI_Interface::*slot)(jint, void *), jint event,
               void *arg)
{
    void *thread = key();
    // Written before the call, so the request is on record even if the JVM does not return, and
    // events sent from inside RequestEvent appear between the two lines.
    layer.line("jvmpi: %p: %s(%s, %p)\n", thread, name, eventName(event), arg);
    // The slot is a pointer to a member of the interface, applied to the untraced copy. One body
    // can serve three functions because they have the same signature.
    jint result = measured(Slot, [&] { return (untraced.*slot)(event, arg); });
    layer.line("jvmpi: %p: %s(): %ld\n", thread, name, (long)result);
    return result;
}

// The interface stores plain C function pointers, which cannot carry extra data. Each wrapper is
// therefore a function of its own with exactly the slot's signature, and the slot number goes in
// as a template argument.
jint tracedEnableEvent(jint event, void *arg)
{
    return eventCall<SLOT_EnableEvent>("EnableEvent", &JVMPI_Interface::EnableEvent, event, arg);
}

jint tracedDisableEvent(jint event, void *arg)
{
    return eventCall<SLOT_DisableEvent>("DisableEvent", &JVMPI_Interface::DisableEvent, event, arg);
}

// The JVM may deliver the requested event on this thread before the call returns.
// tracedNotifyEvent then runs nested inside this measurement, and its time counts here too.
jint tracedRequestEvent(jint event, void *arg)
{
    return eventCall<SLOT_RequestEvent>("RequestEvent", &JVMPI_Interface::RequestEvent, event, arg);
}

// ProfilerExit ends the JVM, so normally only the first line is seen. The second one exists to
// show the unusual case in which the call came back.
void tracedProfilerExit(jint code)
{
    void *thread = key();
    layer.line("jvmpi: %p: ProfilerExit(%ld)\n", thread, (long)code);
    measured(SLOT_ProfilerExit, [&] { untraced.ProfilerExit(code); });
    layer.line("jvmpi: %p: ProfilerExit() returned!\n", thread);
}

// The closing line repeats the name next to the new monitor's pointer. Later monitor lines show
// only the pointer, so this line is where the two can be matched.
JVMPI_RawMonitor tracedRawMonitorCreate(char *name)
{
    void *thread = key();
    layer.line("jvmpi: %p: RawMonitorCreate(\"%<utf8:s>\")\n", thread, traceText(name));
    JVMPI_RawMonitor result =
        measured(SLOT_RawMonitorCreate, [&] { return untraced.RawMonitorCreate(name); });
    layer.line("jvmpi: %p: RawMonitorCreate(\"%<utf8:s>\"): %p\n", thread, traceText(name),
               (void *)result);
    return result;
}

// Enter, exit, notify and destroy share one form.
template <int Slot>
void monitorCall(const char *name, void (*JVMPI_Interface::*slot)(JVMPI_RawMonitor),
                 JVMPI_RawMonitor monitor)
{
    void *thread = key();
    // RawMonitorEnter may block, so this line comes first: an enter without its ok line shows a
    // thread still waiting for the monitor.
    layer.line("jvmpi: %p: %s(%p)\n", thread, name, (void *)monitor);
    measured(Slot, [&] { (untraced.*slot)(monitor); });
    layer.line("jvmpi: %p: %s(%p): ok\n", thread, name, (void *)monitor);
}

// The measured time includes waiting for another owner, so a high figure here points to contention
// and not to a slow call.
void tracedRawMonitorEnter(JVMPI_RawMonitor monitor)
{
    monitorCall<SLOT_RawMonitorEnter>("RawMonitorEnter", &JVMPI_Interface::RawMonitorEnter,
                                      monitor);
}

// The ok line is written after the monitor has been released, so another thread's ok line for
// entering it may come first in the log.
void tracedRawMonitorExit(JVMPI_RawMonitor monitor)
{
    monitorCall<SLOT_RawMonitorExit>("RawMonitorExit", &JVMPI_Interface::RawMonitorExit, monitor);
}

void tracedRawMonitorNotifyAll(JVMPI_RawMonitor monitor)
{
    monitorCall<SLOT_RawMonitorNotifyAll>("RawMonitorNotifyAll",
                                          &JVMPI_Interface::RawMonitorNotifyAll, monitor);
}

// The pointer is only printed after the call, not used, so the closing line is harmless although
// the monitor no longer exists.
void tracedRawMonitorDestroy(JVMPI_RawMonitor monitor)
{
    monitorCall<SLOT_RawMonitorDestroy>("RawMonitorDestroy", &JVMPI_Interface::RawMonitorDestroy,
                                        monitor);
}

// The time measured covers the whole wait, including getting the monitor back, so large values are
// normal. The ok line does not tell a notification from an expired timeout, as the slot returns
// nothing.
void tracedRawMonitorWait(JVMPI_RawMonitor monitor, jlong millis)
{
    void *thread = key();
    layer.line("jvmpi: %p: RawMonitorWait(%p, %ld)\n", thread, (void *)monitor, (long)millis);
    measured(SLOT_RawMonitorWait, [&] { untraced.RawMonitorWait(monitor, millis); });
    layer.line("jvmpi: %p: RawMonitorWait(%p, %ld): ok\n", thread, (void *)monitor, (long)millis);
}

// The value is a count of nanoseconds and is printed as long long: a 32-bit long would already
// overflow after about 2.1 seconds of CPU time.
jlong tracedGetCurrentThreadCpuTime()
{
    void *thread = key();
    layer.line("jvmpi: %p: GetCurrentThreadCpuTime()\n", thread);
    jlong result =
        measured(SLOT_GetCurrentThreadCpuTime, [&] { return untraced.GetCurrentThreadCpuTime(); });
    layer.line("jvmpi: %p: GetCurrentThreadCpuTime(): %lld\n", thread, (long long)result);
    return result;
}

// SuspendThread and ResumeThread share one form.
template <int Slot>
void threadCall(const char *name, void (*JVMPI_Interface::*slot)(JNIEnv *), JNIEnv *env)
{
    void *thread = key();
    layer.line("jvmpi: %p: %s(%p)\n", thread, name, (void *)env);
    // The environment passed on is the target thread's; the one printed at the start of the line
    // is the caller's.
    measured(Slot, [&] { (untraced.*slot)(env); });
    layer.line("jvmpi: %p: %s(): ok\n", thread, name);
}

// The ok line and the end of the measurement come while the target is already suspended, so this
// code must not wait for anything the target could hold.
void tracedSuspendThread(JNIEnv *env)
{
    threadCall<SLOT_SuspendThread>("SuspendThread", &JVMPI_Interface::SuspendThread, env);
}

void tracedResumeThread(JNIEnv *env)
{
    threadCall<SLOT_ResumeThread>("ResumeThread", &JVMPI_Interface::ResumeThread, env);
}

// The status is logged as the raw number, flag bits included, and returned unchanged.
jint tracedGetThreadStatus(JNIEnv *env)
{
    void *thread = key();
    layer.line("jvmpi: %p: GetThreadStatus(%p)\n", thread, (void *)env);
    jint result = measured(SLOT_GetThreadStatus, [&] { return untraced.GetThreadStatus(env); });
    layer.line("jvmpi: %p: GetThreadStatus(): %ld\n", thread, (long)result);
    return result;
}

// Only the log text is reduced to true or false; the caller gets the JVM's own value.
jboolean tracedThreadHasRun(JNIEnv *env)
{
    void *thread = key();
    layer.line("jvmpi: %p: ThreadHasRun(%p)\n", thread, (void *)env);
    jboolean result = measured(SLOT_ThreadHasRun, [&] { return untraced.ThreadHasRun(env); });
    layer.line("jvmpi: %p: ThreadHasRun(): %s\n", thread, result ? "true" : "false");
    return result;
}

// The thread function is passed on as it is, so the new thread runs the agent's code directly and
// only its creation is traced. The new thread may begin, and write lines of its own, before the
// closing line here.
jint tracedCreateSystemThread(char *name, jint priority, void (*function)(void *))
{
    void *thread = key();
    layer.line("jvmpi: %p: CreateSystemThread(\"%<utf8:s>\", %ld, %p)\n", thread, traceText(name),
               (long)priority, (void *)function);
    jint result = measured(SLOT_CreateSystemThread,
                           [&] { return untraced.CreateSystemThread(name, priority, function); });
    layer.line("jvmpi: %p: CreateSystemThread(): %ld\n", thread, (long)result);
    return result;
}

// The first pointer in the parentheses is the thread whose storage is set, which can differ from
// the calling thread at the start of the line.
void tracedSetThreadLocalStorage(JNIEnv *env, void *ptr)
{
    void *thread = key();
    layer.line("jvmpi: %p: SetThreadLocalStorage(%p, %p)\n", thread, (void *)env, ptr);
    measured(SLOT_SetThreadLocalStorage, [&] { untraced.SetThreadLocalStorage(env, ptr); });
    layer.line("jvmpi: %p: SetThreadLocalStorage(): ok\n", thread);
}

// The closing line repeats the environment beside the result, so one line is enough to see which
// thread owns which storage.
void *tracedGetThreadLocalStorage(JNIEnv *env)
{
    void *thread = key();
    layer.line("jvmpi: %p: GetThreadLocalStorage(%p)\n", thread, (void *)env);
    void *result =
        measured(SLOT_GetThreadLocalStorage, [&] { return untraced.GetThreadLocalStorage(env); });
    layer.line("jvmpi: %p: GetThreadLocalStorage(%p): %p\n", thread, (void *)env, result);
    return result;
}

// DisableGC, EnableGC and RunGC share one form.
template <int Slot>
void gcCall(const char *name, void (*JVMPI_Interface::*slot)())
{
    void *thread = key();
    layer.line("jvmpi: %p: %s()\n", thread, name);
    measured(Slot, [&] { (untraced.*slot)(); });
    layer.line("jvmpi: %p: %s(): ok\n", thread, name);
}

// The closing line is written with collection already disabled, and it stays so until the agent
// calls EnableGC. This wrapper adds no pairing or counting of its own.
void tracedDisableGC()
{
    gcCall<SLOT_DisableGC>("DisableGC", &JVMPI_Interface::DisableGC);
}

void tracedEnableGC()
{
    gcCall<SLOT_EnableGC>("EnableGC", &JVMPI_Interface::EnableGC);
}

// Collection events the JVM sends during this call are logged between its two lines, and the time
// the agent spends on them is part of the measured time.
void tracedRunGC()
{
    gcCall<SLOT_RunGC>("RunGC", &JVMPI_Interface::RunGC);
}

// The result is a jobjectID, not a JNI reference: it names the object's present place and may stop
// being valid when a collection moves the object. The log shows it only as a number.
jobjectID tracedGetThreadObject(JNIEnv *env)
{
    void *thread = key();
    layer.line("jvmpi: %p: GetThreadObject(%p)\n", thread, (void *)env);
    jobjectID result =
        measured(SLOT_GetThreadObject, [&] { return untraced.GetThreadObject(env); });
    layer.line("jvmpi: %p: GetThreadObject(): %p\n", thread, (void *)result);
    return result;
}

// Takes a method id and gives the object id of its class. That is the same kind of id as the
// class_id in the event lines, so the two can be matched as long as the class object has not
// moved.
jobjectID tracedGetMethodClass(jmethodID method)
{
    void *thread = key();
    layer.line("jvmpi: %p: GetMethodClass(%p)\n", thread, (void *)method);
    jobjectID result =
        measured(SLOT_GetMethodClass, [&] { return untraced.GetMethodClass(method); });
    layer.line("jvmpi: %p: GetMethodClass(): %p\n", thread, (void *)result);
    return result;
}

// Turns a raw object id into a reference usable with JNI. The closing line shows both, so the
// reference can be traced back to the id in an event line.
jobject tracedjobjectID2jobject(jobjectID id)
{
    void *thread = key();
    layer.line("jvmpi: %p: jobjectID2jobject(%p)\n", thread, (void *)id);
    jobject result =
        measured(SLOT_jobjectID2jobject, [&] { return untraced.jobjectID2jobject(id); });
    layer.line("jvmpi: %p: jobjectID2jobject(%p): %p\n", thread, (void *)id, (void *)result);
    return result;
}

// The opposite direction. The object id is read at one moment, so two calls for the same reference
// may log different values if a collection came between them.
jobjectID tracedjobject2jobjectID(jobject object)
{
    void *thread = key();
    layer.line("jvmpi: %p: jobject2jobjectID(%p)\n", thread, (void *)object);
    jobjectID result =
        measured(SLOT_jobject2jobjectID, [&] { return untraced.jobject2jobjectID(object); });
    layer.line("jvmpi: %p: jobject2jobjectID(): %p\n", thread, (void *)result);
    return result;
}

// ---- The traced handler ------------------------------------------------------------------------

void appendAllocation(std::string &text, const JVMPI_Event *event)
{
    // Adds the arena, the object, its size and its type. An int array of 40 bytes in arena 1
    // becomes ": 1:", the object's pointer, " sz 40: int[]".
    const auto &a = event->u.obj_alloc;
    traceAppend(text, ": %ld:%p sz %ld: ", (long)a.arena_id, (void *)a.obj_id, (long)a.size);
    switch (a.is_array) {
    // A plain object returns at once, past the brackets added at the end. The other cases are
    // arrays: an array of objects shows the class id of its elements, a primitive array a type
    // name.
    case JVMPI_NORMAL_OBJECT: traceAppend(text, "%p", (void *)a.class_id); return;
    case JVMPI_CLASS: traceAppend(text, "%p", (void *)a.class_id); break;
    case JVMPI_BOOLEAN: text += "boolean"; break;
    case JVMPI_CHAR: text += "char"; break;
    case JVMPI_FLOAT: text += "float"; break;
    case JVMPI_DOUBLE: text += "double"; break;
    case JVMPI_BYTE: text += "byte"; break;
    case JVMPI_SHORT: text += "short"; break;
    case JVMPI_INT: text += "int"; break;
    case JVMPI_LONG: text += "long"; break;
    default: text += "unknown"; break;
    }
    text += "[]";
}

// Adds more with each level. Below 3 there are only the class name and id, level 3 adds the source
// and the member counts, and level 4 lists the methods.
void appendClassLoad(std::string &text, const JVMPI_Event *event, unsigned int level)
{
    const auto &c = event->u.class_load;
    traceAppend(text, ": %<utf8:s> %p", traceText(c.class_name), (void *)c.class_id);
    if (level < 3)
        return;
    if (c.source_name != nullptr)
        traceAppend(text, " (%<utf8:s>)", c.source_name);
    // Counts of zero are left out, so a class with 2 methods and nothing else adds just " 2
    // methods".
    if (c.num_interfaces != 0)
        traceAppend(text, " %ld interfaces", (long)c.num_interfaces);
    if (c.num_static_fields != 0)
        traceAppend(text, " %ld static fields", (long)c.num_static_fields);
    if (c.num_instance_fields != 0)
        traceAppend(text, " %ld instance fields", (long)c.num_instance_fields);
    if (c.num_methods != 0)
        traceAppend(text, " %ld methods", (long)c.num_methods);
    // The array is walked only when it exists and its count is positive, since the count comes
    // from the event unchecked.
    if (level < 4 || c.num_methods <= 0 || c.methods == nullptr)
        return;
    text += ":";
    // Each method starts a new line inside the same string, with the prefix written by hand. The
    // whole list therefore goes out in one write, and other threads' lines cannot fall between.
    for (jint i = 0; i < c.num_methods; i++)
        traceAppend(text, "\njvmpi: method: %p: %<utf8:s>%<utf8:s>", (void *)c.methods[i].method_id,
                    traceText(c.methods[i].method_name), traceText(c.methods[i].method_signature));
}

// Adds the part of the line that depends on the event. The event's data is a union, so only the
// member belonging to the id may be read; a new case has to pick the member the JVM fills for that
// event. The id arrives without its requested bit, so requested events take the same cases.
void appendDetails(std::string &text, const JVMPI_Event *event, int id, unsigned int level,
                   const char *dumpedName)
{
    const auto &u = event->u;
    switch (id) {
    case JVMPI_EVENT_METHOD_ENTRY:
    case JVMPI_EVENT_METHOD_EXIT: traceAppend(text, ": %p", (void *)u.method.method_id); break;
    // ENTRY2 differs from ENTRY in carrying the receiver object, in a union member of its own.
    case JVMPI_EVENT_METHOD_ENTRY2:
        traceAppend(text, ": %p obj %p", (void *)u.method_entry2.method_id,
                    (void *)u.method_entry2.obj_id);
        break;
    case JVMPI_EVENT_OBJECT_ALLOC: appendAllocation(text, event); break;
    case JVMPI_EVENT_OBJECT_FREE: traceAppend(text, ": %p", (void *)u.obj_free.obj_id); break;
    case JVMPI_EVENT_COMPILED_METHOD_LOAD:
        traceAppend(text, ": %p", (void *)u.compiled_method_load.method_id);
        break;
    case JVMPI_EVENT_COMPILED_METHOD_UNLOAD:
        traceAppend(text, ": %p", (void *)u.compiled_method_unload.method_id);
        break;
    // An object id changes when the object moves, so old and new place are both shown. Without
    // this line, later lines about the object could not be linked with earlier ones.
    case JVMPI_EVENT_OBJECT_MOVE:
        traceAppend(text, ": %ld:%p -> %ld:%p", (long)u.obj_move.arena_id,
                    (void *)u.obj_move.obj_id, (long)u.obj_move.new_arena_id,
                    (void *)u.obj_move.new_obj_id);
        break;
    case JVMPI_EVENT_INSTRUCTION_START:
        traceAppend(text, ": %p %ld", (void *)u.instruction.method_id, (long)u.instruction.offset);
        break;
    // Prints the new thread's own environment. The env_id at the start of the line belongs to the
    // event and may be another one.
    case JVMPI_EVENT_THREAD_START:
        traceAppend(text, ": \"%<utf8:s>\" (\"%<utf8:s>\", \"%<utf8:s>\") obj %p env %p",
                    traceText(u.thread_start.thread_name), traceText(u.thread_start.group_name),
                    traceText(u.thread_start.parent_name), (void *)u.thread_start.thread_id,
                    (void *)u.thread_start.thread_env_id);
        break;
    case JVMPI_EVENT_CLASS_LOAD_HOOK:
        traceAppend(text, ": %ld", (long)u.class_load_hook.class_data_len);
        // The hook carries no class name, only bytes. The name comes from dumpClass, which
        // tracedNotifyEvent has run before for just this level: above 2 a dump is always made.
        if (level > 2)
            traceAppend(text, " %<utf8:s>", traceText(dumpedName));
        break;
    case JVMPI_EVENT_HEAP_DUMP:
        traceAppend(text, ": %ld %p -> %p %ld traces", (long)u.heap_dump.dump_level,
                    (void *)u.heap_dump.begin, (void *)u.heap_dump.end,
                    (long)u.heap_dump.num_traces);
        break;
    // Strong and weak references share one union member for allocation and another for release.
    // The event name earlier in the line tells them apart.
    case JVMPI_EVENT_JNI_GLOBALREF_ALLOC:
    case JVMPI_EVENT_JNI_WEAK_GLOBALREF_ALLOC:
        traceAppend(text, ": %p ref %p", (void *)u.jni_globalref_alloc.obj_id,
                    (void *)u.jni_globalref_alloc.ref_id);
        break;
    case JVMPI_EVENT_JNI_GLOBALREF_FREE:
    case JVMPI_EVENT_JNI_WEAK_GLOBALREF_FREE:
        traceAppend(text, ": ref %p", (void *)u.jni_globalref_free.ref_id);
        break;
    // The only case besides the class-load hook that looks at the level.
    case JVMPI_EVENT_CLASS_LOAD: appendClassLoad(text, event, level); break;
    case JVMPI_EVENT_CLASS_UNLOAD:
        traceAppend(text, ": %p", (void *)u.class_unload.class_id);
        break;
    case JVMPI_EVENT_ARENA_NEW:
        traceAppend(text, ": %ld \"%<utf8:s>\"", (long)u.new_arena.arena_id,
                    traceText(u.new_arena.arena_name));
        break;
    case JVMPI_EVENT_ARENA_DELETE: traceAppend(text, ": %ld", (long)u.delete_arena.arena_id); break;
    case JVMPI_EVENT_OBJECT_DUMP: traceAppend(text, ": %ld", (long)u.object_dump.data_len); break;
    case JVMPI_EVENT_RAW_MONITOR_CONTENDED_ENTER:
    case JVMPI_EVENT_RAW_MONITOR_CONTENDED_ENTERED:
    case JVMPI_EVENT_RAW_MONITOR_CONTENDED_EXIT:
        traceAppend(text, ": %p \"%<utf8:s>\"", (void *)u.raw_monitor.id,
                    traceText(u.raw_monitor.name));
        break;
    case JVMPI_EVENT_MONITOR_CONTENDED_ENTER:
    case JVMPI_EVENT_MONITOR_CONTENDED_ENTERED:
    case JVMPI_EVENT_MONITOR_CONTENDED_EXIT:
        traceAppend(text, ": %p", (void *)u.monitor.object);
        break;
    case JVMPI_EVENT_MONITOR_WAIT:
    case JVMPI_EVENT_MONITOR_WAITED:
        traceAppend(text, ": %p %lld", (void *)u.monitor_wait.object,
                    (long long)u.monitor_wait.timeout);
        break;
    case JVMPI_EVENT_MONITOR_DUMP:
        traceAppend(text, ": %p -> %p %ld", (void *)u.monitor_dump.begin,
                    (void *)u.monitor_dump.end, (long)u.monitor_dump.num_traces);
        break;
    // The figures describe the heap after the collection and are 64-bit, so they are widened for
    // printing. GC_START carries no data and falls to the default.
    case JVMPI_EVENT_GC_FINISH:
        traceAppend(text, ": used objs: %lld, used obj space %lld, total obj space %lld",
                    (long long)u.gc_info.used_objects, (long long)u.gc_info.used_object_space,
                    (long long)u.gc_info.total_object_space);
        break;
    // Events without details, and ids unknown here, keep just the name and number already in the
    // line.
    default: break;
    }
}

} // namespace

// Stands between the JVM and the agent's handler. It counts the event, logs it, runs the handler
// under the clock, and for class loads dumps the bytes before and after. The steps before the
// handler see the event as the JVM sent it; those after it see what the agent answered.
void tracedNotifyEvent(JVMPI_Event *event)
{
    const TraceSetting &setting = layer.setting;
    int id = event->event_type & ~JVMPI_REQUESTED_EVENT;
    // An id outside the table has no row. Its level then counts as 0, so nothing is logged for it,
    // but the handler still receives the event.
    TraceRow *row = id >= 0 && id < EVENT_ROWS ? &eventRows[id] : nullptr;
    unsigned int level = row != nullptr ? row->level : 0;
    layer.countEvent(row, id == JVMPI_EVENT_JVM_SHUT_DOWN || id == JVMPI_EVENT_DATA_DUMP_REQUEST);

    // Opened before the handler takes agent lock 0 and closed after the handler has released it,
    // so the two locks nest. Lines written for the collection itself fall inside the window.
    if (id == JVMPI_EVENT_GC_START)
        traceWindowOpen(layer.log, windowHolds);
    // A reference into the event, not a copy, so that the second dump sees the new_class_data the
    // handler stores. It is used only when classHook is true; for other events the union holds
    // something else.
    auto &hook = event->u.class_load_hook;
    bool classHook = id == JVMPI_EVENT_CLASS_LOAD_HOOK;
    char *dumpedName = nullptr;
    // The incoming class is dumped before the handler, which may change the bytes in place. It
    // takes dump 2 or more, or level 3 or more; dump 1 by itself saves only the result below.
    if (classHook && (setting.dump > 1 || level > 2))
        dumpClass(setting.dumpDir.c_str(), hook.class_data, hook.class_data_len,
                  setting.mkdirs != 0, &dumpedName);

    // A level above 0 also proves that row is not null, since a missing row gave level 0; the code
    // inside relies on it.
    if (level > 0) {
        std::string text;
        traceAppend(text, "jvmpi: %p NotifyEvent(%s%ld:%s)", (void *)event->env_id,
                    (event->event_type & JVMPI_REQUESTED_EVENT) != 0 ? "req " : "", (long)id,
                    row->name != nullptr ? row->name : "unknown");
        appendDetails(text, event, id, level, dumpedName);
        // The line is built completely first and written in one go, as it may contain several
        // lines when methods are listed.
        layer.lockedLine(text);
    }

    // The record may be the JVM's; its environment is read before the handler runs.
    JNIEnv *env = event->env_id;
    // Only the agent's handler is timed; counting, formatting and dumping stay outside. The
    // handler gets the original event, so its answer lands where the JVM reads it.
    layer.timeEvent(row, [&] { agentHandler(event); });
    if (level >= 2)
        layer.line("jvmpi: %p NotifyEvent() ok\n", (void *)env);

    // Comes after the closing line above, so that line is still written within the window.
    if (id == JVMPI_EVENT_GC_FINISH)
        traceWindowClose(layer.log, windowHolds);
    // The name was needed only for the log line. It stays null unless the first dump supplied one.
    UT_FREE(dumpedName);
    // Writes the class as the JVM will define it, changed or not. With dump 2, or level 3, this is
    // the second dump of the same class, to be compared with the first.
    if (classHook && (setting.dump != 0 || level > 2))
        dumpClass(setting.dumpDir.c_str(), hook.new_class_data, hook.new_class_data_len,
                  setting.mkdirs != 0, nullptr);
}

// Installs the trace and returns the table the agent should call through: the JVM's own, or the
// wrapped copy. The agent's NotifyEvent has to be in the JVM's table already, because it is taken
// from there as the handler to pass events to. It is meant to run once: a second run would take
// tracedNotifyEvent as the handler, and it would call itself.
JVMPI_Interface *setUpJvmpiTrace(JVMPI_Interface *jvm)
{
    // The rows need their names and flags before select runs, because it works on these tables.
    // The later tests of level rely on what it decided.
    for (int i = 0; i < EVENT_ROWS; i++)
        eventRows[i] = {eventNameOf(i), inDefaultEventSet(i), 0, 0, 0};
    layer.select(agent.log);
    const TraceSetting &setting = layer.setting;
    // With no setting named, both events and functions are traced.
    bool defaultCase = !setting.named;
    // Events are needed for their own lines, for statistics and for class dumps. With only dump
    // set to 1, this is true and wrapFunctions false: the JVM's table is returned unwrapped, but
    // its events pass through the trace.
    bool hookEvents =
        defaultCase || setting.event != 0 || setting.statistics() || setting.dump != 0;
    bool wrapFunctions = defaultCase || setting.func != 0 || setting.statistics();

    JVMPI_Interface *result = jvm;
    if (wrapFunctions) {
        // Both copies are made before any slot is replaced, so this one keeps the JVM's functions
        // for the wrappers to call.
        untraced = *jvm;
        traced = *jvm;
        // A slot the JVM left empty stays empty: the agent tests it.
#define JVMPI_WRAP_SLOT(name)                                                                      \
    slotRow[SLOT_##name] = traceRowOf(layer.functions, #name);                                     \
    if (traced.name != nullptr && functionRows[slotRow[SLOT_##name]].level > 0)                    \
        traced.name = traced##name;
        // Looks up the row of each listed slot and replaces the pointer only if the level is above
        // 0. A function that is not selected keeps the JVM's pointer and costs nothing extra.
        JVMPI_TRACED_SLOTS(JVMPI_WRAP_SLOT)
#undef JVMPI_WRAP_SLOT
        result = &traced;
    }
    if (hookEvents) {
        // At this point both tables hold the same NotifyEvent, so it does not matter which one is
        // read.
        agentHandler = result->NotifyEvent;
        // Goes into the JVM's own table, not the copy: the JVM sends events through its own table
        // and knows nothing of the other. The handler above must be stored first, since an event
        // may arrive as soon as this is set.
        jvm->NotifyEvent = tracedNotifyEvent;
    }
    return result;
}
