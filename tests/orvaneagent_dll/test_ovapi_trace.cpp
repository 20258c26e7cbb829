// The service-table trace outside a JVM: a stand-in service table whose every
// slot is a stub, the traced copy the trace makes of it, and the traced
// dispatch in front of a stand-in client. Expected lines are made from the
// documented formats with the utility library's formatted output.

#include <gtest/gtest.h>

#include <stdarg.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "agent_test_support.h"
#include "ov_test_support.h"
#include "ovlog.h"
#include "trace_layer.h"
#include "ut_io.h"

using ovtest::readFile;
using ovtest::ScratchDir;

namespace {

// Puts the service-table trace between callers and stubs and compares the log it writes, line by
// line. stubTable() gives functions with fixed results, and setUpServiceTrace() returns the table
// to call, in which the selected slots lead through wrappers that log and count. ServiceTrace
// calls those slots itself, while TracedDispatch sends events through AG_DispatchEventTLS() to a
// client. The log's settings decide what is traced, so start() has to open the log before the
// table is set up. The log is reached through the global agent.log, which TearDown() clears again.
JNIEnv *const stubEnv = (JNIEnv *)0x5e00;
// These addresses differ from one another, so that a wrapper passing on or printing the wrong
// argument shows up in the lines. The stubs only return or ignore them.
OVAPI_Thread *const stubThread = (OVAPI_Thread *)0x7700;
OVAPI_Monitor *const createdMonitor = (OVAPI_Monitor *)0x8800;
void (*const threadFunction)(void *) = (void (*)(void *))0x9900;

// Differs from the result of totalMemory(), so two slots mixed up by the trace would be noticed.
jlong freeMemory(JNIEnv *)
{
    return 111;
}
jlong totalMemory(JNIEnv *)
{
    return 222;
}
void gcSwitch() {}
// An unusual result on purpose of the comparison below: the trace writes just "ok" for this call,
// yet the caller must still get the 4.
int runGC()
{
    return 4;
}
// Starts no thread; the function pointer it is given is only printed by the trace.
int createThread(const char *, int, void (*)(void *))
{
    return 1;
}
// Serves both SuspendThread and ResumeThread, so the two can be told apart only by the name the
// wrapper writes.
int suspendThread(OVAPI_Thread *)
{
    return 1;
}
// Also the source of the key in front of most trace lines: EnableGC(), for one, has no argument
// from which its wrapper could learn it.
JNIEnv *currentThread()
{
    return stubEnv;
}
// Larger than 32 bits can hold, so a wrapper that narrowed the time would print and return
// something else.
int64_t cpuTime(OVAPI_Thread *)
{
    return 5000000000LL;
}
OVAPI_Monitor *monitorCreate(const char *)
{
    return createdMonitor;
}
// One stub stands behind four monitor slots, so the names in the lines must come from the
// wrappers.
void monitorOp(OVAPI_Monitor *) {}
void monitorWait(OVAPI_Monitor *, int64_t) {}
// Comes back to its caller, which is what makes the trace write its "returned!" line.
void profilerExit(int) {}
const char *hylaClass()
{
    return "com/orvane/engine/bci/Default";
}
int requestEvent(int, void *)
{
    return 0;
}
int loadedClassCount()
{
    return 321;
}

// Fills the version and each slot that the list below names. The table is returned by value, so a
// case may change its own, as the first one does when it takes EnableGC away.
OVAPI_Interface stubTable()
{
    OVAPI_Interface t;
    t.version = OVAPI_INTERFACE_VERSION_1;
    t.GetFreeMemory = freeMemory;
    t.GetTotalMemory = totalMemory;
    t.EnableGC = gcSwitch;
    t.DisableGC = gcSwitch;
    t.RunGC = runGC;
    t.CreateSystemThread = createThread;
    t.SuspendThread = suspendThread;
    t.ResumeThread = suspendThread;
    t.GetCurrentThread = currentThread;
    t.GetCurrentThreadCpuTime = cpuTime;
    t.GetThreadCpuTime = cpuTime;
    t.RawMonitorCreate = monitorCreate;
    t.RawMonitorDestroy = monitorOp;
    t.RawMonitorEnter = monitorOp;
    t.RawMonitorExit = monitorOp;
    t.RawMonitorNotifyAll = monitorOp;
    t.RawMonitorWait = monitorWait;
    t.ProfilerExit = profilerExit;
    t.GetHYLAClass = hylaClass;
    t.RequestEvent = requestEvent;
    t.GetLoadedClassCount = loadedClassCount;
    return t;
}

// The slots by name, for comparing a traced copy with the untraced table.
#define SLOT(name)                                                                                 \
    {                                                                                              \
#name, offsetof(OVAPI_Interface, name)                                                     \
    }
// wrappedSlots() reports names in this order, so the expected strings of the cases have to follow
// it. The version is left out because it is not a function.
const std::pair<const char *, size_t> slots[] = {
    SLOT(GetFreeMemory),
    SLOT(GetTotalMemory),
    SLOT(EnableGC),
    SLOT(DisableGC),
    SLOT(RunGC),
    SLOT(CreateSystemThread),
    SLOT(SuspendThread),
    SLOT(ResumeThread),
    SLOT(GetCurrentThread),
    SLOT(GetCurrentThreadCpuTime),
    SLOT(GetThreadCpuTime),
    SLOT(RawMonitorCreate),
    SLOT(RawMonitorDestroy),
    SLOT(RawMonitorEnter),
    SLOT(RawMonitorExit),
    SLOT(RawMonitorNotifyAll),
    SLOT(RawMonitorWait),
    SLOT(ProfilerExit),
    SLOT(GetHYLAClass),
    SLOT(RequestEvent),
    SLOT(GetLoadedClassCount),
};
#undef SLOT

// Reads a slot as a bare pointer at its byte offset, which lets one loop compare slots of
// different function types. It takes for granted that a function pointer is as wide as a void
// pointer.
void *slotOf(const OVAPI_Interface *t, size_t offset)
{
    return *(void *const *)((const char *)t + offset);
}

// A slot counts as wrapped when its pointer differs from the one in the untraced table. Two null
// slots are equal, so a function that is not served does not appear. The result is empty when
// nothing was wrapped.
std::string wrappedSlots(const OVAPI_Interface *traced, const OVAPI_Interface &untraced)
{
    std::string names;
    for (const auto &slot : slots)
        if (slotOf(traced, slot.second) != slotOf(&untraced, slot.second))
            names += std::string(names.empty() ? "" : ",") + slot.first;
    return names;
}

// A lock that counts its holds, so a test sees whether the log's lock is held.
class CountingLock : public OVLock {
public:
    void lock() override
    {
        mutex.lock();
        // Counted after the mutex is taken, and taken back before it is released, so the number is
        // changed only by the thread that holds the lock.
        holds++;
    }
    void unlock() override
    {
        holds--;
        mutex.unlock();
    }
    // Nested holds by one thread add up, since the mutex is recursive. It is a plain int, so it
    // should be read from the thread that does the locking, as the collection case does.
    int holds = 0;

private:
    std::recursive_mutex mutex;
};

class ServiceTrace : public ::testing::Test {
protected:
    // A separate call and not SetUp(), because each case chooses its own settings. The log is made
    // after agentTestSetUp() and then published in agent.log, where the trace finds it. The
    // fixture keeps ownership.
    void start(const std::string &setting)
    {
        agentTestSetUp();
        logPath = scratch / "trace.log";
        log = new OVLog(("logfile(" + logPath + ")," + setting).c_str(), 1, &logLock);
        agent.log = log;
    }
    // Takes the log out of agent before deleting it, so that the agent is not left with a pointer
    // to a dead object. Setting log to null allows a second call, which the collection case needs:
    // it calls this itself after each round, and the framework calls it once more at the end.
    void TearDown() override
    {
        agent.log = nullptr;
        delete log;
        log = nullptr;
    }
    std::string text() { return readFile(logPath); }

