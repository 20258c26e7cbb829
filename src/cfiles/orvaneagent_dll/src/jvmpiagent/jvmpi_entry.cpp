// The JVMPI steps of the agent's entry: obtain the interface, install the
// event handler, bind the raw monitors, hand the log and I/O locks over, fill
// the service table, load the client and enable the JVMPI events. No current
// JVM offers JVMPI, so there the interface request fails with its documented
// messages and the JVM runs on without analysis.

#include "agent.h"
#include "jvmpi_interface.h"
#include "jvmpi_source.h"
#include "jvmpi_trace.h"

namespace {
void *jvmpiInterface = nullptr;
} // namespace

bool jvmpiGetEnv(JavaVM *vm)
{
    agentLogLevel(agent.initLevel, 2, "init: trying to get VERSION_1_1 interface\n");
    void *env = nullptr;
    jint result = vm->GetEnv(&env, JVMPI_VERSION_1_1);
    if (result < 0) {
        agentLogLevel(agent.initLevel, 1, "init: JVMPI_VERSION_1_1 not available (%d)\n",
                      (int)result);
        result = vm->GetEnv(&env, JVMPI_VERSION_1);
        if (result < 0) {
            agentLogLevel(agent.initLevel, 1, "init: JVMPI_VERSION_1 not available (%d)\n",
                          (int)result);
            UT_Error(ag_messages, ag_missing_jvmpi);
            return false;
        }
    }
    jvmpiInterface = env;
    return true;
}

int JVMPI_OnLoad(JavaVM *, ForwardingLock *logLock, ForwardingLock *ioLock)
{
    agentLogLevel(agent.initLevel, 1, "init: JVMPI_OnLoad()\n");
    JVMPI_Interface *jvmpi = (JVMPI_Interface *)jvmpiInterface;
    if (agent.builtinTls || jvmpi->GetThreadLocalStorage == nullptr ||
        jvmpi->SetThreadLocalStorage == nullptr) {
        agentSelectThreadStore(AG_STORE_NATIVE);
        agentLogLevel(agent.initLevel, 3, "init: Using native TLS\n");
    } else {
        agentUseJvmpiThreadStore(jvmpi->GetThreadLocalStorage, jvmpi->SetThreadLocalStorage);
        agentLogLevel(agent.initLevel, 3, "init: Using JVM TLS\n");
    }
    jvmpi->NotifyEvent = agentJvmpiNotifyEvent;
    agentBindJvmpiMonitors(jvmpi);
    if (agentLevelOf("nolock") == 0)
        agentHandOverLocks(logLock, ioLock);
    // From here on the agent calls the JVM through the trace layer's copy; the
    // raw monitors and the thread store keep the JVM's own functions.
    if (agentLevelOf("jvmpi") != 0)
        jvmpi = setUpJvmpiTrace(jvmpi);
    agentJvmpiSetInterface(jvmpi);
    agent.objAllocByBytecode = false;
    agentFillJvmpiInterface(jvmpi);
    if (agent.ovapiLevel != 0)
        agentTraceServiceTable();
    agentCreateNamedLocks();
    if (!loadAnalysisClient()) {
        UT_Error(ag_messages, ag_config_error);
        return -1;
    }
    if (!agentEnableJvmpiEvents()) {
        UT_Error(ag_messages, ag_missing_jvmpi_event);
        return -1;
    }
    agentLogLevel(agent.initLevel, 1, "init: JVMPI_OnLoad() complete\n");
    return 0;
}
