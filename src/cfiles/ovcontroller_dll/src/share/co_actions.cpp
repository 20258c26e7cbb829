// The controller's actions: use cases, snapshots, data resets, GC requests,
// the exit breakpoint, and the senders of the client's reports.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <thread>
#include <vector>

#include "controller_state.h"
#include "ov_locking.h"
#include "ovclock.h"
#include "ovlog.h"
#include "ovmessage.h"
#include "ut_options.h"
#include "ut_properties.h"
#include "ut_memory.h"
#include "ut_timing.h"

namespace {

// Which thread holds the controller's suspension. It is claimed under agent
// lock 0 before the program is stopped, so two actions cannot both pass the
// check and only the holder's resume ends the suspension.
bool suspensionClaimed = false;
std::thread::id suspensionOwner;

// How often an action whose suspension was refused looks again.
const auto kSuspendRetry = std::chrono::milliseconds(10);

// The entry and return lines of an exported sender.
class SenderTrace {
public:
    explicit SenderTrace(const char *name) : name(name) { ccmLog(3, "ccm: %s()\n", name); }
    ~SenderTrace() { ccmLog(4, "ccm: %s() done\n", name); }
    SenderTrace(const SenderTrace &) = delete;
    SenderTrace &operator=(const SenderTrace &) = delete;

private:
    const char *name;
};

// The link lock holds that CO_GCStart took on this thread, newest last.
thread_local std::vector<OVLock *> gcLinkLocks;

// The time of the use-case status and of the execution-log properties: wall
// clock milliseconds, in nanoseconds since the program's start.
int64_t useCaseTime()
{
    return UT_GetTimeMillisec() * 1000000 - controller.programStartTime;
}

// The time of the stop and start events the client gets: the performance counter.
int64_t eventTime()
{
    return OVPerformanceCounterNanos();
}

void setStatusUnderLock(unsigned int set, unsigned int clear)
{
    AgentLock lock(AG_LOCK_VMSTATE);
    OVLockGuard guard(&lock);
    if (set != 0)
        controller.status |= set;
    if (clear != 0)
        controller.status &= ~clear;
}

unsigned int readStatus()
{
    AgentLock lock(AG_LOCK_VMSTATE);
    OVLockGuard guard(&lock);
    return controller.status.load();
}

// For its scope, this thread holds agent lock 0 not at all, however often it held
// it before; at the end every hold is taken back. A thread that sleeps or waits
// for the suspension must not keep the threads that need lock 0 from finishing.
// The lock is taken once first: only its holder may read the hold count.
class AgentLockReleased {
public:
    AgentLockReleased()
    {
        AG_Lock(__FILE__, __LINE__, AG_LOCK_AGENT);
        holds = AG_Locked(AG_LOCK_AGENT);
        for (int i = 0; i < holds; ++i)
            AG_UnLock(__FILE__, __LINE__, AG_LOCK_AGENT);
    }
    ~AgentLockReleased()
    {
        for (int i = 0; i < holds - 1; ++i)
            AG_Lock(__FILE__, __LINE__, AG_LOCK_AGENT);
    }
    AgentLockReleased(const AgentLockReleased &) = delete;
    AgentLockReleased &operator=(const AgentLockReleased &) = delete;

private:
    int holds = 0;
};

// Sleeps without holding agent lock 0, so the action that holds the suspension
// can take it to resume.
void waitWithoutAgentLock()
{
    AgentLockReleased released;
    std::this_thread::sleep_for(kSuspendRetry);
}

// The suspension for an action: while another action holds it, waits and
// tries again. 0 when this thread now holds it; 1 when the action must skip
// its step (this thread holds it already, or the engine is terminating).
int suspendForAction(vmid_ thread, int flags)
{
    for (;;) {
        if (suspendProgram(thread, flags) == 0)
            return 0;
        {
            AgentLock lock(AG_LOCK_AGENT);
            OVLockGuard guard(&lock);
            if (suspensionClaimed && suspensionOwner == std::this_thread::get_id())
                return 1;
        }
        if (CO_CheckState(CO_STATUS_TERMINATING) != 0)
            return 1;
        waitWithoutAgentLock();
    }
}

void setLogProperty(const char *key, const char *value)
{
    AgentLock lock(AG_LOCK_AGENT);
    OVLockGuard guard(&lock);
    if (controller.executionLog == nullptr)
        return;
    UT_Option *old;
    while ((old = UT_findAndRemoveOption(controller.executionLog, key)) != nullptr)
        UT_freeOption(old);
    UT_prependToOptionList(controller.executionLog, UT_createOption(key, value));
    if (controller.log != nullptr && controller.log->getLevel("log") != 0) {
        char *property = UT_createNativeProperty(key, value);
        controllerLog("log: %s\n", property != nullptr ? property : key);
        UT_FREE(property);
    }
}

void setNumberedProperty(const char *prefix, unsigned int number, const char *value)
{
    char key[128];
    snprintf(key, sizeof key, "%s.%u", prefix, number);
    setLogProperty(key, value);
}

void setTimeProperty(const char *prefix, unsigned int number, int64_t time)
{
    char value[32];
    snprintf(value, sizeof value, "%lld", static_cast<long long>(time));
    if (prefix == nullptr)
        setLogProperty("orvane.general.use_case_time", value);
    else
        setNumberedProperty(prefix, number, value);
}

unsigned int readCounter()
{
    AgentLock lock(AG_LOCK_AGENT);
    OVLockGuard guard(&lock);
    return controller.useCaseCounter;
}

unsigned int nextCounter()
{
    AgentLock lock(AG_LOCK_AGENT);
    OVLockGuard guard(&lock);
    return ++controller.useCaseCounter;
}

void sendUseCaseStatus()
{
    if ((controller.status.load() & CO_STATUS_MAY_SEND) == 0)
        return;
    const int started = controller.useCaseState.load() == 1;
    const int64_t time = useCaseTime();
    ccmLog(2, "ccm: sending use case status: %s %lld\n", started ? "start" : "finish",
           static_cast<long long>(time));
    sendUseCaseStatusMessage(started, time);
}

// Stops and starts the program once with the flags (the marks of a use-case
// start).
void markProgram(vmid_ thread, int flags)
{
    if (suspendForAction(thread, flags) == 0)
        resumeProgram(thread, flags);
}

int clearData(vmid_ thread, unsigned char flag)
{
    ccmLog(3, "ccm: CO_ClearDataReqHandler()\n");
    if (!requestAllowed()) {
        ccmLog(4, "ccm: CO_ClearDataReqHandler() ignored\n");
        return 0;
    }
    if (suspendForAction(thread, 0) == 0) {
        AG_ClearData(thread, flag);
        resumeProgram(thread, 8);
    }
    ccmLog(4, "ccm: CO_ClearDataReqHandler() done\n");
    return 1;
}

int finishUseCaseCore(vmid_ thread, const char *name, const char *cause, int quiet)
{
    int expected = 1;
    if (!controller.useCaseState.compare_exchange_strong(expected, 2)) {
        if (!quiet)
            UT_Warning(3, co_messages, co_ignore_finish);
        ccmLog(4, "ccm: nested CO_FinishUseCase() done\n");
        return 0;
    }
    if (suspendForAction(thread, 0) == 0) {
        AG_Snapshot(thread, name, "use_case");
        resumeProgram(thread, 0);
    }
    if (!quiet)
        sendUseCaseStatus();
    const unsigned int n = readCounter();
    setTimeProperty("orvane.engine.use_case.finish.time", n, useCaseTime());
    if (cause != nullptr)
        setNumberedProperty("orvane.engine.use_case.finish.cause", n, cause);
    return 1;
}

} // namespace