    ScratchDir scratch;
    std::string logPath;
    CountingLock logLock;
    OVLog *log = nullptr;
};

TEST_F(ServiceTrace, WrapsExactlyTheSlotsOfTheSelectedRows)
{
    struct Case {
        const char *setting;
        bool copy; // a traced copy is published rather than the table itself
        // Names joined by commas, in the order of the slots list; empty when each slot still holds
        // the untraced function.
        const char *wrapped;
    };
    // The default set leaves out the four frequent monitor operations Enter, Exit, NotifyAll and
    // Wait as well as GetLoadedClassCount. Part of a name is enough to select, and case does not
    // matter: rawmonitor takes all six monitor functions. GetThread takes GetThreadCpuTime but not
    // GetCurrentThreadCpuTime, which does not contain it.
    const Case cases[] = {
        // The default set: rows 0-10, 13-16 and 21 (EnableGC is not served).
        {"ovapi", true,
         "GetFreeMemory,GetTotalMemory,DisableGC,RunGC,CreateSystemThread,SuspendThread,"
         "ResumeThread,GetCurrentThread,GetCurrentThreadCpuTime,GetThreadCpuTime,"
         "RawMonitorCreate,RawMonitorDestroy,ProfilerExit,GetHYLAClass,RequestEvent"},
        {"ovapi(count)", true,
         "GetFreeMemory,GetTotalMemory,DisableGC,RunGC,CreateSystemThread,SuspendThread,"
         "ResumeThread,GetCurrentThread,GetCurrentThreadCpuTime,GetThreadCpuTime,"
         "RawMonitorCreate,RawMonitorDestroy,ProfilerExit,GetHYLAClass,RequestEvent"},
        // The built-in setting: a copy in which every slot is the untraced function.
        {"ovapi(event(ctrl,trigger):2,func(none))", true, ""},
        {"ovapi(func(rawmonitor))", true,
         "RawMonitorCreate,RawMonitorDestroy,RawMonitorEnter,RawMonitorExit,RawMonitorNotifyAll,"
         "RawMonitorWait"},
        {"ovapi(func(GetLoaded,GetThread))", true, "GetThreadCpuTime,GetLoadedClassCount"},
        // Events only: the table itself.
        {"ovapi(event(thread))", false, ""},
    };
    // Opens the log without any trace setting; each row below then brings its own.
    start("");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        // Settings add up in the log, so those of the row before must go first.
        log->clearSettings();
        log->addSettings(c.setting);
        OVAPI_Interface table = stubTable();
        // Plays a function the JVM does not serve. Its slot must stay null even where the default
        // set selects it, or a caller that tests for null would take it for available.
        table.EnableGC = nullptr;
        // Copied before the set-up runs, so that the comparison would also notice a change made in
        // the table that was handed over.
        OVAPI_Interface untraced = table;
        OVAPI_Interface *published = setUpServiceTrace(&table);
        EXPECT_EQ(published != &table, c.copy);
        EXPECT_EQ(wrappedSlots(published, untraced), c.wrapped);
        EXPECT_EQ(published->EnableGC, nullptr);
    }
}

