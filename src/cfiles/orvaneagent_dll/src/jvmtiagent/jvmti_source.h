#ifndef JVMTI_SOURCE_H
#define JVMTI_SOURCE_H

// The JVMTI event source: the JVM's callbacks turned into agent events, the
// loaded-class count, the thread records, the natives registered at VMStart,
// and the thread "Orvane Thread: Garbage Collection Data" that reports
// collection times as gc_data events.

#include <jvmti.h>
#include <stdint.h>

// Installs the callbacks, enables the JVM events the client's listeners need
// (with their capabilities) and adds the deadlock graph's capabilities. False
// when any JVMTI call fails; the caller reports ag_missing_jvmti_event.
bool agentEnableJvmtiSource();

// The JVM events of the enabling table that the current listeners turn on, in
// table order (for the tests); returns their number, at most max.
int agentJvmtiWantedEvents(jvmtiEvent *events, int max);

// The tag of classes loaded after VMInit (classes present then carry 1).
#define AG_CLASS_TAG ((jlong)0x4f56)

// The loaded-class count, changed atomically: by ClassLoad (add 1) and by
// ObjectFree of a class with the agent's tag (subtract 1 while positive).
void agentClassCountAdd();
void agentClassCountRemove();

// The collection figures the GC data thread reports, in nanoseconds.
struct AgentGcFigures {
    int64_t start;
    int64_t total;
    int64_t finish;
    int unreported;
};
// Records one finished collection that began at start (a start later than now
// is taken as now); the figures are those the GC data thread reads.
void agentGcRecordFinish(AgentGcFigures *figures, int64_t start, int64_t now);

#endif