int suspendProgram(vmid_ thread, int flags)
{
    AG_Lock(__FILE__, __LINE__, AG_LOCK_AGENT);
    if (suspensionClaimed || CO_CheckState(CO_STATUS_SUSPENDED) != 0) {
        AG_UnLock(__FILE__, __LINE__, AG_LOCK_AGENT);
        return 1;
    }
    suspensionClaimed = true;
    suspensionOwner = std::this_thread::get_id();
    // No hold of agent lock 0 stays while the program stops: threads that
    // need it to leave a dispatch must be able to finish.
    {
        AgentLockReleased released;
        AG_Suspend(thread);
    }

    const int64_t time = eventTime();
    if (flags & 0x1)
        setStatusUnderLock(CO_STATUS_TERMINATING, 0);
    setStatusUnderLock(CO_STATUS_SUSPENDED, 0);

    AG_UnLock(__FILE__, __LINE__, AG_LOCK_AGENT);
    AG_ProgramStopped(thread, flags, time);
    AG_Lock(__FILE__, __LINE__, AG_LOCK_AGENT);

    if (flags & 0x2)
        setStatusUnderLock(0, CO_STATUS_MARK_PERFORMANCE);
    if (flags & 0x40)
        setStatusUnderLock(0, CO_STATUS_MARK_COVERAGE);
    if (flags & 0x4)
        setStatusUnderLock(CO_STATUS_MARK_PERFORMANCE, 0);
    if (flags & 0x80)
        setStatusUnderLock(CO_STATUS_MARK_COVERAGE, 0);
    AG_UnLock(__FILE__, __LINE__, AG_LOCK_AGENT);
    return 0;
}

