#ifndef JVMTI_TRACE_STATE_H
#define JVMTI_TRACE_STATE_H

// What the JVMTI trace's callbacks and function wrappers share. Written once,
// while the agent starts up, before the JVM sends an event; the rows' counts
// and ticks are guarded by the statistics lock, the held counts are atomic and
// the queue is lock-free.

#include <jni.h>
#include <jvmti.h>
#include <stdint.h>

#include <atomic>

#include "jvmti_trace_queue.h"
#include "trace_layer.h"

namespace jvmtitrace {

const int EVENT_ROWS = 85;
const int FUNCTION_ROWS = 121;

// The count and ticks of a row's calls made where the statistics lock must not
// be taken (it is the log's lock); added to the row's own, under that lock,
// when the statistics are written. Each atomic is a running sum of its own.
struct HeldCounts {
    std::atomic<unsigned long> count{0};
    std::atomic<int64_t> ticks{0};
};

struct State {
    OVLog *log = nullptr;
    OVLock *agentLock = nullptr;
    JavaVM *vm = nullptr;
    const jvmtiInterface_1 *jvm = nullptr; // the JVM's own function table
    jvmtiEventCallbacks agent;             // the agent's callbacks
    TraceRow events[EVENT_ROWS];
    TraceRow functions[FUNCTION_ROWS];
    // The setting, the statistics lock and the tables of the rows above.
    TraceLayer layer{"jvmti", {events, EVENT_ROWS}, {functions, FUNCTION_ROWS}};
    HeldCounts eventsHeld[EVENT_ROWS];
    HeldCounts functionsHeld[FUNCTION_ROWS];
    // The lines of threads that must not wait for the log's lock.
    TraceLineQueue queue;
};

extern State state;

// The calling thread's JNI environment for a line's thread key: JavaVM GetEnv
// with the first of the versions the VM supports (NULL when none).
void *threadKey(const jint *versions, int count);

// Fills the function rows (names and default set).
void fillFunctionRows();

// The raw monitors the calling thread entered through the traced function
// table and has not left yet.
extern thread_local int rawMonitorsHeld;

// Whether the calling thread may wait for the log's lock: it has a JNI
// environment (key, so it is a Java thread, not the VM thread inside a
// collection) and holds no raw monitor entered through the traced table (which
// the agent's collection callback may be waiting to enter).
inline bool mayWaitForLog(void *key)
{
    return key != nullptr && rawMonitorsHeld == 0;
}

// One line of the layer (stamped: with the log's time-stamp flag). With wait,
// under the log's lock, after the queued lines; else queued.
void traceLine(bool wait, bool stamped, const char *format, ...);

// Adds one call or event and its ticks to its row (count or time on): under the
// statistics lock with wait, else to the row's held counts.
void traceAccountRow(TraceRow &row, HeldCounts &held, bool wait, int64_t ticks);

// Writes the queued lines, then the statistics when count or time is on.
void printStatistics();

} // namespace jvmtitrace

#endif
