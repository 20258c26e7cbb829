// The JVMTI trace layer's set-up and its traced callbacks. A traced callback
// writes its line at level 1 of its event's trace level, calls the agent's
// callback between two counter reads, adds the event to its row and writes its
// "ok" line at level 2; VMDeath and DataDumpRequest then write the statistics.
// ClassFileLoadHook also dumps the class as the JVM gave it and as the agent
// handed it back. The collection callbacks run on the VM thread inside the
// collector's safepoint: their lines go to the queue and their counts to the
// held counts, so they never wait for a lock a parked Java thread may hold.

#include <stdarg.h>
#include <string.h>

#include "jvmti_trace.h"
#include "jvmti_trace_format.h"
#include "jvmti_trace_state.h"
#include "ovlog.h"
#include "trace_layer.h"
#include "ut_memory.h"

namespace jvmtitrace {

// Set-up numbers a row for each event, lets the layer choose the trace levels and then puts
// wrappers into a static copy of the agent's callbacks; an event at level 0 keeps the agent's own
// pointer, VMDeath excepted. The wrappers reach the original callback through state.agent. Whether
// the thread may wait for the log's lock is asked around each callback and picks between direct
// printing and counting, or the queue and the held counts. The next direct line empties the queue,
// while held counts stay apart until printStatistics folds them in. Set-up must finish before the
// returned structure is registered.
State state;
// Raw monitors this thread has entered through the traced function table and not yet left.
// Traced::call changes it after a successful Enter or Exit; being per thread, it needs no lock.
thread_local int rawMonitorsHeld = 0;

// With wait set, the line is printed under the log's lock; otherwise it goes to the queue without
// touching that lock. Before set-up, or with the category off, state.log is null and the line is
// dropped.
void traceLine(bool wait, bool stamped, const char *format, ...)
{
    OVLog *log = state.log;
    if (log == nullptr)
        return;
    va_list args;
    va_start(args, format);
    bool withTimestamp = stamped && log->getTimestamp();
    if (wait) {
        // Draining under the same lock hold puts lines queued earlier ahead of this one and keeps
        // other direct lines from landing between them.
        OVLockGuard<OVLog> hold(*log);
        state.queue.drain(log);
        log->vprint(withTimestamp, format, args);
    } else {
        // The queue has to finish with args during add, because va_end below ends the list's life.
        state.queue.add(withTimestamp, format, args);
    }
    va_end(args);
}

// Adds one call to a row, either under the statistics lock or, when the thread must not wait, in
// the row's atomic held counts. A reader of the row alone misses the held part until
// printStatistics has folded it in.
void traceAccountRow(TraceRow &row, HeldCounts &held, bool wait, int64_t ticks)
{
    const TraceSetting &setting = state.layer.setting;
    if (wait) {
        traceAccount(state.layer.statsLock, setting, row, ticks);
        return;
    }
    // Time and count are gated separately: with only count on, two calls of 500 ticks leave count
    // 2 and ticks 0. Relaxed order is enough because no other data is published through these
    // totals.
    if (setting.time != 0)
        held.ticks.fetch_add(ticks, std::memory_order_relaxed);
    if (setting.count != 0)
        held.count.fetch_add(1, std::memory_order_relaxed);
}

// Folds the held counts into the rows and prints them. It takes the statistics lock, so callers
// first check that the thread may wait.
void printStatistics()
{
    if (state.log == nullptr)
        return;
    OVLockGuard<TraceLogLock> hold(state.layer.statsLock);
    // Drained before the statistics test, so queued lines reach the log even when neither counting
    // nor timing was asked for.
    state.queue.drain(state.log);
    if (!state.layer.setting.statistics())
        return;
    // exchange takes the value and clears it in one step, so an increment from another thread is
    // not lost and a second dump does not add the same calls again: a row at 10 with 3 held
    // becomes 13 and the held count 0.
    auto fold = [](TraceRow *rows, HeldCounts *held, int count) {
        for (int i = 0; i < count; i++) {
            rows[i].count += held[i].count.exchange(0, std::memory_order_relaxed);
            rows[i].ticks += held[i].ticks.exchange(0, std::memory_order_relaxed);
        }
    };
    fold(state.events, state.eventsHeld, EVENT_ROWS);
    fold(state.functions, state.functionsHeld, FUNCTION_ROWS);
    state.layer.printStats();
}

// Gives the calling thread's JNI environment as its key in the trace lines, or null when there is
// no JavaVM or the thread is not attached.
void *threadKey(const jint *versions, int count)
{
    if (state.vm == nullptr)
        return nullptr;
    for (int i = 0; i < count; i++) {
        void *env = nullptr;
        jint result = state.vm->GetEnv(&env, versions[i]);
        if (result == JNI_OK)
            return env;
        // Only a refused version is worth another try with an older one; any other error, such as
        // JNI_EDETACHED, would come back for each version.
        if (result != JNI_EVERSION)
            return nullptr;
    }
    return nullptr;
}

namespace {

// Tried newest first; the count passed in keyOf has to match this array's length.
const jint callbackKeyVersions[] = {JNI_VERSION_1_4, JNI_VERSION_1_2, JNI_VERSION_1_1};

// The named events: number, the agent's callback slot and the format of the
// callback's arguments.
#define JVMTI_TRACE_CALLBACKS(C)                                                                   \
    C(50, VMInit, "(%p, %p, %p)")                                                                  \
    C(51, VMDeath, "(%p, %p)")                                                                     \
    C(52, ThreadStart, "(%p, %p, %p)")                                                             \
    C(53, ThreadEnd, "(%p, %p, %p)")                                                               \
    C(55, ClassLoad, "(%p, %p, %p, %p)")                                                           \
    C(56, ClassPrepare, "(%p, %p, %p, %p)")                                                        \
    C(57, VMStart, "(%p, %p)")                                                                     \
    C(58, Exception, "(%p, %p, %p, %p, %I64d, %p, %p, %I64d)")                                     \
    C(59, ExceptionCatch, "(%p, %p, %p, %p, %I64d, %p)")                                           \
    C(60, SingleStep, "(%p, %p, %p, %p, %I64d)")                                                   \
    C(61, FramePop, "(%p, %p, %p, %p, %d)")                                                        \
    C(62, Breakpoint, "(%p, %p, %p, %p, %I64d)")                                                   \
    C(63, FieldAccess, "(%p, %p, %p, %p, %I64d, %p, %p, %p)")                                      \
    C(64, FieldModification, "(%p, %p, %p, %p, %I64d, %p, %p, %p, %c, %p)")                        \
    C(65, MethodEntry, "(%p, %p, %p, %p)")                                                         \
    C(66, MethodExit, "(%p, %p, %p, %p, %d, %p)")                                                  \
    C(67, NativeMethodBind, "(%p, %p, %p, %p, %p, %p)")                                            \
    C(68, CompiledMethodLoad, "(%p, %p, %ld, %p, %ld, %p, %p)")                                    \
    C(69, CompiledMethodUnload, "(%p, %p, %p)")                                                    \
    C(70, DynamicCodeGenerated, "(%p, %<utf8:s>, %p, %ld)")                                        \
    C(71, DataDumpRequest, "(%p)")                                                                 \
    C(73, MonitorWait, "(%p, %p, %p, %p, %I64d)")                                                  \
    C(74, MonitorWaited, "(%p, %p, %p, %p, %d)")                                                   \
    C(75, MonitorContendedEnter, "(%p, %p, %p, %p)")                                               \
    C(76, MonitorContendedEntered, "(%p, %p, %p, %p)")                                             \
    C(81, GarbageCollectionStart, "(%p)")                                                          \
    C(82, GarbageCollectionFinish, "(%p)")                                                         \
    C(83, ObjectFree, "(%p, 0x%I64X)")                                                             \
    C(84, VMObjectAlloc, "(%p, %p, %p, %p, %p, %I64d)")

// Maps a row index to its event's trace name. Indexes without an event here, such as 72, 77 to 80
// and those below 50, give null, and set-up stores that null in the row.
const char *eventNameOf(int number)
{
    switch (number) {
    case 50: return "vm_init";
    case 51: return "vm_death";
    case 52: return "thread_start";
    case 53: return "thread_end";
    case 54: return "class_file_load_hook";
    case 55: return "class_load";
    case 56: return "class_prepare";
    case 57: return "vm_start";
    case 58: return "exception";
    case 59: return "exception_catch";
    case 60: return "single_step";
    case 61: return "frame_pop";
    case 62: return "breakpoint";
    case 63: return "field_access";
    case 64: return "field_modification";
    case 65: return "method_entry";
    case 66: return "method_exit";
    case 67: return "native_method_bind";
    case 68: return "compiled_method_load";
    case 69: return "compiled_method_unload";
    case 70: return "dynamic_code_generated";
    case 71: return "data_dump_request";
    case 73: return "monitor_wait";
    case 74: return "monitor_waited";
    case 75: return "monitor_contended_enter";
    case 76: return "monitor_contended_entered";
    case 81: return "garbage_collection_start";
    case 82: return "garbage_collection_finish";
    case 83: return "object_free";
    case 84: return "vm_object_alloc";
    default: return nullptr;
    }
}

// Numbers 50 to 57 cover start, end and class events, so 54 is in the set while 60, single_step,
// has to be selected.
bool inDefaultEventSet(int number)
{
    return (number >= 50 && number <= 57) || number == 71 || number == 81 || number == 82;
}

// Literal concatenation builds the texts at compile time: for VMDeath, before becomes "jvmti: %p:
// VMDeath(%p, %p)\n". Its first %p is the thread key, which args leaves out because the format
// check covers the callback's own arguments only.
#define JVMTI_CALLBACK_ROW(number, slotName, format)                                               \
    struct Callback_##slotName {                                                                   \
        static constexpr int event = number;                                                       \
        static constexpr char args[] = format;                                                     \
        static constexpr char before[] = "jvmti: %p: " #slotName format "\n";                      \
        static constexpr char after[] = "jvmti: %p: " #slotName "(): ok\n";                        \
        static constexpr auto slot = &jvmtiEventCallbacks::slotName;                               \
    };
JVMTI_TRACE_CALLBACKS(JVMTI_CALLBACK_ROW)
#undef JVMTI_CALLBACK_ROW

template <class Row, class Fn>
struct TracedCallback;

// Matching on the slot's function-pointer type recovers the argument types, so one template yields
// a callback with the exact signature the JVM calls for each event.
template <class Row, class... A>
struct TracedCallback<Row, void(JNICALL *)(jvmtiEnv *, A...)> {
    static_assert(formatFits<jvmtiEnv *, A...>(Row::args),
                  "a traced callback's format fits its arguments");