void resumeProgram(vmid_ thread, int flags)
{
    if (CO_CheckState(CO_STATUS_SUSPENDED) == 0)
        return;
    {
        AgentLock lock(AG_LOCK_AGENT);
        OVLockGuard guard(&lock);
        // Only the holder ends the suspension.
        if (!suspensionClaimed || suspensionOwner != std::this_thread::get_id())
            return;
        setStatusUnderLock(0, CO_STATUS_SUSPENDED);
    }
    // The start event is dispatched while the program is still suspended.
    AG_ProgramStarted(thread, flags, eventTime());
    AG_Resume();
    AgentLock lock(AG_LOCK_AGENT);
    OVLockGuard guard(&lock);
    suspensionClaimed = false;
}

CO_API void CO_ExecutionLog(UT_OptionList **list)
{
    AgentLock lock(AG_LOCK_AGENT);
    OVLockGuard guard(&lock);
    controller.executionLog = list;
}

CO_API void CO_ProgStartTime(int64_t nanoseconds)
{
    controller.programStartTime = nanoseconds;
}

CO_API void CO_ProgramInfo(void)
{
    SenderTrace trace("CO_ProgramInfo");
    sendProgramInfoMessage(controller.programStartTime, AG_GetProgramName());
}

CO_API void CO_SetFinishUseCaseOnExit(int finish)
{
    controller.finishOnExit = finish;
}

CO_API int CO_StartUseCase(vmid_ thread, const char *cause)
{
    ccmLog(3, "ccm: CO_StartUseCase()\n");
    if (!requestAllowed()) {
        ccmLog(4, "ccm: CO_StartUseCase() ignored\n");
        return 0;
    }
    int expected = 2;
    if (!controller.useCaseState.compare_exchange_strong(expected, 1)) {
        UT_Warning(3, co_messages, co_ignore_start);
        ccmLog(4, "ccm: nested CO_StartUseCase() done\n");
        return 0;
    }
    const int function = AG_GetOrvaneFunction();
    if (function & AG_FUNCTION_PERFORMANCE) {
        if (CO_CheckState(CO_STATUS_MARK_PERFORMANCE) != 0)
            markProgram(thread, 0x42);
    } else if (function & AG_FUNCTION_COVERAGE) {
        if (CO_CheckState(CO_STATUS_MARK_COVERAGE) != 0)
            markProgram(thread, 0x40);
    } else {
        markProgram(thread, 0);
    }
    clearData(thread, 0);
    sendUseCaseStatus();
    const unsigned int n = nextCounter();
    const int64_t time = useCaseTime();
    setTimeProperty(nullptr, 0, time);
    setTimeProperty("orvane.engine.use_case.start.time", n, time);
    if (cause != nullptr)
        setNumberedProperty("orvane.engine.use_case.start.cause", n, cause);
    ccmLog(4, "ccm: CO_StartUseCase() done\n");
    return 1;
}

CO_API int CO_FinishUseCase(vmid_ thread, const char *name, const char *cause)
{
    ccmLog(3, "ccm: CO_FinishUseCase()\n");
    if (!requestAllowed()) {
        ccmLog(4, "ccm: CO_FinishUseCase() ignored\n");
        return 0;
    }
    const int result = finishUseCaseCore(thread, name, cause, 0);
    ccmLog(4, "ccm: CO_FinishUseCase() done\n");
    return result;
}

CO_API void CO_SetUseCaseStarted(int started, const char *cause)
{
    controller.useCaseState = started != 0 ? 1 : 2;
    if (started == 0)
        return;
    const unsigned int n = nextCounter();
    setLogProperty("orvane.general.use_case_time", "0");
    setNumberedProperty("orvane.engine.use_case.start.time", n, "0");
    if (cause != nullptr)
        setNumberedProperty("orvane.engine.use_case.start.cause", n, cause);
}

CO_API void CO_SendUseCaseStatus(void)
{
    SenderTrace trace("CO_SendUseCaseStatus");
    sendUseCaseStatus();
}

