// Enabling the JVM's events: the JVMTI event source decides which JVM events
// the clients' listeners need and installs their callbacks.

#include "agent.h"
#include "jvmti_events.h"
#include "jvmti_source.h"

bool agentEnableEventList(jvmtiEnv *jvmti, const jvmtiEvent *events, int count)
{
    for (int i = 0; i < count; i++) {
        jvmtiError error = jvmti->SetEventNotificationMode(JVMTI_ENABLE, events[i], nullptr);
        if (error != JVMTI_ERROR_NONE) {
            agentLog("error", 1, "error: SetEventNotificationMode(%d): %d\n", (int)events[i],
                     (int)error);
            for (int j = i - 1; j >= 0; j--)
                jvmti->SetEventNotificationMode(JVMTI_DISABLE, events[j], nullptr);
            return false;
        }
    }
    return true;
}

bool agentEnableJvmtiEvents()
{
    return agentEnableJvmtiSource();
}