TEST_F(ServiceTrace, EachWrapperWritesItsCallAndResultAndCountsUnderItsOwnRow)
{
    // Selects all functions for lines and turns counting on as well, so one run of calls supplies
    // both the log compared first and the statistics compared at the end.
    start("ovapi(func(all),count)");
    OVAPI_Interface table = stubTable();
    OVAPI_Interface *t = setUpServiceTrace(&table);
    // The first member is the name that the monitor lines print behind the address.
    OVAPI_Monitor monitor = {(char *)"probe", nullptr, nullptr, 0};
    void *key = stubEnv;
    std::vector<std::string> want;
    // Collects the line written before a call and the one written after it. The calls below have
    // to be made in the same order as their lines are added, because the log is compared as one
    // text.
    auto expect = [&](std::string before, std::string after) {
        want.push_back(before);
        want.push_back(after);
    };
    EXPECT_EQ(t->GetFreeMemory(stubEnv), 111);
    expect(traceFormat("ovapi: %p: GetFreeMemory()\n", key),
           traceFormat("ovapi: %p: GetFreeMemory(): %lld\n", key, 111LL));
    EXPECT_EQ(t->GetTotalMemory(stubEnv), 222);
    expect(traceFormat("ovapi: %p: GetTotalMemory()\n", key),
           traceFormat("ovapi: %p: GetTotalMemory(): %lld\n", key, 222LL));
    t->EnableGC();
    expect(traceFormat("ovapi: %p: EnableGC()\n", key),
           traceFormat("ovapi: %p: EnableGC(): ok\n", key));
    t->DisableGC();
    expect(traceFormat("ovapi: %p: DisableGC()\n", key),
           traceFormat("ovapi: %p: DisableGC(): ok\n", key));
    EXPECT_EQ(t->RunGC(), 4);
    expect(traceFormat("ovapi: %p: RunGC()\n", key), traceFormat("ovapi: %p: RunGC(): ok\n", key));
    // The priority is passed as an int but written with %ld, so the expected line takes 7L: the
    // argument's type must match the format.
    EXPECT_EQ(t->CreateSystemThread("worker", 7, threadFunction), 1);
    expect(traceFormat("ovapi: %p: CreateSystemThread(\"%<utf8:s>\", %ld, %p)\n", key, "worker", 7L,
                       (void *)threadFunction),
           traceFormat("ovapi: %p: CreateSystemThread(): %d\n", key, 1));
    t->SuspendThread(stubThread);
    expect(traceFormat("ovapi: %p: SuspendThread(%p)\n", key, (void *)stubThread),
           traceFormat("ovapi: %p: SuspendThread(): %d\n", key, 1));
    t->ResumeThread(stubThread);
    expect(traceFormat("ovapi: %p: ResumeThread(%p)\n", key, (void *)stubThread),
           traceFormat("ovapi: %p: ResumeThread(): %d\n", key, 1));
    EXPECT_EQ(t->GetCurrentThread(), stubEnv);
    // These two lines carry no key in front, because the key is the very thing this call finds
    // out.
    expect("ovapi: GetCurrentThread()\n", traceFormat("ovapi: GetCurrentThread(): %p\n", key));
    t->GetCurrentThreadCpuTime(stubThread);
    expect(traceFormat("ovapi: %p: GetCurrentThreadCpuTime()\n", key),
           traceFormat("ovapi: %p: GetCurrentThreadCpuTime(): %lld\n", key, 5000000000LL));
    t->GetThreadCpuTime(stubThread);
    expect(traceFormat("ovapi: %p: GetThreadCpuTime(%p)\n", key, (void *)stubThread),
           traceFormat("ovapi: %p: GetThreadCpuTime(): %lld\n", key, 5000000000LL));
    // A null name must be written as the text "(null)" inside the quotes, in both lines.
    EXPECT_EQ(t->RawMonitorCreate(nullptr), createdMonitor);
    expect(traceFormat("ovapi: %p: RawMonitorCreate(\"%<utf8:s>\")\n", key, "(null)"),
           traceFormat("ovapi: %p: RawMonitorCreate(\"%<utf8:s>\"): %p\n", key, "(null)",
                       (void *)createdMonitor));
    // Four functions with the same signature and the same line format, so only the name changes
    // from one to the next.
    for (auto op : {std::make_pair("RawMonitorEnter", t->RawMonitorEnter),
                    std::make_pair("RawMonitorExit", t->RawMonitorExit),
                    std::make_pair("RawMonitorNotifyAll", t->RawMonitorNotifyAll),
                    std::make_pair("RawMonitorDestroy", t->RawMonitorDestroy)}) {
        op.second(&monitor);
        expect(traceFormat("ovapi: %p: %s(%p: \"%<utf8:s>\")\n", key, op.first, (void *)&monitor,
                           "probe"),
               traceFormat("ovapi: %p: %s(%p: \"%<utf8:s>\"): ok\n", key, op.first,
                           (void *)&monitor, "probe"));
    }
    t->RawMonitorWait(&monitor, 0);
    expect(traceFormat("ovapi: %p: RawMonitorWait(%p: \"%<utf8:s>\", %ld)\n", key, (void *)&monitor,
                       "probe", 0L),
           traceFormat("ovapi: %p: RawMonitorWait(%p: \"%<utf8:s>\", %ld): ok\n", key,
                       (void *)&monitor, "probe", 0L));
    // The second line is written only if the function comes back, as the stub does. It has its own
    // wording in place of the usual "ok".
    t->ProfilerExit(3);
    expect(traceFormat("ovapi: %p: ProfilerExit(%ld)\n", key, 3L),
           traceFormat("ovapi: %p: ProfilerExit() returned!\n", key));
    t->GetHYLAClass();
    expect(traceFormat("ovapi: %p: GetHYLAClass()\n", key),
           traceFormat("ovapi: %p: GetHYLAClass(): %<utf8:s>\n", key,
                       "com/orvane/engine/bci/Default"));
    // The first type has a name in the trace's event table, while 77 has none and is written as
    // "unknown". Both calls come before their expectations, which is fine as long as the four
    // lines keep the order of the calls.
    t->RequestEvent(AG_EVENT_MONITOR_DUMP, nullptr);
    t->RequestEvent(77, nullptr);
    expect(traceFormat("ovapi: %p: RequestEvent(%s, %p)\n", key, "monitor_dump", nullptr),
           traceFormat("ovapi: %p: RequestEvent(): %d\n", key, 0));
    expect(traceFormat("ovapi: %p: RequestEvent(%s, %p)\n", key, "unknown", nullptr),
           traceFormat("ovapi: %p: RequestEvent(): %d\n", key, 0));
    EXPECT_EQ(t->GetLoadedClassCount(), 321);
    expect(traceFormat("ovapi: %p: GetLoadedClassCount()\n", key),
           traceFormat("ovapi: %p: GetLoadedClassCount(): %ld\n", key, 321L));

    std::string expected;
    for (const std::string &line : want)
        expected += line;
    // Compares the whole log, so an extra line, such as one from a wrapper calling another
    // wrapper, fails as well.
    EXPECT_EQ(text(), expected);

    // Rows are found by name: each call counts in the row of its function
    // (one per call; RequestEvent twice), at the row's own index.
    size_t before = text().size();
    // The statistics are written when the shutdown event is dispatched, so one is sent through a
    // client registered just for it. Only the text added after this point is looked at.
    AG_Event shutDown = {};
    shutDown.type = AG_EVENT_JVM_SHUT_DOWN;
    agentResetRegistration();
    AG_RegisterDll("test", [](AG_Event *) { return 0; });
    AG_RegisterEvent(nullptr, AG_EVENT_JVM_SHUT_DOWN, 1);
    AgentThreadRecord record = {};
    AG_DispatchEventTLS(&record.tls, &shutDown);
    std::string stats = text().substr(before);
    // Event statistics come first in the block; they are cut off here, and the closing line is cut
    // off next.
    stats = stats.substr(stats.find("ovapi: function stats\n"));
    stats = stats.substr(0, stats.find("ovapi: end stats\n"));
    // The number in brackets is the row's index and sets the order, so RawMonitorCreate comes
    // after RequestEvent although it was called earlier. Rows 11 and 12 are absent because none of
    // the calls above counts there. GetCurrentThread stands at 1 although the other wrappers need
    // the thread's key, so they must get it without going through the traced slot.
    EXPECT_EQ(stats, "ovapi: function stats\n"
                     "ovapi: GetFreeMemory (0): count: 1\n"
                     "ovapi: GetTotalMemory (1): count: 1\n"
                     "ovapi: EnableGC (2): count: 1\n"
                     "ovapi: DisableGC (3): count: 1\n"
                     "ovapi: RunGC (4): count: 1\n"
                     "ovapi: CreateSystemThread (5): count: 1\n"
                     "ovapi: SuspendThread (6): count: 1\n"
                     "ovapi: ResumeThread (7): count: 1\n"
                     "ovapi: GetCurrentThread (8): count: 1\n"
                     "ovapi: GetCurrentThreadCpuTime (9): count: 1\n"
                     "ovapi: GetThreadCpuTime (10): count: 1\n"
                     "ovapi: ProfilerExit (13): count: 1\n"
                     "ovapi: GetHYLAClass (14): count: 1\n"
                     "ovapi: RequestEvent (15): count: 2\n"
                     "ovapi: RawMonitorCreate (16): count: 1\n"
                     "ovapi: RawMonitorEnter (17): count: 1\n"
                     "ovapi: RawMonitorExit (18): count: 1\n"
                     "ovapi: RawMonitorWait (19): count: 1\n"
                     "ovapi: RawMonitorNotifyAll (20): count: 1\n"
                     "ovapi: RawMonitorDestroy (21): count: 1\n"
                     "ovapi: GetLoadedClassCount (22): count: 1\n");
}

