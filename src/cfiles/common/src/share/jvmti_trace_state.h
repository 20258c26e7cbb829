#ifndef JVMTI_TRACE_STATE_H
#define JVMTI_TRACE_STATE_H

// What the JVMTI trace's callbacks and function wrappers share. Written once,
// while the agent starts up, before the JVM sends an event; the rows' counts
// and ticks are guarded by the statistics lock.

#include <jni.h>
#include <jvmti.h>

#include "trace_layer.h"

namespace jvmtitrace {

const int EVENT_ROWS = 85;
const int FUNCTION_ROWS = 121;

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
};

extern State state;

// The calling thread's JNI environment for a line's thread key: JavaVM GetEnv
// with the first of the versions the VM supports (NULL when none).
void *threadKey(const jint *versions, int count);

// Fills the function rows (names and default set).
void fillFunctionRows();

} // namespace jvmtitrace

#endif
