#ifndef JVMTI_TRACE_H
#define JVMTI_TRACE_H

// The JVMTI trace layer: with the log category jvmti on, the event callbacks
// the agent registers are replaced by traced callbacks that log each selected
// event around the agent's own, and the JVMTI environment's function table by
// a copy whose selected functions log their arguments and their results.
// Counting, timing and the class dump follow the service-table trace.

#include <jni.h>
#include <jvmti.h>

class OVLog;
class OVLock;

// Writes "init: setting up JVMTI debugging\n" and sets the layer up; returns
// the callback structure to register with SetEventCallbacks: the agent's own
// when the jvmti category is off or selects no events, else a traced copy.
// agentLock is agent lock 0, which the class dump's parse holds.
const jvmtiEventCallbacks *setUpJvmtiTrace(OVLog *log, OVLock *agentLock, JavaVM *vm,
                                           jvmtiEnv *jvmti, const jvmtiEventCallbacks *agent);

// Replaces the environment's function-table pointer by a heap copy of the
// JDK's whole table with wrappers in the selected slots (never freed).
void wrapJvmtiFunctions(jvmtiEnv *jvmti);

// A copy of the agent's callbacks with traced callbacks in the slots of the
// selected events for which the agent has a callback of its own.
const jvmtiEventCallbacks *wrapJvmtiCallbacks(const jvmtiEventCallbacks *agent);

#endif
