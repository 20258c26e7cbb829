// Enabling the JVM's events. Which JVM events each agent event needs, and their
// callbacks, belong to the JVMTI event source; until it is in place no JVM
// event is asked for.

#include "agent.h"
#include "jvmti_events.h"

bool agentEnableEventList(jvmtiEnv *jvmti, const jvmtiEvent *events, int count)
{
    for (int i = 0; i < count; i++) {
        jvmtiError error = jvmti->SetEventNotificationMode(JVMTI_ENABLE, events[i], nullptr);
        if (error != JVMTI_ERROR_NONE) {
            agentLog("error", 1, "error: SetEventNotificationMode(%d): %d\n", (int)events[i], (int)error);
            for (int j = i - 1; j >= 0; j--)
                jvmti->SetEventNotificationMode(JVMTI_DISABLE, events[j], nullptr);
            return false;
        }
    }
    return true;
}

bool agentEnableJvmtiEvents()
{
    return agentEnableEventList(agent.jvmti, nullptr, 0);
}
