// The service-table trace: with the log category ovapi on, the agent publishes
// a copy of OVAPI_Interface whose selected slots log each call and its result,
// and puts a traced dispatch between itself and the client's dispatch function
// that logs each selected event. Counts and times are kept per row and written
// at jvm_shut_down and at data_dump_request; classes passing the class-load hook
// can be dumped before and after the client rewrote them.
//
// The copy replaces the agent's own table, so the agent's calls through the
// table (the suspend monitor, the lock pool) are traced too. The monitors
// behind the log's lock are entered directly, never through the table.

#include <string.h>

#include <string>

#include "agent.h"
#include "ovlog.h"
#include "trace_layer.h"
#include "ut_memory.h"

namespace {

// ---- Tables ------------------------------------------------------------------------------

bool inDefaultEventSet(int id)
{
    // The two range tests rest on the numeric order of the event ids. A new id up to
    // jvm_shut_down, or from ctrl_data_reset_request upwards, joins the default set by its
    // position alone; one in between has to be named here.
    return id <= AG_EVENT_JVM_SHUT_DOWN || id == AG_EVENT_MONITOR_DUMP ||
           id == AG_EVENT_THREAD_END || id == AG_EVENT_THREAD_START ||
           id == AG_EVENT_CTRL_BREAKPOINT_START || id >= AG_EVENT_CTRL_DATA_RESET_REQUEST;
}

// Indexed by event id. The rows are empty until setUpServiceTrace gives them their names, because
// those come from AG_EventName at run time.
TraceRow eventRows[AG_EVENT_COUNT];

// The second field marks the rows of the default selection, as inDefaultEventSet does for events.
// The order differs from that of the SLOT_ values: RawMonitorDestroy is row 21 here but slot 12,
// so a slot value must go through slotRow before it is used as an index. The unnamed row and
// GetObjectIDFromRef have no wrapper.
TraceRow functionRows[] = {
    {"GetFreeMemory", true, 0, 0, 0},
    {"GetTotalMemory", true, 0, 0, 0},
    {"EnableGC", true, 0, 0, 0},
    {"DisableGC", true, 0, 0, 0},
    {"RunGC", true, 0, 0, 0},
    {"CreateSystemThread", true, 0, 0, 0},
    {"SuspendThread", true, 0, 0, 0},
    {"ResumeThread", true, 0, 0, 0},
    {"GetCurrentThread", true, 0, 0, 0},
    {"GetCurrentThreadCpuTime", true, 0, 0, 0},
    {"GetThreadCpuTime", true, 0, 0, 0},
    {nullptr, false, 0, 0, 0},
    {"GetObjectIDFromRef", false, 0, 0, 0},
    {"ProfilerExit", true, 0, 0, 0},
    {"GetHYLAClass", true, 0, 0, 0},
    {"RequestEvent", true, 0, 0, 0},
    {"RawMonitorCreate", true, 0, 0, 0},
    {"RawMonitorEnter", false, 0, 0, 0},
    {"RawMonitorExit", false, 0, 0, 0},
    {"RawMonitorWait", false, 0, 0, 0},
    {"RawMonitorNotifyAll", false, 0, 0, 0},
    {"RawMonitorDestroy", true, 0, 0, 0},
    {"GetLoadedClassCount", false, 0, 0, 0},
};

TraceLayer layer("ovapi", {eventRows, AG_EVENT_COUNT},
                 {functionRows, (int)(sizeof functionRows / sizeof functionRows[0])});

// ---- State, written once at start-up --------------------------------------------------------

bool eventTrace = false;
// The table as it was before tracing. The wrappers call through this copy, so it has to keep the
// original functions after the published table has been overwritten.
OVAPI_Interface untraced;
OVAPI_Interface traced;
// The function that tracedDispatch passes each event on to. agentTraceDispatch stores it before it
// hands out tracedDispatch, which calls it without a null test.
AG_DispatchFn clientDispatch = nullptr;
// The calling thread's open collection windows.
thread_local int windowHolds = 0;

// The slots of the service table, each with its traced wrapper; a slot finds
// its row by name.
#define OVAPI_TRACED_SLOTS(X)                                                                      \
    X(GetFreeMemory)                                                                               \
    X(GetTotalMemory)                                                                              \
    X(EnableGC)                                                                                    \
    X(DisableGC)                                                                                   \
    X(RunGC)                                                                                       \
    X(CreateSystemThread)                                                                          \
    X(SuspendThread)                                                                               \
    X(ResumeThread)                                                                                \
    X(GetCurrentThread)                                                                            \
    X(GetCurrentThreadCpuTime)                                                                     \
    X(GetThreadCpuTime)                                                                            \
    X(RawMonitorCreate)                                                                            \
    X(RawMonitorDestroy)                                                                           \
    X(RawMonitorEnter)                                                                             \
    X(RawMonitorExit)                                                                              \
    X(RawMonitorNotifyAll)                                                                         \
    X(RawMonitorWait)                                                                              \
    X(ProfilerExit)                                                                                \
    X(GetHYLAClass)                                                                                \
    X(RequestEvent)                                                                                \
    X(GetLoadedClassCount)

// Generated from the slot list, so a name added there gets its index, its slotRow entry and its
// wrapping step together. It also needs a function named traced plus the slot name, or the
// wrapping step does not compile, and a row of the same name in functionRows.
enum {
#define OVAPI_SLOT_ENUM(name) SLOT_##name,
    OVAPI_TRACED_SLOTS(OVAPI_SLOT_ENUM)
#undef OVAPI_SLOT_ENUM
    SLOT_COUNT
};

// Maps a SLOT_ value to its index in functionRows. It is filled for each listed slot, wrapped or
// not.
int slotRow[SLOT_COUNT];

// ---- Wrappers --------------------------------------------------------------------------------

// Wrapper lines have no level test: a wrapper is installed only for a row
// whose level is above 0.
template <class Call>
auto measured(int slot, Call call)
{
    return layer.measure(functionRows[slotRow[slot]], call);
}

void *key()
{
    // Asks the untraced table, because the published slot may hold tracedGetCurrentThread, which
    // would add two lines of its own to each traced call. An empty slot gives a null thread in the
    // line.
    return untraced.GetCurrentThread != nullptr ? (void *)untraced.GetCurrentThread() : nullptr;
}

const char *monitorName(OVAPI_Monitor *monitor)
{
    return monitor != nullptr ? traceText(monitor->name) : "(null)";
}

jlong tracedGetFreeMemory(JNIEnv *env)
{
    // The wrappers write one line before the call and one after it, so a call that blocks or does
    // not come back still shows up by its first line. The two heap queries print the environment
    // they are given and need no key().
    layer.line("ovapi: %p: GetFreeMemory()\n", (void *)env);
    jlong result = measured(SLOT_GetFreeMemory, [&] { return untraced.GetFreeMemory(env); });
    layer.line("ovapi: %p: GetFreeMemory(): %lld\n", (void *)env, (long long)result);
    return result;
}

jlong tracedGetTotalMemory(JNIEnv *env)
{
    layer.line("ovapi: %p: GetTotalMemory()\n", (void *)env);
    jlong result = measured(SLOT_GetTotalMemory, [&] { return untraced.GetTotalMemory(env); });
    layer.line("ovapi: %p: GetTotalMemory(): %lld\n", (void *)env, (long long)result);
    return result;
}

void tracedEnableGC()
{
    void *thread = key();
    layer.line("ovapi: %p: EnableGC()\n", thread);
    measured(SLOT_EnableGC, [&] { untraced.EnableGC(); });
    layer.line("ovapi: %p: EnableGC(): ok\n", thread);
}

void tracedDisableGC()
{
    void *thread = key();
    layer.line("ovapi: %p: DisableGC()\n", thread);
    measured(SLOT_DisableGC, [&] { untraced.DisableGC(); });
    layer.line("ovapi: %p: DisableGC(): ok\n", thread);
}

int tracedRunGC()
{
    void *thread = key();
    layer.line("ovapi: %p: RunGC()\n", thread);
    int result = measured(SLOT_RunGC, [&] { return untraced.RunGC(); });
    layer.line("ovapi: %p: RunGC(): ok\n", thread);
    return result;
}

int tracedCreateSystemThread(const char *name, int priority, void (*function)(void *))
{
    void *thread = key();
    layer.line("ovapi: %p: CreateSystemThread(\"%<utf8:s>\", %ld, %p)\n", thread, traceText(name),
               (long)priority, (void *)function);
    int result = measured(SLOT_CreateSystemThread,
                          [&] { return untraced.CreateSystemThread(name, priority, function); });
    layer.line("ovapi: %p: CreateSystemThread(): %d\n", thread, result);
    return result;
}

int tracedSuspendThread(OVAPI_Thread *target)
{
    void *thread = key();
    layer.line("ovapi: %p: SuspendThread(%p)\n", thread, (void *)target);
    int result = measured(SLOT_SuspendThread, [&] { return untraced.SuspendThread(target); });
    layer.line("ovapi: %p: SuspendThread(): %d\n", thread, result);
    return result;
}

int tracedResumeThread(OVAPI_Thread *target)
{
    void *thread = key();
    layer.line("ovapi: %p: ResumeThread(%p)\n", thread, (void *)target);
    int result = measured(SLOT_ResumeThread, [&] { return untraced.ResumeThread(target); });
    layer.line("ovapi: %p: ResumeThread(): %d\n", thread, result);
    return result;
}

JNIEnv *tracedGetCurrentThread()
{
    // These lines have no thread column: the current thread is the very result being asked for,
    // and it appears in the second line.
    layer.line("ovapi: GetCurrentThread()\n");
    JNIEnv *result = measured(SLOT_GetCurrentThread, [&] { return untraced.GetCurrentThread(); });
    layer.line("ovapi: GetCurrentThread(): %p\n", (void *)result);
    return result;
}

int64_t tracedGetCurrentThreadCpuTime(OVAPI_Thread *target)
{
    void *thread = key();
    layer.line("ovapi: %p: GetCurrentThreadCpuTime()\n", thread);
    int64_t result = measured(SLOT_GetCurrentThreadCpuTime,
                              [&] { return untraced.GetCurrentThreadCpuTime(target); });
    layer.line("ovapi: %p: GetCurrentThreadCpuTime(): %lld\n", thread, (long long)result);
    return result;
}

int64_t tracedGetThreadCpuTime(OVAPI_Thread *target)
{
    void *thread = key();
    layer.line("ovapi: %p: GetThreadCpuTime(%p)\n", thread, (void *)target);
    int64_t result =
        measured(SLOT_GetThreadCpuTime, [&] { return untraced.GetThreadCpuTime(target); });
    layer.line("ovapi: %p: GetThreadCpuTime(): %lld\n", thread, (long long)result);
    return result;
}

OVAPI_Monitor *tracedRawMonitorCreate(const char *name)
{
    void *thread = key();
    layer.line("ovapi: %p: RawMonitorCreate(\"%<utf8:s>\")\n", thread, traceText(name));
    OVAPI_Monitor *result =
        measured(SLOT_RawMonitorCreate, [&] { return untraced.RawMonitorCreate(name); });
    layer.line("ovapi: %p: RawMonitorCreate(\"%<utf8:s>\"): %p\n", thread, traceText(name),
               (void *)result);
    return result;
}

void tracedRawMonitorDestroy(OVAPI_Monitor *monitor)
{
    void *thread = key();
    // The monitor and its name are gone after the call.
    char *name = UT_STRALLOC(monitorName(monitor));
    layer.line("ovapi: %p: RawMonitorDestroy(%p: \"%<utf8:s>\")\n", thread, (void *)monitor, name);
    measured(SLOT_RawMonitorDestroy, [&] { untraced.RawMonitorDestroy(monitor); });
    layer.line("ovapi: %p: RawMonitorDestroy(%p: \"%<utf8:s>\"): ok\n", thread, (void *)monitor,
               name);
    UT_FREE(name);
}

// Enter, exit and notify share one form.
template <int Slot>
void monitorCall(const char *name, void (*OVAPI_Interface::*slot)(OVAPI_Monitor *),
                 OVAPI_Monitor *monitor)
{
    // Slot chooses the row that is measured and the member pointer chooses the function that is
    // called, so both must name the same slot. The name is read again after the call, which is why
    // RawMonitorDestroy cannot use this form and works from a copy of the name.
    void *thread = key();
    layer.line("ovapi: %p: %s(%p: \"%<utf8:s>\")\n", thread, name, (void *)monitor,
               monitorName(monitor));
    measured(Slot, [&] { (untraced.*slot)(monitor); });
    layer.line("ovapi: %p: %s(%p: \"%<utf8:s>\"): ok\n", thread, name, (void *)monitor,
               monitorName(monitor));
}

void tracedRawMonitorEnter(OVAPI_Monitor *monitor)
{
    monitorCall<SLOT_RawMonitorEnter>("RawMonitorEnter", &OVAPI_Interface::RawMonitorEnter,
                                      monitor);
}

void tracedRawMonitorExit(OVAPI_Monitor *monitor)
{
    monitorCall<SLOT_RawMonitorExit>("RawMonitorExit", &OVAPI_Interface::RawMonitorExit, monitor);
}

void tracedRawMonitorNotifyAll(OVAPI_Monitor *monitor)
{
    monitorCall<SLOT_RawMonitorNotifyAll>("RawMonitorNotifyAll",
                                          &OVAPI_Interface::RawMonitorNotifyAll, monitor);
}

void tracedRawMonitorWait(OVAPI_Monitor *monitor, int64_t millis)
{
    void *thread = key();
    layer.line("ovapi: %p: RawMonitorWait(%p: \"%<utf8:s>\", %ld)\n", thread, (void *)monitor,
               monitorName(monitor), (long)millis);
    // The untraced call gets the full 64-bit time; the narrowing to long concerns the log lines
    // alone.
    measured(SLOT_RawMonitorWait, [&] { untraced.RawMonitorWait(monitor, millis); });
    layer.line("ovapi: %p: RawMonitorWait(%p: \"%<utf8:s>\", %ld): ok\n", thread, (void *)monitor,
               monitorName(monitor), (long)millis);
}

void tracedProfilerExit(int code)
{
    void *thread = key();
    layer.line("ovapi: %p: ProfilerExit(%ld)\n", thread, (long)code);
    measured(SLOT_ProfilerExit, [&] { untraced.ProfilerExit(code); });
    // Written only if the call comes back. When it ends the process, the line before it is the
    // last one of this wrapper.
    layer.line("ovapi: %p: ProfilerExit() returned!\n", thread);
}

const char *tracedGetHYLAClass()
{
    void *thread = key();
    layer.line("ovapi: %p: GetHYLAClass()\n", thread);
    const char *result = measured(SLOT_GetHYLAClass, [&] { return untraced.GetHYLAClass(); });
    layer.line("ovapi: %p: GetHYLAClass(): %<utf8:s>\n", thread, traceText(result));
    return result;
}

const char *eventName(int id)
{
    // An id outside the event table is printed as unknown and never reaches AG_EventName.
    return id >= 0 && id < AG_EVENT_COUNT ? AG_EventName(id) : "unknown";
}

int tracedRequestEvent(int event, void *data)
{
    void *thread = key();
    layer.line("ovapi: %p: RequestEvent(%s, %p)\n", thread, eventName(event), data);
    int result = measured(SLOT_RequestEvent, [&] { return untraced.RequestEvent(event, data); });
    layer.line("ovapi: %p: RequestEvent(): %d\n", thread, result);
    return result;
}

int tracedGetLoadedClassCount()
{
    void *thread = key();
    layer.line("ovapi: %p: GetLoadedClassCount()\n", thread);
    int result = measured(SLOT_GetLoadedClassCount, [&] { return untraced.GetLoadedClassCount(); });
    layer.line("ovapi: %p: GetLoadedClassCount(): %ld\n", thread, (long)result);
    return result;
}

// ---- The traced dispatch ---------------------------------------------------------------------

const char *const arrayKinds[] = {"",          "bad array: 1", "[]",      "bad array: 3",
                                  "boolean[]", "char[]",       "float[]", "double[]",
                                  "byte[]",    "short[]",      "int[]",   "long[]"};

const char *arrayKind(int32_t kind)
{
    // The table has 12 entries, so kind 10 gives int[] and kind 12 gives bad array. Kind 0 gives
    // an empty text, which leaves the class name in the line without a suffix.
    return kind >= 0 && kind < (int32_t)(sizeof arrayKinds / sizeof arrayKinds[0])
               ? arrayKinds[kind]
               : "bad array";
}

// The thread of an event line: the thread's JNI environment, else its record,
// else the dispatcher's per-thread record.
void appendThread(std::string &text, const AG_Event *event)
{
    // The prefix tells which address was printed: none for a JNI environment, thread for a thread
    // record, tls for the dispatcher's record. A null tls ends in the last branch too.
    AG_TLS *tls = event->tls;
    if (tls != nullptr && tls->thread != nullptr && tls->thread->data.env != nullptr)
        traceAppend(text, "%s%p", "", (void *)tls->thread->data.env);
    else if (tls != nullptr && tls->thread != nullptr)
        traceAppend(text, "%s%p", "thread ", (void *)tls->thread);
    else
        traceAppend(text, "%s%p", "tls ", (void *)tls);
}

void appendClassLoad(std::string &text, const OVAPI_Class *cls, unsigned int level)
{
    if (cls == nullptr)
        return;
    // Id and name appear at each level that logs the event. Level 3 adds the client2 text and the
    // number of methods, and level 4 lists the methods, each on a line of its own.
    traceAppend(text, ": %d %<utf8:s>", (int)cls->classId, traceText(cls->name));
    if (level < 3)
        return;
    // client2 is a number that holds the address of a C string, so a value other than 0 must point
    // to readable text.
    if (cls->client2 != 0)
        traceAppend(text, " (%<utf8:s>)", (const char *)cls->client2);
    if (cls->methodCount > 0)
        traceAppend(text, " %ld methods", (long)cls->methodCount);
    if (level < 4 || cls->methodCount <= 0 || cls->methods == nullptr)
        return;
    text += ":";
    for (int32_t i = 0; i < cls->methodCount; i++) {
        const OVAPI_Method *m = cls->methods[i];
        // Empty method entries are skipped, so fewer methods can be listed than the count printed
        // above.
        if (m == nullptr)
            continue;
        traceAppend(text, "\novapi: method: %p (%d): %<utf8:s>%<utf8:s>", (const void *)m,
                    (int)m->methodId, traceText(m->name), traceText(m->signature));
    }
}

void appendDetails(std::string &text, const AG_Event *event, int id, unsigned int level,
                   const char *dumpedName)
{
    // The event's data is a union, and the id decides which member may be read. A new case must
    // use the member that its event fills in; ids without a case add nothing to the line.
    const auto &u = event->u;
    switch (id) {
    case AG_EVENT_CLASS_LOAD: appendClassLoad(text, u.cls, level); break;
    case AG_EVENT_CLASS_LOAD_HOOK:
        if (u.classBytes == nullptr)
            break;
        traceAppend(text, ": %ld", (long)u.classBytes->length);
        // dumpedName is filled by the first class dump in tracedDispatch, which is made whenever
        // the level is above 2. This test has to keep the same limit.
        if (level >= 3)
            traceAppend(text, " %<utf8:s>", traceText(dumpedName));
        break;
    case AG_EVENT_GC_DATA:
        traceAppend(text, ": %I64d, %I64dns", (long long)u.gcData.start, (long long)u.gcData.total);
        break;
    case AG_EVENT_TRIGGER: traceAppend(text, ": %d", (int)u.trigger); break;
    case AG_EVENT_LINE_CHANGED: traceAppend(text, ": %d", (int)u.line); break;
    case AG_EVENT_EXECUTE_CONDITION:
    case AG_EVENT_EXECUTE_SWITCH:
        if (u.idValue != nullptr)
            traceAppend(text, ": %d %d", (int)u.idValue->id, (int)u.idValue->value);
        break;
    case AG_EVENT_METHOD_ENTRY:
    case AG_EVENT_METHOD_EXIT:
    case AG_EVENT_CATCH_EXCEPTION:
        if (u.method != nullptr)
            traceAppend(text, ": %d %<utf8:s>", (int)u.method->methodId, traceText(u.method->name));
        break;
    case AG_EVENT_MONITOR_DUMP:
        traceAppend(text, ": %p -> %p", (const void *)u.monitorDump.start,
                    (const void *)u.monitorDump.end);
        break;
    case AG_EVENT_DEADLOCK_GRAPH_START:
        // The step through uint32_t keeps a negative count from being sign-extended where long has
        // 64 bits: -1 prints as 4294967295 on each platform.
        traceAppend(text, ": %lu", (unsigned long)(uint32_t)u.count);
        break;
    case AG_EVENT_DEADLOCK_GRAPH_ADD_NODE:
    case AG_EVENT_DEADLOCK_GRAPH_ADD_EDGES:
        traceAppend(text, ": %p %p", (void *)(intptr_t)u.graph.monitor,
                    (void *)(intptr_t)u.graph.thread);
        break;
    case AG_EVENT_OBJECT_ALLOC:
        if (u.alloc == nullptr)
            break;
        traceAppend(text, ": %p", (void *)u.alloc->objectId);
        // Level 2 adds the class name, the array kind and the size. A missing class or class name
        // is printed as unknown.
        if (level >= 2)
            traceAppend(text, " %s%s %d",
                        u.alloc->cls != nullptr && u.alloc->cls->name != nullptr
                            ? u.alloc->cls->name
                            : "unknown",
                        arrayKind(u.alloc->isArray), (int)u.alloc->size);
        break;
    case AG_EVENT_THREAD_END:
    case AG_EVENT_THREAD_START:
        if (u.thread == nullptr)
            break;
        traceAppend(text, ": %p \"%<utf8:s>\" (\"%<utf8:s>\", \"%<utf8:s>\")",
                    (void *)u.thread->env, traceText(u.thread->name),
                    traceText(u.thread->groupName), traceText(u.thread->parentName));
        break;
    case AG_EVENT_CTRL_BREAKPOINT_STOP:
        traceAppend(text, ": %#x %lld", (unsigned int)u.breakpoint.flags,
                    (long long)u.breakpoint.time);
        break;
    case AG_EVENT_CTRL_SEND_SNAPSHOT:
        traceAppend(text, ": \"%s\" (%s)", traceText(u.snapshot.name), traceText(u.snapshot.cause));
        break;
    default: break;
    }
}

int tracedDispatch(AG_Event *event)
{
    const TraceSetting &setting = layer.setting;
    // The requested flag is taken off to find the row, but the event itself stays unchanged, so
    // the client still sees the flag. An id outside the table has no row and counts as level 0; it
    // is still passed to the client.
    int id = event->type & ~AG_REQUESTED_EVENT;
    TraceRow *row = id >= 0 && id < AG_EVENT_COUNT ? &eventRows[id] : nullptr;
    unsigned int level = row != nullptr ? row->level : 0;
    layer.countEvent(row, id == AG_EVENT_JVM_SHUT_DOWN || id == AG_EVENT_DATA_DUMP_REQUEST);

    // The window opens before the first line about gc_start and closes after the last line about
    // gc_finish, so the lines between them fall inside it. windowHolds is kept per thread, so a
    // window has to be closed on the thread that opened it.
    if (id == AG_EVENT_GC_START)
        traceWindowOpen(layer.log, windowHolds);
    AG_ClassBytes *bytes = id == AG_EVENT_CLASS_LOAD_HOOK ? event->u.classBytes : nullptr;
    char *dumpedName = nullptr;
    // This is the class as it reached the agent, so it has to be written before the client runs.
    // It takes a dump setting of 2 or a level of 3, while the dump after the client takes a
    // setting of 1 or a level of 2. With dump 1 and level 0 just the rewritten class is written;
    // with dump 2 both are.
    if (bytes != nullptr && (setting.dump > 1 || level > 2))
        dumpClass(setting.dumpDir.c_str(), bytes->bytes, bytes->length, setting.mkdirs != 0,
                  &dumpedName);

    if (level > 0) {
        std::string text = "ovapi: ";
        appendThread(text, event);
        traceAppend(text, " event %lu %s%s", (unsigned long)id,
                    (event->type & AG_REQUESTED_EVENT) != 0 ? "requested " : "",
                    row->name != nullptr ? row->name : "unknown");
        appendDetails(text, event, id, level, dumpedName);
        // The event line is written before the client is called, so an event whose handling hangs
        // or crashes is already in the log.
        layer.lockedLine(text);
    }

    int result = 0;
    // Only the client's call is inside the timed part; building the lines and dumping classes are
    // not. The client's result is carried out through the captured variable and returned at the
    // end.
    layer.timeEvent(row, [&] { result = clientDispatch(event); });
    if (level >= 2) {
        std::string text = "ovapi: ";
        appendThread(text, event);
        layer.line("%s event %d ok\n", text.c_str(), id);
    }

    if (id == AG_EVENT_GC_FINISH)
        traceWindowClose(layer.log, windowHolds);
    UT_FREE(dumpedName);
    if (bytes != nullptr && (setting.dump != 0 || level > 1))
        dumpClass(setting.dumpDir.c_str(), bytes->newBytes, bytes->newLength, setting.mkdirs != 0,
                  nullptr);
    return result;
}

} // namespace