// ---- The traced dispatch -------------------------------------------------------------------

std::vector<int> clientSaw;
// Returns a value that send() can be checked for, which shows that the traced dispatch hands the
// client's result back to the sender.
int client(AG_Event *event)
{
    clientSaw.push_back(event->type);
    return 7;
}

class TracedDispatch : public ServiceTrace {
protected:
    // Opens the log first, because the set-up reads its settings, and then registers the client
    // for just the listed events. Whatever is not listed has no listener, which some cases depend
    // on.
    void start(const std::string &setting, std::initializer_list<int> events)
    {
        ServiceTrace::start(setting);
        OVAPI_Interface table = stubTable();
        setUpServiceTrace(&table);
        agentResetRegistration();
        clientSaw.clear();
        AG_RegisterDll("test", client);
        for (int e : events)
            AG_RegisterEvent(nullptr, e, 1);
    }
    // Takes the event by value, so a case can go on using its own after the dispatch. The thread
    // is attached on each call, and the result is the client's.
    int send(AG_Event event)
    {
        record.tls.thread = &thread;
        return AG_DispatchEventTLS(&record.tls, &event);
    }

    AG_HashedThread thread;
    // A per-thread record as the agent makes one by key (no thread owns it).
    AgentThreadRecord record = {};
};

TEST_F(TracedDispatch, WritesEachSelectedEventWithItsDetailsAroundTheClient)
{
    // The level 2 behind the bracket holds for the names without a level of their own, while
    // trigger:1 keeps the lower one. As ctrl_send shows, a name may cover a longer event name such
    // as ctrl_send_snapshot.
    start("ovapi(event(thread,object,ctrl_send,gc_data,execute,trigger:1):2)",
          {AG_EVENT_THREAD_START, AG_EVENT_OBJECT_ALLOC, AG_EVENT_CTRL_SEND_SNAPSHOT,
           AG_EVENT_GC_DATA, AG_EVENT_EXECUTE_SWITCH, AG_EVENT_TRIGGER});
    thread.data.env = stubEnv;
    thread.data.name = "worker";
    thread.data.groupName = "main";
    AG_Event e = {};
    e.type = AG_EVENT_THREAD_START;
    e.u.thread = &thread.data;
    EXPECT_EQ(send(e), 7);

    // Without a class the line says "unknown", directly followed by "double[]" for the array type
    // 7. The last value, 24, is the size at its end.
    AG_ObjectAlloc alloc = {nullptr, stubEnv, 0x4400, 0, 7, 24};
    // Emptied between events, so that no detail of the one before can reach the next line.
    e = {};
    // The flag is added to the type. The trace must take it off again to find the name and print
    // 21, and show it only as the word "requested".
    e.type = AG_EVENT_OBJECT_ALLOC | AG_REQUESTED_EVENT;
    e.u.alloc = &alloc;
    send(e);

    e = {};
    e.type = AG_EVENT_CTRL_SEND_SNAPSHOT;
    e.u.snapshot.name = "snap";
    e.u.snapshot.cause = "request";
    send(e);

    e = {};
    e.type = AG_EVENT_GC_DATA;
    // Needs more than 32 bits, so a time cut short on its way into the line would show.
    e.u.gcData.start = 12345678901LL;
    e.u.gcData.total = 42;
    send(e);

    AG_IdValue idValue = {6, 42};
    e = {};
    e.type = AG_EVENT_EXECUTE_SWITCH;
    e.u.idValue = &idValue;
    send(e);

    // Level 1: the line without its "ok" line. A thread record without an
    // environment is named by the record.
    thread.data.env = nullptr;
    e = {};
    e.type = AG_EVENT_TRIGGER;
    e.u.trigger = 9;
    send(e);

    void *key = stubEnv;
    // Each event's first line is put together from two or three pieces: the opening has no line
    // end, and the details that follow bring it. The third thread name is "(null)" because the
    // case sets only the name and the group name. The trigger at the end has no "ok" line.
    std::string expected =
        traceFormat("ovapi: %s%p event %lu %s%s", "", key, 23UL, "", "thread_start") +
        traceFormat(": %p \"%<utf8:s>\" (\"%<utf8:s>\", \"%<utf8:s>\")\n", key, "worker", "main",
                    "(null)") +
        traceFormat("ovapi: %s%p event %d ok\n", "", key, 23) +
        traceFormat("ovapi: %s%p event %lu %s%s", "", key, 21UL, "requested ", "object_alloc") +
        traceFormat(": %p", (void *)0x4400) + traceFormat(" %s%s %d\n", "unknown", "double[]", 24) +
        traceFormat("ovapi: %s%p event %d ok\n", "", key, 21) +
        traceFormat("ovapi: %s%p event %lu %s%s", "", key, 28UL, "", "ctrl_send_snapshot") +
        traceFormat(": \"%s\" (%s)\n", "snap", "request") +
        traceFormat("ovapi: %s%p event %d ok\n", "", key, 28) +
        traceFormat("ovapi: %s%p event %lu %s%s", "", key, 5UL, "", "gc_data") +
        traceFormat(": %I64d, %I64dns\n", 12345678901LL, 42LL) +
        traceFormat("ovapi: %s%p event %d ok\n", "", key, 5) +
        traceFormat("ovapi: %s%p event %lu %s%s", "", key, 12UL, "", "execute_switch") +
        traceFormat(": %d %d\n", 6, 42) + traceFormat("ovapi: %s%p event %d ok\n", "", key, 12) +
        traceFormat("ovapi: %s%p event %lu %s%s", "thread ", (void *)&thread, 6UL, "", "trigger") +
        traceFormat(": %d\n", 9);
    EXPECT_EQ(text(), expected);
    EXPECT_EQ(clientSaw.size(), 6u);
}

