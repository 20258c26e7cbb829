// The agent's entries: take over the option list, keep the log, apply the
// option tables, obtain the JVM interface, put JVM raw monitors behind the log
// and I/O locks, build the service table, load the analysis client.

#include <stdarg.h>
#include <string.h>

#include <new>

#include "ov_version.h"
#include "agent.h"
#include "errorMsg.h"
#include "hyla.h"
#include "ovlock.h"
#include "ovlog.h"
#include "ut_library.h"
#include "ut_memory.h"

// Both exported entries run the same sequence through enter and differ only in the pair of steps
// they pass: one obtains the JVM interface, the other does the on-load work. State is kept in the
// global agent, which later steps read, so order matters: the option list is taken over first,
// then console messages are hooked, log levels cached and options applied. A failure while
// applying options or obtaining the interface ends start-up before the on-load step. Lock
// hand-over and client loading are separate functions that enter does not call itself.
AgentState agent;

namespace {

// Address of the list head, not the list, so recording follows whatever the head currently points
// to; while it is null, messages are not recorded.
UT_OptionList **recordingList = nullptr;

typedef bool (*GetEnvStep)(JavaVM *vm);
typedef int (*OnLoadStep)(JavaVM *vm, ForwardingLock *logLock, ForwardingLock *ioLock);

// The counter rises before use, so the first recorded message is number 1. Recording ends for good
// once loadAnalysisClient clears agent.recording.
int recordAgentConsoleMessage(const UT_Cmsg *message, va_list args)
{
    if (agent.recording && recordingList != nullptr) {
        agent.recordedMessages++;
        UT_PropertyIssuer("orvane.cmsgs.agent", agent.recordedMessages, recordingList, message,
                          args);
    }
    return 0;
}

// Options come first because a failure there must skip getEnv; the caller sees the same false for
// either step.
bool applyEnvironmentInfo(JavaVM *vm, GetEnvStep getEnv)
{
    agentLogLevel(agent.initLevel, 2, "init: entering applyEnvironmentInfo(%p)\n", (void *)vm);
    if (!UT_applyOptions(agentEnvironmentTable, &agent.options))
        return false;
    return getEnv(vm);
}

void enter(JavaVM *vm, UT_OptionList **list, OVLog *log, ForwardingLock *logLock,
           ForwardingLock *ioLock, GetEnvStep getEnv, OnLoadStep onLoad)
{
    agent.log = log;
    if (list != nullptr) {
        // Ownership moves to the agent: the caller's pointer is cleared so that two heads never
        // refer to one list.
        agent.options = *list;
        *list = nullptr;
    }
    // Hooked before any option is applied, so that messages issued while applying them are
    // recorded too.
    hookAgentConsoleMessages(&agent.options);
    agent.vm = vm;

    initialize_hyla_dll();

    // Must precede the first agentLogLevel call below: the cached levels are still 0 until this
    // runs.
    setUpAgentLogCategories();
    agentLogLevel(agent.initLevel, 1, "init: JVM_OnLoad(%p)\n", (void *)vm);

    if (!applyEnvironmentInfo(vm, getEnv)) {
        UT_Error(ag_messages, ag_config_error);
        return;
    }

    agent.hylafuncsLevel = (unsigned int)agentLevelOf("hylafuncs");
    // Level 0 leaves the library's debug level untouched instead of setting it to 0.
    int hyla = agentLevelOf("hyla");
    if (hyla != 0)
        HY_SetDebugLevel(hyla);

    onLoad(vm, logLock, ioLock);
}

} // namespace

int agentLevelOf(const char *category)
{
    return agent.log != nullptr ? agent.log->getLevel(category) : 0;
}

void hookAgentConsoleMessages(UT_OptionList **list)
{
    // A repeated call only redirects recording to another list; the issuer is installed once.
    recordingList = list;
    static bool installed = false;
    if (!installed) {
        installed = true;
        UT_ConsoleMessageIssuer(recordAgentConsoleMessage);
    }
}