    // The callback's own JNI environment when it has one, else the JavaVM's
    // answer for the calling thread.
    template <class First, class... Rest>
    static void *keyOf(First first, Rest...)
    {
        if constexpr (std::is_same_v<First, JNIEnv *>)
            return (void *)first;
        else
            return threadKey(callbackKeyVersions, 3);
    }

    // The level is read once, so the call's two lines follow the same setting. The ticks span the
    // agent's callback alone, not the writing of the lines.
    static void JNICALL call(jvmtiEnv *jvmti, A... args)
    {
        TraceRow &row = state.events[Row::event];
        unsigned int level = row.level;
        // The extra nullptr gives keyOf a first argument when the event has none beyond the
        // environment, as with GarbageCollectionStart.
        void *key = keyOf(args..., nullptr);
        if (level >= 1)
            traceLine(mayWaitForLog(key), true, Row::before, key, shown(jvmti), shown(args)...);
        int64_t start = traceTicks();
        (state.agent.*Row::slot)(jvmti, args...);
        int64_t ticks = traceTicks() - start;
        // Asked again because the agent's callback may have entered or left a raw monitor since
        // the first line.
        bool wait = mayWaitForLog(key);
        traceAccountRow(row, state.eventsHeld[Row::event], wait, ticks);
        if (level >= 2)
            traceLine(wait, true, Row::after, key);
        // Comes after the row was updated, so the statistics include this very event. If the
        // thread may not wait, nothing is printed and the held counts stay for a later call.
        if constexpr (Row::event == 51 || Row::event == 71)
            if (wait)
                printStatistics();
    }
};

// Written by hand rather than from the table because of the dumps around the agent's call. The
// name copy belongs to this function: both dumps get its address, so what the first leaves there
// the second sees, and it is freed once after them.
void JNICALL tracedClassFileLoadHook(jvmtiEnv *jvmti, JNIEnv *jni, jclass redefined, jobject loader,
                                     const char *name, jobject domain, jint length,
                                     const unsigned char *data, jint *newLength,
                                     unsigned char **newData)
{
    TraceRow &row = state.events[54];
    unsigned int level = row.level;
    const TraceSetting &setting = state.layer.setting;
    char *copy = name != nullptr ? UT_STRALLOC(name) : nullptr;
    const char *dir = setting.dumpDir.c_str();
    bool mkdirs = setting.mkdirs != 0;
    // With dump 1 only the class after the agent's call is written, with dump 2 both forms; a
    // level of 3 gives both whatever dump says.
    if (setting.dump > 1 || level > 2)
        dumpJvmtiClass(state.log, state.agentLock, dir, data, length, mkdirs, &copy);
    if (level >= 1)
        traceLine(mayWaitForLog(jni), true,
                  "jvmti: %p: ClassFileLoadHook(%p, %p, %p, %p, %<utf8:s>, %p, %ld, %p, %p, %p)\n",
                  (void *)jni, (void *)jvmti, (void *)jni, (void *)redefined, (void *)loader,
                  traceText(name), (void *)domain, (long)length, (const void *)data,
                  (void *)newLength, (void *)newData);
    int64_t start = traceTicks();
    state.agent.ClassFileLoadHook(jvmti, jni, redefined, loader, name, domain, length, data,
                                  newLength, newData);
    int64_t ticks = traceTicks() - start;
    bool wait = mayWaitForLog(jni);
    traceAccountRow(row, state.eventsHeld[54], wait, ticks);
    if (level >= 2)
        traceLine(wait, true, "jvmti: %p: ClassFileLoadHook(): ok\n", (void *)jni);
    if (setting.dump != 0 || level > 2) {
        // The agent's bytes count only if both output pointers exist, the data is non-null and the
        // length positive. A 900-byte class replaced by 1200 bytes is dumped as 1200; otherwise
        // the JVM's data is dumped with its own length.
        bool replaced =
            newData != nullptr && *newData != nullptr && newLength != nullptr && *newLength > 0;
        dumpJvmtiClass(state.log, state.agentLock, dir, replaced ? *newData : data,
                       replaced ? *newLength : length, mkdirs, &copy);
    }
    UT_FREE(copy);
}

// VMDeath when its event is not traced: only the lines still queued reach the
// log.
void JNICALL drainingVMDeath(jvmtiEnv *jvmti, JNIEnv *jni)
{
    // The agent's callback runs first, so lines it causes to be queued are drained too.
    state.agent.VMDeath(jvmti, jni);
    if (state.log != nullptr && mayWaitForLog(jni)) {
        OVLockGuard<OVLog> hold(*state.log);
        state.queue.drain(state.log);
    }
}

// Static, because wrapJvmtiCallbacks returns its address; a further call overwrites it.
jvmtiEventCallbacks traced;

} // namespace
} // namespace jvmtitrace

