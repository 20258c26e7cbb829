// The JVMTI steps of the agent's entry: obtain the environment, bind the raw
// monitors, hand the log and I/O locks over, fill the service table, load the
// client and enable the JVM events that have listeners.

#include "agent.h"
#include "jvmti_events.h"

bool jvmtiGetEnv(JavaVM *vm)
{
    void *env = nullptr;
    agentLogLevel(agent.initLevel, 2, "init: trying to get JVMTI_VERSION_1 interface: %p %p %d\n",
                  (void *)vm, (void *)&env, 0x30010000);
    jint result = vm->GetEnv(&env, 0x30010000);
    if (result != JNI_OK || env == nullptr) {
        agentLogLevel(agent.initLevel, 1, "init: JVMTI_VERSION_1 not available (%d)\n",
                      (int)result);
        UT_Error(ag_messages, ag_missing_jvmti);
        return false;
    }
    agent.jvmti = (jvmtiEnv *)env;
    return true;
}

int JVMTI_OnLoad(JavaVM *, ForwardingLock *logLock, ForwardingLock *ioLock)
{
    agentLogLevel(agent.initLevel, 1, "init: JVMTI_OnLoad()\n");
    if (agent.builtinTls) {
        agentSelectThreadStore(AG_STORE_NATIVE);
        agentLogLevel(agent.initLevel, 3, "init: Using native TLS\n");
    } else {
        agentSelectThreadStore(AG_STORE_JVMTI);
        agentLogLevel(agent.initLevel, 3, "init: Using Orvane JVMTI TLS\n");
    }
    agentBindJvmtiMonitors();
    if (agentLevelOf("nolock") == 0)
        agentHandOverLocks(logLock, ioLock);
    agentFillJvmtiInterface();
    if (agent.ovapiLevel != 0)
        agentTraceServiceTable();
    // The named locks exist before any thread can race to make them.
    agentCreateNamedLocks();
    agent.objAllocByBytecode = true;
    if (!loadAnalysisClient()) {
        UT_Error(ag_messages, ag_config_error);
        return -1;
    }
    if (!agentEnableJvmtiEvents()) {
        UT_Error(ag_messages, ag_missing_jvmti_event);
        return -1;
    }
    agentLogLevel(agent.initLevel, 1, "init: JVM_OnLoad() complete\n");
    return 0;
}