TEST_F(TracedDispatch, CountsWhatTheClientReceivesAndWritesTheStatisticsAtTheEnd)
{
    // With event(none) no line is written for single events, so the log holds nothing but the two
    // blocks of statistics.
    start("ovapi(count,event(none))",
          {AG_EVENT_TRIGGER, AG_EVENT_JVM_SHUT_DOWN, AG_EVENT_DATA_DUMP_REQUEST});
    AG_Event e = {};
    e.type = AG_EVENT_TRIGGER;
    for (int i = 0; i < 3; i++)
        send(e);
    e.type = AG_EVENT_LINE_CHANGED; // no listener: not counted
    send(e);
    e.type = AG_EVENT_DATA_DUMP_REQUEST;
    send(e);
    e.type = AG_EVENT_TRIGGER;
    send(e);
    e.type = AG_EVENT_JVM_SHUT_DOWN;
    send(e);
    // Writing the statistics does not reset them: three triggers are shown at the dump request and
    // four at shutdown. The event that causes a block is counted before the block is written, so
    // data_dump_request already stands at 1 in the first one and jvm_shut_down in the second. The
    // function part is empty because no service was called.
    EXPECT_EQ(text(), "ovapi: event stats\n"
                      "ovapi: data_dump_request (2): count: 1\n"
                      "ovapi: trigger (6): count: 3\n"
                      "ovapi: function stats\n"
                      "ovapi: end stats\n"
                      "ovapi: event stats\n"
                      "ovapi: data_dump_request (2): count: 1\n"
                      "ovapi: trigger (6): count: 4\n"
                      "ovapi: jvm_shut_down (9): count: 1\n"
                      "ovapi: function stats\n"
                      "ovapi: end stats\n");
}