using namespace jvmtitrace;

// Needs the levels already selected and a non-null structure holding the agent's own callbacks.
// Passing the traced copy back in would make state.agent point at the wrappers, which would then
// call themselves without end.
const jvmtiEventCallbacks *wrapJvmtiCallbacks(const jvmtiEventCallbacks *agent)
{
    state.agent = *agent;
    traced = *agent;
    // An event the agent has no callback for stays without one, so enabling it
    // later never calls an empty slot.
#define JVMTI_WRAP_CALLBACK(number, slotName, format)                                              \
    if (traced.slotName != nullptr && state.events[number].level > 0)                              \
        traced.slotName = TracedCallback<Callback_##slotName, decltype(traced.slotName)>::call;
    JVMTI_TRACE_CALLBACKS(JVMTI_WRAP_CALLBACK)
#undef JVMTI_WRAP_CALLBACK
    if (traced.ClassFileLoadHook != nullptr && state.events[54].level > 0)
        traced.ClassFileLoadHook = tracedClassFileLoadHook;
    // A VMDeath slot still equal to the agent's was not wrapped by the table above, so this test
    // has to follow it.
    if (traced.VMDeath != nullptr && traced.VMDeath == state.agent.VMDeath)
        traced.VMDeath = drainingVMDeath;
    return &traced;
}

