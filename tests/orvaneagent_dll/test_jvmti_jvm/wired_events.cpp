// The agent's JVMTI entry with the event source connected: it enables the
// events of the JVMTI source and answers monitor-dump requests with the
// deadlock graph. Built, for the tests, into a copy of liborvaneagent.so in
// place of the entry's not-yet-connected enabling step.

#include "agent.h"
#include "deadlock_graph.h"
#include "jvmti_events.h"
#include "jvmti_source.h"

bool agentEnableJvmtiEvents()
{
    agentInterface.RequestEvent = agentJvmtiRequestEvent;
    return agentEnableJvmtiSource();
}