OVAPI_Interface *setUpServiceTrace(OVAPI_Interface *table)
{
    // The rows need their names and default marks before layer.select runs, and the row levels are
    // read only after it. Filling them again also sets their remaining fields back to 0.
    for (int i = 0; i < AG_EVENT_COUNT; i++)
        eventRows[i] = {AG_EventName(i), inDefaultEventSet(i), 0, 0, 0};
    layer.select(agent.log);
    const TraceSetting &setting = layer.setting;
    // When the settings name nothing, both events and functions are traced.
    bool defaultCase = !setting.named;
    // Statistics and class dumps also need the traced dispatch, since tracedDispatch is where
    // events are counted and classes dumped. With just events selected the table is returned as it
    // came, but eventTrace is on and agentTraceDispatch still puts the trace in between.
    eventTrace = defaultCase || setting.event != 0 || setting.statistics() || setting.dump != 0;
    if (!(defaultCase || setting.func != 0 || setting.statistics()))
        return table;

    // Both are copies by value. agentTraceServiceTable later writes the traced slots into the very
    // table passed in here, and wrappers that called through a pointer to it would call
    // themselves.
    untraced = *table;
    traced = *table;
    // A slot the JVM interface in use cannot serve stays empty: callers test it.
#define OVAPI_WRAP_SLOT(name)                                                                      \
    slotRow[SLOT_##name] = traceRowOf(layer.functions, #name);                                     \
    if (traced.name != nullptr && functionRows[slotRow[SLOT_##name]].level > 0)                    \
        traced.name = traced##name;
    // Looks up the row of each listed slot and puts the wrapper in place where the slot is filled
    // and the row's level is above 0. Other slots keep the original function, so calls through
    // them cost nothing extra.
    OVAPI_TRACED_SLOTS(OVAPI_WRAP_SLOT)
#undef OVAPI_WRAP_SLOT
    return &traced;
}

void agentTraceServiceTable()
{
    // The traced slots are copied into agentInterface itself, so code that already holds its
    // address gets them too. The table has to be filled before this. A second call on the same
    // table would take the wrappers into untraced as if they were the originals, and each would
    // then call itself without end.
    OVAPI_Interface *published = setUpServiceTrace(&agentInterface);
    if (published != &agentInterface)
        agentInterface = *published;
}

AG_DispatchFn agentTraceDispatch(AG_DispatchFn client)
{
    // eventTrace is decided in setUpServiceTrace, so agentTraceServiceTable has to run first. A
    // null client is handed back as null, so the caller can still tell that there is no dispatch
    // function. One client is remembered; a later call replaces it.
    if (!eventTrace || client == nullptr)
        return client;
    clientDispatch = client;
    return tracedDispatch;
}

void agentTraceUnheardEvent(const AG_Event *event)
{
    // The collection window ends with the collection, heard or not.
    if (eventTrace && event->type == AG_EVENT_GC_FINISH)
        traceWindowClose(layer.log, windowHolds);
}

void agentResetServiceTrace()
{
    // The published table and the row levels stay as they are, so wrappers already installed go on
    // working. A tracedDispatch pointer handed out earlier must no longer be in use, because the
    // client behind it is now null.
    eventTrace = false;
    clientDispatch = nullptr;
    layer.setting = TraceSetting();
}