// The order matters: filling the rows resets their levels, select then works on the filled rows,
// and both wrap functions read the levels to decide which slots to replace.
const jvmtiEventCallbacks *setUpJvmtiTrace(OVLog *log, OVLock *agentLock, JavaVM *vm,
                                           jvmtiEnv *jvmti, const jvmtiEventCallbacks *agent)
{
    if (log == nullptr || log->getLevel("jvmti") == 0)
        return agent;
    OVLog_printIf(log, "init", 3, "init: setting up JVMTI debugging\n");
    state.log = log;
    state.agentLock = agentLock;
    state.vm = vm;
    state.queue.reset();
    for (int i = 0; i < EVENT_ROWS; i++) {
        state.events[i] = {eventNameOf(i), inDefaultEventSet(i), 0, 0, 0};
        // The held counts are atomics and are cleared one by one, since they cannot be assigned as
        // a whole like the row.
        state.eventsHeld[i].count = 0;
        state.eventsHeld[i].ticks = 0;
    }
    fillFunctionRows();
    state.layer.select(log);
    const TraceSetting &setting = state.layer.setting;
    bool defaultCase = !setting.named;
    // Statistics wrap both tables, since a wrapper does the counting. With func 0, event 1 and no
    // statistics, only the callbacks are wrapped.
    if (defaultCase || setting.func != 0 || setting.statistics())
        wrapJvmtiFunctions(jvmti);
    // The dump alone is reason enough to wrap here, because the class bytes are seen only in
    // ClassFileLoadHook.
    if (defaultCase || setting.event != 0 || setting.statistics() || setting.dump != 0)
        return wrapJvmtiCallbacks(agent);
    return agent;
}
