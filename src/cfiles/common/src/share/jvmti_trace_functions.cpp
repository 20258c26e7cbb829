// The JVMTI trace's function wrappers: one per function of the JVMTI 1.0
// interface (SetEventNotificationMode excepted: its argument list is
// open-ended), made from the table below. Each wrapper writes the line of its
// call (the thread key, the environment and the arguments), calls the JVM's
// function between two counter reads, adds the call to its row and writes the
// error code the call returned; nine functions also show a result read through
// their output pointer. Lines are written without a time stamp. A thread that
// holds a raw monitor entered through this table queues its lines (the agent's
// collection callback on the VM thread may be waiting for that monitor), as does
// a thread without a JNI environment.

#include <jni.h>
#include <jvmti.h>
#include <string.h>

#include "jvmti_trace.h"
#include "jvmti_trace_format.h"
#include "jvmti_trace_state.h"
#include "ovlog.h"
#include "ut_memory.h"

namespace jvmtitrace {
namespace {

// Every function of the JVMTI 1.0 interface, in the order of its name, with the
// format of its arguments (the environment first). A row is matched to its
// slot of the JDK's table by name.
#define JVMTI_TRACE_FUNCTIONS(F, N)                                                                \
    F(AddCapabilities, "(%p, %p)")                                                                 \
    F(AddToBootstrapClassLoaderSearch, "(%p, %<utf8:s>)")                                          \
    F(Allocate, "(%p, %I64d, %p)")                                                                 \
    F(ClearBreakpoint, "(%p, %p, %I64d)")                                                          \
    F(ClearFieldAccessWatch, "(%p, %p, %p)")                                                       \
    F(ClearFieldModificationWatch, "(%p, %p, %p)")                                                 \
    F(CreateRawMonitor, "(%p, %<utf8:s>, %p)")                                                     \
    F(Deallocate, "(%p, %p)")                                                                      \
    F(DestroyRawMonitor, "(%p, %p)")                                                               \
    F(DisposeEnvironment, "(%p)")                                                                  \
    F(ForceGarbageCollection, "(%p)")                                                              \
    F(GenerateEvents, "(%p, %p)")                                                                  \
    F(GetAllStackTraces, "(%p, %ld, %p, %p)")                                                      \
    F(GetAllThreads, "(%p, %p, %p)")                                                               \
    F(GetArgumentsSize, "(%p, %p, %p)")                                                            \
    F(GetAvailableProcessors, "(%p, %p)")                                                          \
    F(GetBytecodes, "(%p, %p, %p, %p)")                                                            \
    F(GetCapabilities, "(%p, %p)")                                                                 \
    F(GetClassFields, "(%p, %p, %p, %p)")                                                          \
    F(GetClassLoader, "(%p, %p, %p)")                                                              \
    F(GetClassLoaderClasses, "(%p, %p, %p, %p)")                                                   \
    F(GetClassMethods, "(%p, %p, %p, %p)")                                                         \
    F(GetClassModifiers, "(%p, %p, %p)")                                                           \
    F(GetClassSignature, "(%p, %p, %p, %p)")                                                       \
    F(GetClassStatus, "(%p, %p, %p)")                                                              \
    F(GetCurrentContendedMonitor, "(%p, %p, %p)")                                                  \
    F(GetCurrentThreadCpuTime, "(%p, %p)")                                                         \
    F(GetCurrentThreadCpuTimerInfo, "(%p, %p)")                                                    \
    F(GetEnvironmentLocalStorage, "(%p, %p)")                                                      \
    F(GetErrorName, "(%p, %p, %p)")                                                                \
    F(GetExtensionEvents, "(%p, %p, %p)")                                                          \
    F(GetExtensionFunctions, "(%p, %p, %p)")                                                       \
    F(GetFieldDeclaringClass, "(%p, %p, %p, %p)")                                                  \
    F(GetFieldModifiers, "(%p, %p, %p, %p)")                                                       \
    F(GetFieldName, "(%p, %p, %p, %p, %p, %p)")                                                    \
    F(GetFrameCount, "(%p, %p, %p)")                                                               \
    F(GetFrameLocation, "(%p, %p, %ld, %p, %p)")                                                   \
    F(GetImplementedInterfaces, "(%p, %p, %p, %p)")                                                \
    F(GetJLocationFormat, "(%p, %p)")                                                              \
    F(GetJNIFunctionTable, "(%p, %p)")                                                             \
    F(GetLineNumberTable, "(%p, %p, %p, %p)")                                                      \
    F(GetLoadedClasses, "(%p, %p, %p)")                                                            \
    F(GetLocalDouble, "(%p, %p, %ld, %ld, %p)")                                                    \
    F(GetLocalFloat, "(%p, %p, %ld, %ld, %p)")                                                     \
    F(GetLocalInt, "(%p, %p, %ld, %ld, %p)")                                                       \
    F(GetLocalLong, "(%p, %p, %ld, %ld, %p)")                                                      \
    F(GetLocalObject, "(%p, %p, %ld, %ld, %p)")                                                    \
    F(GetLocalVariableTable, "(%p, %p, %p, %p)")                                                   \
    F(GetMaxLocals, "(%p, %p, %p)")                                                                \
    F(GetMethodDeclaringClass, "(%p, %p, %p)")                                                     \
    F(GetMethodLocation, "(%p, %p, %p, %p)")                                                       \
    F(GetMethodModifiers, "(%p, %p, %p)")                                                          \
    F(GetMethodName, "(%p, %p, %p, %p, %p)")                                                       \
    F(GetObjectHashCode, "(%p, %p, %p)")                                                           \
    F(GetObjectMonitorUsage, "(%p, %p, %p)")                                                       \
    F(GetObjectSize, "(%p, %p, %p)")                                                               \
    F(GetObjectsWithTags, "(%p, %ld, %p, %p, %p, %p)")                                             \
    F(GetOwnedMonitorInfo, "(%p, %p, %p, %p)")                                                     \
    F(GetPhase, "(%p, %p)")                                                                        \
    F(GetPotentialCapabilities, "(%p, %p)")                                                        \
    F(GetSourceDebugExtension, "(%p, %p, %p)")                                                     \
    F(GetSourceFileName, "(%p, %p, %p)")                                                           \
    F(GetStackTrace, "(%p, %p, %ld, %ld, %p, %p)")                                                 \
    F(GetSystemProperties, "(%p, %p, %p)")                                                         \
    F(GetSystemProperty, "(%p, %<utf8:s>, %p)")                                                    \
    F(GetTag, "(%p, %p, %p)")                                                                      \
    F(GetThreadCpuTime, "(%p, %p, %p)")                                                            \
    F(GetThreadCpuTimerInfo, "(%p, %p)")                                                           \
    F(GetThreadGroupChildren, "(%p, %p, %p, %p, %p, %p)")                                          \
    F(GetThreadGroupInfo, "(%p, %p, %p)")                                                          \
    F(GetThreadInfo, "(%p, %p, %p)")                                                               \
    F(GetThreadListStackTraces, "(%p, %ld, %p, %ld, %p)")                                          \
    F(GetThreadLocalStorage, "(%p, %p, %p)")                                                       \
    F(GetThreadState, "(%p, %p, %p)")                                                              \
    F(GetTime, "(%p, %p)")                                                                         \
    F(GetTimerInfo, "(%p, %p)")                                                                    \
    F(GetTopThreadGroups, "(%p, %p, %p)")                                                          \
    F(GetVersionNumber, "(%p, %p)")                                                                \
    F(InterruptThread, "(%p, %p)")                                                                 \
    F(IsArrayClass, "(%p, %p, %p)")                                                                \
    F(IsFieldSynthetic, "(%p, %p, %p, %p)")                                                        \
    F(IsInterface, "(%p, %p, %p)")                                                                 \
    F(IsMethodNative, "(%p, %p, %p)")                                                              \
    F(IsMethodObsolete, "(%p, %p, %p)")                                                            \
    F(IsMethodSynthetic, "(%p, %p, %p)")                                                           \
    F(IterateOverHeap, "(%p, %p, %p, %p)")                                                         \
    F(IterateOverInstancesOfClass, "(%p, %p, %p, %p, %p)")                                         \
    F(IterateOverObjectsReachableFromObject, "(%p, %p, %p, %p)")                                   \
    F(IterateOverReachableObjects, "(%p, %p, %p, %p, %p)")                                         \
    F(NotifyFramePop, "(%p, %p, %ld)")                                                             \
    F(PopFrame, "(%p, %p)")                                                                        \
    F(RawMonitorEnter, "(%p, %p)")                                                                 \
    F(RawMonitorExit, "(%p, %p)")                                                                  \
    F(RawMonitorNotify, "(%p, %p)")                                                                \
    F(RawMonitorNotifyAll, "(%p, %p)")                                                             \
    F(RawMonitorWait, "(%p, %p, %I64d)")                                                           \
    F(RedefineClasses, "(%p, %ld, %p)")                                                            \
    F(RelinquishCapabilities, "(%p, %p)")                                                          \
    F(ResumeThread, "(%p, %p)")                                                                    \
    F(ResumeThreadList, "(%p, %ld, %p, %p)")                                                       \
    F(RunAgentThread, "(%p, %p, %p, %p, %ld)")                                                     \
    F(SetBreakpoint, "(%p, %p, %I64d)")                                                            \
    F(SetEnvironmentLocalStorage, "(%p, %p)")                                                      \
    F(SetEventCallbacks, "(%p, %p, %ld)")                                                          \
    N(SetEventNotificationMode)                                                                    \
    F(SetExtensionEventCallback, "(%p, %ld, %p)")                                                  \
    F(SetFieldAccessWatch, "(%p, %p, %p)")                                                         \
    F(SetFieldModificationWatch, "(%p, %p, %p)")                                                   \
    F(SetJNIFunctionTable, "(%p, %p)")                                                             \
    F(SetLocalDouble, "(%p, %p, %ld, %ld, %g)")                                                    \
    F(SetLocalFloat, "(%p, %p, %ld, %ld, %g)")                                                     \
    F(SetLocalInt, "(%p, %p, %ld, %ld, %ld)")                                                      \
    F(SetLocalLong, "(%p, %p, %ld, %ld, %I64d)")                                                   \
    F(SetLocalObject, "(%p, %p, %ld, %ld, %p)")                                                    \
    F(SetSystemProperty, "(%p, %<utf8:s>, %<utf8:s>)")                                             \
    F(SetTag, "(%p, %p, 0x%I64X)")                                                                 \
    F(SetThreadLocalStorage, "(%p, %p, %p)")                                                       \
    F(SetVerboseFlag, "(%p, %p, %d)")                                                              \
    F(StopThread, "(%p, %p, %p)")                                                                  \
    F(SuspendThread, "(%p, %p)")                                                                   \
    F(SuspendThreadList, "(%p, %ld, %p, %p)")

// The table is expanded several times, and the position of a name in it ties everything together:
// the enum number, the Row_ type, the row in state.functions and the name stored there. Set-up
// fills the rows first; wrapJvmtiFunctions then saves the JVM's table in state.jvm and puts
// Traced<Row>::call into the selected slots of a copy. At run time a wrapper gets its texts and
// slot from its Row_ type, its monitor rules from monitorUse and its closing line from Result. The
// per-thread monitor count links separate calls, since an Enter decides how later lines of that
// thread are written.
enum {
// The variadic part swallows the format, so one macro serves both F and N entries and
// SetEventNotificationMode takes a number too.
#define JVMTI_ROW_ENUM(name, ...) ROW_##name,
    JVMTI_TRACE_FUNCTIONS(JVMTI_ROW_ENUM, JVMTI_ROW_ENUM)
#undef JVMTI_ROW_ENUM
    ROW_COUNT
};
// Row::index is used on state.functions and state.functionsHeld without a range check, so a name
// added to the table also needs FUNCTION_ROWS raised.
static_assert(ROW_COUNT == FUNCTION_ROWS, "one row per JVMTI 1.0 function");

// The rows outside the default set: memory, raw monitors, local variables,
// tags, thread and environment storage, and the per-event calls.
const int notDefault[] = {2,  3,   4,   5,   6,   7,   8,   14,  26,  28,  29,  42, 43,
                          44, 45,  46,  47,  48,  58,  65,  66,  74,  91,  92,  93, 94,
                          95, 101, 102, 106, 107, 109, 110, 111, 112, 113, 115, 116};

// One row's texts and slot.
#define JVMTI_ROW_TYPE(slotName, format)                                                           \
    struct Row_##slotName {                                                                        \
        static constexpr int index = ROW_##slotName;                                               \
        static constexpr char name[] = #slotName;                                                  \
        static constexpr char args[] = format;                                                     \
        static constexpr char before[] = "jvmti: %p: %s" format "\n";                              \
        static constexpr auto slot = &jvmtiInterface_1::slotName;                                  \
    };
// SetEventNotificationMode gets no Row_ type: its open-ended argument list could not be forwarded
// by a wrapper with a fixed list of arguments.
#define JVMTI_NO_ROW_TYPE(slotName)
// For GetPhase this gives before the text "jvmti: %p: %s(%p, %p)\n", whose first two conversions
// take the thread key and the name. Only args, without those two, is checked against the
// function's types.
JVMTI_TRACE_FUNCTIONS(JVMTI_ROW_TYPE, JVMTI_NO_ROW_TYPE)
#undef JVMTI_ROW_TYPE
#undef JVMTI_NO_ROW_TYPE

const jint functionKeyVersions[] = {JNI_VERSION_1_2, JNI_VERSION_1_1};

// Gives the JNI environment of the calling thread, asking for version 1.2 and then 1.1. A null key
// is normal for a thread that is not attached; it prints as the key and makes the wrapper queue
// its lines.
void *functionKey()
{
    return threadKey(functionKeyVersions, 2);
}

// Reads a result through its output pointer only after success, since a failed call need not have
// set it. Otherwise the value is zero or null: GetObjectHashCode failing with error 20 ends its
// line in "20: 0".
template <class T>
T readOut(jvmtiError error, const T *out)
{
    return error == JVMTI_ERROR_NONE && out != nullptr ? *out : T();
}

// The after line: the error code, and for nine functions the result.
template <class Row>
struct Result {
    // Takes and ignores whatever arguments the function has, so Traced::call can use one form of
    // call for all rows. A specialization spells out the arguments after the environment in the
    // slot's order, naming those it reads.
    template <class... A>
    static void line(bool wait, void *key, jvmtiError error, A...)
    {
        traceLine(wait, false, "jvmti: %p: %s(): %ld\n", key, Row::name, (long)error);
    }
};

template <>
struct Result<Row_Allocate> {
    // Shows the address handed out, which can be matched with the pointer in a later Deallocate
    // line.
    static void line(bool wait, void *key, jvmtiError error, jlong, unsigned char **memory)
    {
        traceLine(wait, false, "jvmti: %p: Allocate(): %ld: %p\n", key, (long)error,
                  (void *)readOut(error, memory));
    }
};

template <>
struct Result<Row_GetClassSignature> {
    // A caller may pass null for a text it does not want, so each pointer is tested on its own.
    // The texts are read before the wrapper returns, while the agent has not yet had a chance to
    // deallocate them.
    static void line(bool wait, void *key, jvmtiError error, jclass, char **signature,
                     char **generic)
    {
        traceLine(wait, false, "jvmti: %p: GetClassSignature(): %ld: %<utf8:s>, %<utf8:s>\n", key,
                  (long)error, traceText(readOut(error, signature)),
                  traceText(readOut(error, generic)));
    }
};

template <>
struct Result<Row_GetCurrentContendedMonitor> {
    // A null monitor with error 0 means the thread is waiting for none; with another code it only
    // means that no result was read.
    static void line(bool wait, void *key, jvmtiError error, jthread, jobject *monitor)
    {
        traceLine(wait, false, "jvmti: %p: GetCurrentContendedMonitor(): %ld: %p\n", key,
                  (long)error, (void *)readOut(error, monitor));
    }
};

template <>
struct Result<Row_GetObjectHashCode> {
    // The cast to long fits %ld whether the platform's jint is an int or a long.
    static void line(bool wait, void *key, jvmtiError error, jobject, jint *hash)
    {
        traceLine(wait, false, "jvmti: %p: GetObjectHashCode(): %ld: %ld\n", key, (long)error,
                  (long)readOut(error, hash));
    }
};

template <>
struct Result<Row_GetObjectSize> {
    // jlong is a different type from platform to platform, so the value is widened to long long
    // for the 64-bit conversion.
    static void line(bool wait, void *key, jvmtiError error, jobject, jlong *size)
    {
        traceLine(wait, false, "jvmti: %p: GetObjectSize(): %ld: %I64d\n", key, (long)error,
                  (long long)readOut(error, size));
    }
};

template <>
struct Result<Row_GetOwnedMonitorInfo> {
    // Only the number of monitors is shown; the array behind the last argument is neither named
    // nor read.
    static void line(bool wait, void *key, jvmtiError error, jthread, jint *count, jobject **)
    {
        traceLine(wait, false, "jvmti: %p: GetOwnedMonitorInfo(): %ld: %ld\n", key, (long)error,
                  (long)readOut(error, count));
    }
};

template <>
struct Result<Row_GetSourceFileName> {
    // A class without a source file attribute returns error 101, JVMTI_ERROR_ABSENT_INFORMATION,
    // so name is not read and traceText gets null.
    static void line(bool wait, void *key, jvmtiError error, jclass, char **name)
    {
        traceLine(wait, false, "jvmti: %p: GetSourceFileName(): %ld: %<utf8:s>\n", key, (long)error,
                  traceText(readOut(error, name)));
    }
};

template <>
struct Result<Row_GetStackTrace> {
    // The count is the number of frames filled in, not the maximum asked for: a request for 64
    // frames from depth 0 on a stack 5 deep shows 5.
    static void line(bool wait, void *key, jvmtiError error, jthread, jint, jint, jvmtiFrameInfo *,
                     jint *count)
    {
        traceLine(wait, false, "jvmti: %p: GetStackTrace(): %ld: %ld\n", key, (long)error,
                  (long)readOut(error, count));
    }
};

template <>
struct Result<Row_GetTag> {
    // Tags print in hexadecimal as in the SetTag line, so 255 shows as 0xFF. A tag of 0 with error
    // 0 is an untagged object; with another code it is just the default of readOut.
    static void line(bool wait, void *key, jvmtiError error, jobject, jlong *tag)
    {
        traceLine(wait, false, "jvmti: %p: GetTag(): %ld: 0x%I64X\n", key, (long)error,
                  (long long)readOut(error, tag));
    }
};

// What a function tells of the calling thread's raw monitors. Wait, Notify and
// NotifyAll are called by the monitor's owner, and Exit before it leaves: their
// lines are queued even when the monitor was entered untraced. A successful
// Enter adds one held monitor, a successful Exit of one entered traced takes
// one off.
struct MonitorUse {
    // Set when a correct caller owns the monitor as the call begins; it sends the line before the
    // call to the queue whatever rawMonitorsHeld says.
    bool ownedBefore;
    // Set when the monitor is still owned as the call returns; it sends the closing line to the
    // queue and the call to the held counts.
    bool ownedAfter;
    int held; // the change of the held monitors on success
};
// The case for functions that do not touch raw monitors: whether their lines may wait depends on
// mayWaitForLog alone.
template <class Row>
constexpr MonitorUse monitorUse = {false, false, 0};
// ownedAfter stays false because a failed Enter owns nothing. After a successful one the raised
// count already makes the closing line go to the queue.
template <>
constexpr MonitorUse monitorUse<Row_RawMonitorEnter> = {false, false, 1};
// After the last Exit the closing line may be written directly again. With a monitor entered
// twice, the first Exit leaves the count at 1 and its closing line is still queued.
template <>
constexpr MonitorUse monitorUse<Row_RawMonitorExit> = {true, false, -1};
// The wait gives the monitor up and takes it back before returning, so the thread owns it at both
// ends and the count does not change.
template <>
constexpr MonitorUse monitorUse<Row_RawMonitorWait> = {true, true, 0};
template <>
constexpr MonitorUse monitorUse<Row_RawMonitorNotify> = {true, true, 0};
template <>
constexpr MonitorUse monitorUse<Row_RawMonitorNotifyAll> = {true, true, 0};

template <class Row, class Fn>
struct Traced;

// Recovers the argument types from the slot's type, so the wrapper has the very signature the
// table expects. It matches only functions that return jvmtiError and take the environment first.
template <class Row, class... A>
struct Traced<Row, jvmtiError(JNICALL *)(jvmtiEnv *, A...)> {
    // For SetVerboseFlag the types give P for the environment, P for the enumeration and D for the
    // jboolean, which match "(%p, %p, %d)". A wrong or missing conversion stops the build instead
    // of misreading an argument at run time.
    static_assert(formatFits<jvmtiEnv *, A...>(Row::args),
                  "a traced function's format fits its arguments");