CO_API int CO_SnapshotReqHandler(vmid_ thread, const char *name, const char *cause)
{
    ccmLog(3, "ccm: CO_SnapshotReqHandler()\n");
    if (!requestAllowed()) {
        ccmLog(4, "ccm: CO_SnapshotReqHandler() ignored\n");
        return 0;
    }
    int result = 0;
    if (suspendForAction(thread, 0) == 0) {
        result = AG_Snapshot(thread, name, cause);
        resumeProgram(thread, 0);
    }
    ccmLog(4, "ccm: CO_SnapshotReqHandler() done\n");
    return result;
}

CO_API void CO_SnapshotAvailable(unsigned int number, const char *first, const char *second)
{
    SenderTrace trace("CO_SnapshotAvailable");
    sendSnapshotAvailableMessage(number, first, second);
}

CO_API int CO_ClearDataReqHandler(vmid_ thread, unsigned char flag)
{
    return clearData(thread, flag);
}

CO_API int CO_GCRunReqHandler(void)
{
    ccmLog(3, "ccm: CO_GCRunReqHandler()\n");
    if (!requestAllowed()) {
        ccmLog(4, "ccm: CO_GCRunReqHandler() ignored\n");
        return 0;
    }
    OVAPI_Interface *api = AG_GetOVAPIInterface();
    if (api != nullptr && api->RunGC != nullptr && CO_CheckState(CO_STATUS_TERMINATING) == 0)
        api->RunGC();
    ccmLog(4, "ccm: CO_GCRunReqHandler() done\n");
    return 1;
}

CO_API void CO_GCStart(int64_t value)
{
    SenderTrace trace("CO_GCStart");
    ccmLog(2, "ccm: sending GCStartMessage: %lld\n", static_cast<long long>(value));
    sendGCStartMessage(value);
    OVLock *linkLock = controller.linkLock.load();
    if (linkLock != nullptr) {
        linkLock->lock();
        gcLinkLocks.push_back(linkLock);
    }
}

CO_API void CO_GCFinish(void)
{
    SenderTrace trace("CO_GCFinish");
    // Only a hold that CO_GCStart took on this thread is given back.
    if (!gcLinkLocks.empty()) {
        OVLock *linkLock = gcLinkLocks.back();
        gcLinkLocks.pop_back();
        linkLock->unlock();
    }
}

CO_API void CO_ProgramExitBreakpoint(vmid_ thread, signed char code)
{
    ccmLog(1, "ccm: program exit breakpoint requested\n");
    if (readStatus() & CO_STATUS_TERMINATING) {
        ccmLog(1, "ccm: ignored; already terminating\n");
        return;
    }
    fflush(stdout);
    fflush(stderr);
    if (controller.finishOnExit) {
        ccmLog(1, "ccm: finishing use case\n");
        finishUseCaseCore(thread, nullptr, "finish", 1);
    }
    ccmLog(2, "ccm: starting exit breakpoint\n");
    while (suspendProgram(thread, 0x1) != 0) {
        ccmLog(2, "ccm: failed; waiting...\n");
        UT_sleep(10);
        ccmLog(2, "ccm: retrying exit breakpoint\n");
    }
    ccmLog(2, "ccm: done exit breakpoint\n");
    resumeProgram(thread, 0);
    if (readStatus() & CO_STATUS_MAY_SEND) {
        ccmLog(1, "ccm: engine disconnect: %d\n", static_cast<int>(code));
        sendEngineDisconnectMessage(code);
        closeLink();
    }
}

CO_API void CO_BasicRuntimeMetrics(int64_t value, unsigned char flag, const int64_t *five)
{
    SenderTrace trace("CO_BasicRuntimeMetrics");
    sendBasicRuntimeMetricsMessage(value, flag, five);
}

CO_API void CO_CovState(unsigned char state, const unsigned char *second)
{
    SenderTrace trace("CO_CovState");
    sendCovStateMessage(state, second != nullptr ? *second : 0);
}

CO_API void CO_CovClassInfo(int64_t id, const char *first, const char *second, int32_t value)
{
    SenderTrace trace("CO_CovClassInfo");
    sendCovClassInfoMessage(id, first, second, value);
}

CO_API void CO_CovMethodInfo(int64_t first, int64_t second, const char *name, const char *signature,
                             unsigned char flag, int32_t a, int32_t b, int32_t c, int32_t d)
{
    SenderTrace trace("CO_CovMethodInfo");
    sendCovMethodInfoMessage(first, second, name, signature, flag, a, b, c, d);
}

CO_API void CO_CovHitData(int count, const int64_t *triples)
{
    SenderTrace trace("CO_CovHitData");
    if (controller.useCaseState.load() == 1)
        sendCovHitDataMessage(count, triples);
}
