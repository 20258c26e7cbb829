#ifndef DEADLOCK_GRAPH_H
#define DEADLOCK_GRAPH_H

#include <jvmti.h>

// Sends the JVM's wait-for graph to the client on the calling thread:
// deadlock_graph_start, one deadlock_graph_add_node per owned monitor, one
// deadlock_graph_add_edges per thread waiting to enter a monitor, then
// deadlock_graph_end. Monitors are named by their object hash codes, threads by
// the low 32 bits of their tags (their JNIEnv pointers); untagged threads are
// left out. Returns 0, the JVMTI error of GetAllThreads (nothing is sent then),
// or JVMTI_ERROR_UNATTACHED_THREAD when the caller has no JNI environment.
jvmtiError buildDeadlockGraph();

// The JVMTI answer to the service table's RequestEvent: only a monitor dump
// (agent event 16) is served, by the graph above; 1 when it was sent, else 0.
int agentJvmtiRequestEvent(int event, void *data);

#endif