    // Stands in the table in place of the JVM's function and passes its arguments and error code
    // through unchanged. The environment is not used after the JVM's call, which matters for
    // DisposeEnvironment, where it is no longer valid by then.
    static jvmtiError JNICALL call(jvmtiEnv *env, A... args)
    {
        void *key = functionKey();
        constexpr MonitorUse use = monitorUse<Row>;
        // ownedBefore covers a monitor entered while RawMonitorEnter was not traced: the count is
        // then 0, yet an Exit, Wait or Notify line must not wait for the log's lock while the
        // monitor is held.
        traceLine(mayWaitForLog(key) && !use.ownedBefore, false, Row::before, key, Row::name,
                  shown(env), shown(args)...);
        int64_t start = traceTicks();
        // state.jvm is the table as it was before wrapping, so the call reaches the JVM and not
        // this wrapper again.
        jvmtiError error = (state.jvm->*Row::slot)(env, args...);
        int64_t ticks = traceTicks() - start;
        // Only successful calls count, so an Exit refused with JVMTI_ERROR_NOT_MONITOR_OWNER
        // changes nothing. Two Enters and one Exit go 0, 1, 2, 1. An Exit at 0 belongs to an
        // untraced Enter and is left out; at -1 the next traced Enter would come to 0 and its
        // monitor would go unnoticed.
        if (error == JVMTI_ERROR_NONE && (use.held > 0 || (use.held < 0 && rawMonitorsHeld > 0)))
            rawMonitorsHeld += use.held;
        // Has to follow the change of the count: a thread that has just entered a monitor must
        // queue its closing line, and one that has just left its last may write it directly.
        bool wait = mayWaitForLog(key) && !use.ownedAfter;
        // For RawMonitorEnter and RawMonitorWait the ticks include the time the thread was
        // blocked, so large totals there need not mean work done.
        traceAccountRow(state.functions[Row::index], state.functionsHeld[Row::index], wait, ticks);
        Result<Row>::line(wait, key, error, args...);
        return error;
    }
};

} // namespace