void setUpAgentLogCategories()
{
    OVLog *log = agent.log;
    agent.initLevel = (unsigned int)agentLevelOf("init");
    agent.ovapiLevel = (unsigned int)agentLevelOf("ovapi");
    agent.locksLevel = (unsigned int)agentLevelOf("locks");
    if (log == nullptr)
        return;

    const char *enableArgs = log->getArgs("enable");
    if (log->getLevel("enable") != 0 && enableArgs != nullptr && enableArgs[0] != '\0') {
        if (log->getLevel("disabled") != 0)
            log->setEnabled(false);
        // The arguments of "enable" are themselves a settings string, and those of its "dump"
        // entry are parsed once more. Without "dump" the mode stays 0; plain "dump" gives 1;
        // "dump" with "off" gives -1, and "off" wins over "toggle", leaving dumpToggle false.
        OVLogSettings settings(enableArgs, 1, 0);
        if (settings.getLevel("dump") != 0) {
            agent.dumpToggleMode = 1;
            const char *dumpArgs = settings.getArgs("dump");
            if (dumpArgs != nullptr && dumpArgs[0] != '\0') {
                OVLogSettings dump(dumpArgs, 1, 0);
                if (dump.getLevel("off") != 0)
                    agent.dumpToggleMode = -1;
                else if (dump.getLevel("toggle") != 0)
                    agent.dumpToggle = true;
            }
        }
    }

    unsigned int version = (unsigned int)agentLevelOf("version");
    agentLogLevel(version, 1, "version: agent: %s %s %s\n", OV_VERSION, OV_BUILD_NAME,
                  OV_BUILD_KIND);
    static const char *const revisions[] = {"$RCSfile: ov_api,v $ $Revision: 1.192.2.4 $",
                                            "$RCSfile: orvaneagent,v $ $Revision: 1.145.2.9 $",
                                            OV_VERSION_REVISION, OV_UTIL_REVISION};
    for (const char *revision : revisions)
        agentLogLevel(version, 2, "version: agent: %s\n", revision);
}

// The lock objects belong to the start-up library, which supplies their code;
// the agent relies on their layout alone: the inner lock pointer is the only
// field after the virtual table.
static void replaceInnerLock(ForwardingLock *lock, const char *name)
{
    if (lock == nullptr)
        return;
    // The monitor operations must already be bound. Only the inner pointer is swapped, so holders
    // of the ForwardingLock keep using the same object.
    OVLock *inner = new (std::nothrow) VMRawMonitorLock(agentRawMonitorCreate(name));
    if (inner == nullptr)
        UT_AllocFailed(sizeof(VMRawMonitorLock), __FILE__, __LINE__);
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the field after the virtual table pointer
    memcpy((char *)lock + sizeof(void *), &inner, sizeof inner);
}

void agentHandOverLocks(ForwardingLock *logLock, ForwardingLock *ioLock)
{
    replaceInnerLock(logLock, "_Orvane Log Lock_");
    replaceInnerLock(ioLock, "_Orvane I/O Lock_");
}

bool loadAnalysisClient()
{
    if (!UT_applyOptions(agentClientTable, &agent.options))
        return false;
    // Created through agentInterface, so the service table must be filled before this function
    // runs.
    agentCreateSuspendMonitor();
    agentCreateLockPool(agent.lockPoolRequest);
    agentLogLevel(agent.initLevel, 1,
                  "init: About to load Orvane client library %s for function: %#x\n",
                  agent.clientLibrary, agent.function);
    void *library = UT_LoadLibrary(agent.clientLibrary);
    if (library == nullptr) {
        UT_Error(ag_messages, ag_client_load_failed, agent.clientLibrary);
        return false;
    }
    // Stored before the symbol look-up, so the handle stays set even when that look-up fails.
    agent.clientHandle = library;
    typedef void (*InitializeFn)(UT_OptionList **);
    InitializeFn initialize = (InitializeFn)UT_GetFunction(library, "Orvane_Initialize");
    if (initialize == nullptr) {
        UT_Error(ag_messages, ag_client_init_failed, agent.clientLibrary);
        return false;
    }
    agentLogLevel(agent.initLevel, 1, "init: Initializing client at %p\n", (void *)initialize);
    // Recording stops before the client receives the list's address, so the agent no longer adds
    // messages to a list the client is working on.
    agent.recording = false;
    initialize(&agent.options);
    return true;
}

AG_EXTERN_C __attribute__((visibility("default"))) void
Orvane_JVMPI(JavaVM *vm, UT_OptionList **list, OVLog *log, ForwardingLock *logLock,
             ForwardingLock *ioLock)
{
    enter(vm, list, log, logLock, ioLock, jvmpiGetEnv, JVMPI_OnLoad);
}

AG_EXTERN_C __attribute__((visibility("default"))) void
Orvane_JVMTI(JavaVM *vm, UT_OptionList **list, OVLog *log, ForwardingLock *logLock,
             ForwardingLock *ioLock)
{
    enter(vm, list, log, logLock, ioLock, jvmtiGetEnv, JVMTI_OnLoad);
}
