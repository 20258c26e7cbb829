#ifndef JVMPI_SOURCE_H
#define JVMPI_SOURCE_H

// The JVMPI event source: the handler the JVM calls for every JVMPI event,
// turning each into zero or one agent event, keeping the thread table and the
// loaded-class count, registering the natives at JVM_INIT_DONE and starting
// the optional agent task thread.

#include "jvmpi.h"

// The interface through which the source calls the JVM (EnableEvent, the
// collection window); set by the JVMPI entry before events are enabled.
void agentJvmpiSetInterface(JVMPI_Interface *jvmpi);
JVMPI_Interface *agentJvmpiInterface();

// Enables the JVMPI events that are always needed and those the client's
// listeners want. False on the first EnableEvent that fails; the caller
// reports ag_missing_jvmpi_event.
bool agentEnableJvmpiEvents();

// The handler installed as the interface's NotifyEvent.
void agentJvmpiNotifyEvent(JVMPI_Event *event);

// Forgets the once-only JVM_INIT_DONE flag (for the tests).

#endif