// From gc_start to the collection's end the dispatching thread holds agent
// lock 0 and the log's lock, also when gc_finish has no listener (else both
// stay held and the next thread to take either hangs).
TEST_F(TracedDispatch, TheCollectionWindowEndsWithTheCollectionHeardOrNot)
{
    // The second round registers only gc_start, so gc_finish has no listener and the release
    // cannot depend on the client being called.
    for (bool finishHeard : {true, false}) {
        SCOPED_TRACE(finishHeard ? "gc_finish heard" : "gc_finish unheard");
        if (finishHeard)
            start("ovapi(event(gc))", {AG_EVENT_GC_START, AG_EVENT_GC_FINISH});
        else
            start("ovapi(event(gc))", {AG_EVENT_GC_START});
        AG_Event e = {};
        e.type = AG_EVENT_GC_START;
        send(e);
        EXPECT_EQ(AG_Locked(AG_LOCK_AGENT), 1);
        // The dispatch runs on this thread, so the count can be read here while the lock is still
        // held.
        EXPECT_EQ(logLock.holds, 1);
        e.type = AG_EVENT_GC_FINISH;
        send(e);
        EXPECT_EQ(AG_Locked(AG_LOCK_AGENT), 0);
        EXPECT_EQ(logLock.holds, 0);
        // A gc_finish of no collection releases nothing.
        send(e);
        EXPECT_EQ(AG_Locked(AG_LOCK_AGENT), 0);
        // When heard, the client gets the start, the finish and the extra finish, which makes 3.
        // Otherwise only the start reaches it.
        EXPECT_EQ(clientSaw.size(), finishHeard ? 3u : 1u);
        // Called by hand because start() makes a new log in the next round and would otherwise
        // overwrite the pointer to this one.
        TearDown();
    }
}

} // namespace
