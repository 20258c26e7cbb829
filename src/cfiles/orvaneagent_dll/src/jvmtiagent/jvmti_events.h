#ifndef JVMTI_EVENTS_H
#define JVMTI_EVENTS_H

#include <jvmti.h>

// Enables the JVM events that the registered listeners need. When one cannot be
// enabled, those enabled before it are disabled again and the result is false.
bool agentEnableJvmtiEvents();

// Enables each event for all threads; on a failure disables the ones it
// enabled, in reverse order, and returns false.
bool agentEnableEventList(jvmtiEnv *jvmti, const jvmtiEvent *events, int count);

#endif