// Resets each row and its held counts and marks it as in or out of the default set. It has to run
// before the layer's select, as the levels start again from zero here.
void fillFunctionRows()
{
    // Built from the same table as the enum, so names[ROW_Allocate] is "Allocate". The array is
    // local, but the literals it points to last for the whole run.
    const char *const names[] = {
#define JVMTI_ROW_NAME(name, ...) #name,
        JVMTI_TRACE_FUNCTIONS(JVMTI_ROW_NAME, JVMTI_ROW_NAME)
#undef JVMTI_ROW_NAME
    };
    for (int i = 0; i < FUNCTION_ROWS; i++) {
        // Every row starts inside the default set; the loop below takes out the exceptions.
        state.functions[i] = {names[i], true, 0, 0, 0};
        state.functionsHeld[i].count = 0;
        state.functionsHeld[i].ticks = 0;
    }
    // The list holds plain positions, for example 2 for Allocate and 3 for ClearBreakpoint. A name
    // inserted into the table shifts the ones after it, and the list must then be renumbered,
    // which the compiler does not check.
    for (int row : notDefault)
        state.functions[row].inDefault = false;
}

} // namespace jvmtitrace

using namespace jvmtitrace;

// Runs after the rows have their levels. It must not run again on an environment already wrapped:
// state.jvm would then be the copy, and each wrapper would find itself in its own slot and call
// itself without end.
void wrapJvmtiFunctions(jvmtiEnv *jvmti)
{
    // The JDK's whole table: it has more slots than the 1.0 interface, and a
    // call through a later slot must still find the JVM's function.
    state.jvm = jvmti->functions;
    jvmtiInterface_1 *copy = (jvmtiInterface_1 *)UT_MALLOC(sizeof(jvmtiInterface_1));
    // Copying first means that slots not replaced below, null ones included, keep the JVM's value,
    // so untraced functions are called directly at no extra cost.
    memcpy(copy, state.jvm, sizeof(jvmtiInterface_1));
// A slot the JVM left null stays null, so an agent that tests a slot before calling it still gets
// the right answer. The decltype supplies the signature from which Traced takes its arguments.
#define JVMTI_WRAP(slotName, format)                                                               \
    if (copy->slotName != nullptr && state.functions[ROW_##slotName].level > 0)                    \
        copy->slotName = Traced<Row_##slotName, decltype(copy->slotName)>::call;
// Expands to nothing, so SetEventNotificationMode keeps the JVM's function in the copy.
#define JVMTI_NO_WRAP(slotName)
    // Fills the selected slots while the copy is still private; the environment is pointed at it
    // only afterwards, so no call goes through a half-filled table.
    JVMTI_TRACE_FUNCTIONS(JVMTI_WRAP, JVMTI_NO_WRAP)
#undef JVMTI_WRAP
#undef JVMTI_NO_WRAP
    jvmti->functions = copy;
}
