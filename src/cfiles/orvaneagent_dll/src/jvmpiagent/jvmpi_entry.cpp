// The JVMPI steps of the agent's entry. No current JVM offers JVMPI, so the
// interface request fails there with its documented messages and the JVM runs
// on without analysis.

#include "agent.h"

namespace {
const jint JVMPI_VERSION_1 = 0x10000001;
const jint JVMPI_VERSION_1_1 = 0x10000002;
void *jvmpiInterface = nullptr;
} // namespace

bool jvmpiGetEnv(JavaVM *vm)
{
    agentLogLevel(agent.initLevel, 2, "init: trying to get VERSION_1_1 interface\n");
    void *env = nullptr;
    jint result = vm->GetEnv(&env, JVMPI_VERSION_1_1);
    if (result < 0) {
        agentLogLevel(agent.initLevel, 1, "init: JVMPI_VERSION_1_1 not available (%d)\n", (int)result);
        result = vm->GetEnv(&env, JVMPI_VERSION_1);
        if (result < 0) {
            agentLogLevel(agent.initLevel, 1, "init: JVMPI_VERSION_1 not available (%d)\n", (int)result);
            UT_Error(ag_messages, ag_missing_jvmpi);
            return false;
        }
    }
    jvmpiInterface = env;
    return true;
}

// The JVMPI event source, its raw monitors and its service table come with the
// JVMPI source; until then a host that offers JVMPI gets no analysis.
int JVMPI_OnLoad(JavaVM *, ForwardingLock *, ForwardingLock *)
{
    agentLogLevel(agent.initLevel, 1, "init: JVMPI_OnLoad()\n");
    UT_Error(ag_messages, ag_config_error);
    return -1;
}
