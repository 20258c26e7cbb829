#ifndef JVMPI_TRACE_H
#define JVMPI_TRACE_H

// The JVMPI trace layer: with the log category jvmpi on, the JVM's NotifyEvent
// calls go through a traced handler that logs each selected event before the
// agent's handler runs, and the agent calls the JVM through a copy of the
// interface whose selected functions log their arguments and results.

#include "jvmpi.h"

// Takes the interface the JVM gave, with the agent's NotifyEvent already in
// it; returns the interface through which the agent calls the JVM from then on
// (a traced copy, or the JVM's own). With event tracing the JVM's own table
// gets the traced handler in its NotifyEvent slot.
JVMPI_Interface *setUpJvmpiTrace(JVMPI_Interface *jvm);

// The JVM's NotifyEvent while event tracing is on.
void tracedNotifyEvent(JVMPI_Event *event);

#endif
