/*
 * Stands in for the agent side of the controller: it answers configuration queries from one
 * settings struct and turns the controller's calls into text events that a test can compare.
 * Stops, starts, clears and snapshots pass through add(), which appends under recordMutex and
 * wakes waitForEvents(). The suspension is one process-wide flag under its own mutex, and
 * suspendMark() reads it into those events. The two mutexes are taken one after the other, never
 * nested, so their order cannot deadlock.
 */
#include "fake_agent.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "agent.h"

namespace fake {

Settings settings;
bool jvmpiThreadResults = false;
std::function<void(int)> onStopped;

namespace {

// Guards the record and the breakpoint times.
std::mutex recordMutex;
std::condition_variable recordChanged;
std::vector<std::string> record;
std::vector<int64_t> times;

std::mutex suspendMutex;
std::condition_variable suspendChanged;
bool suspended = false;

struct NamedLock {
    std::recursive_mutex mutex;
    // Nesting depth, changed only while the mutex is held: a first AG_Lock returns 1, a nested one
    // from the same thread 2.
    int count = 0;
};
NamedLock namedLocks[4];

// Only its address matters: each live thread has its own copy, so the address serves as a distinct
// thread key and is never read as a real JNIEnv.
thread_local char threadKeyAnchor;

void addTime(int64_t time)
{
    std::lock_guard<std::mutex> guard(recordMutex);
    times.push_back(time);
}

void add(const std::string &event)
{
    std::lock_guard<std::mutex> guard(recordMutex);
    record.push_back(event);
    recordChanged.notify_all();
}

// Returns a string literal, so the result stays valid after the lock is released.
const char *suspendMark()
{
    std::lock_guard<std::mutex> guard(suspendMutex);
    return suspended ? "S" : "-";
}

OVAPI_Monitor *monitorCreate(const char *name)
{
    OVAPI_Monitor *monitor = new OVAPI_Monitor();
    monitor->name = const_cast<char *>(name);
    monitor->raw = new std::recursive_mutex();
    return monitor;
}
void monitorDestroy(OVAPI_Monitor *monitor)
{
    delete static_cast<std::recursive_mutex *>(monitor->raw);
    delete monitor;
}
void monitorEnter(OVAPI_Monitor *monitor)
{
    static_cast<std::recursive_mutex *>(monitor->raw)->lock();
}
void monitorExit(OVAPI_Monitor *monitor)
{
    static_cast<std::recursive_mutex *>(monitor->raw)->unlock();
}
JNIEnv *currentThread()
{
    return reinterpret_cast<JNIEnv *>(&threadKeyAnchor);
}
int createThread(const char *, int, void (*function)(void *))
{
    if (settings.threadsFail)
        return jvmpiThreadResults ? -1 : 0;
    // Detached because nobody joins it; the function receives a null argument.
    std::thread(function, nullptr).detach();
    return jvmpiThreadResults ? 0 : 1;
}
int runGC()
{
    add("gc");
    return 1;
}

OVAPI_Interface api = [] {
    // Value-initialised, so slots not assigned below stay null.
    OVAPI_Interface table = {};
    table.version = OVAPI_INTERFACE_VERSION_1;
    table.RunGC = runGC;
    table.CreateSystemThread = createThread;
    table.GetCurrentThread = currentThread;
    table.RawMonitorCreate = monitorCreate;
    table.RawMonitorDestroy = monitorDestroy;
    table.RawMonitorEnter = monitorEnter;
    table.RawMonitorExit = monitorExit;
    return table;
}();

} // namespace

std::vector<int64_t> breakpointTimes()
{
    std::lock_guard<std::mutex> guard(recordMutex);
    return times;
}

std::vector<std::string> events()
{
    std::lock_guard<std::mutex> guard(recordMutex);
    return record;
}

bool waitForEvents(size_t n)
{
    std::unique_lock<std::mutex> guard(recordMutex);
    // The predicate is tested before sleeping, so events recorded earlier count; on a timeout the
    // result is false.
    return recordChanged.wait_for(guard, std::chrono::seconds(20),
                                  [n] { return record.size() >= n; });
}

vmid_ currentKey()
{
    return reinterpret_cast<vmid_>(currentThread());
}

} // namespace fake

using namespace fake;

AG_API OVLog *AG_GetLog(void)
{
    return settings.log;
}
AG_API const char *AG_GetSocketValue(void)
{
    return settings.socketValue;
}
AG_API int AG_GetCMPort(void)
{
    return settings.cmPort;
}
AG_API int AG_GetOrvaneFunction(void)
{
    return settings.function;
}
AG_API const char *AG_GetProgramName(void)
{
    return "Demo";
}
AG_API OVAPI_Interface *AG_GetOVAPIInterface(void)
{
    return &api;
}

AG_API int AG_Lock(const char *, int, int index)
{
    namedLocks[index].mutex.lock();
    return ++namedLocks[index].count;
}
AG_API void AG_UnLock(const char *, int, int index)
{
    namedLocks[index].count--;
    namedLocks[index].mutex.unlock();
}
AG_API int AG_Locked(int index)
{
    return namedLocks[index].count;
}

AG_API void AG_Suspend(vmid_)
{
    std::unique_lock<std::mutex> guard(suspendMutex);
    // There is no owner or depth: a second call waits until AG_Resume, even from the thread that
    // suspended.
    suspendChanged.wait(guard, [] { return !suspended; });
    suspended = true;
}
AG_API void AG_Resume(void)
{
    std::lock_guard<std::mutex> guard(suspendMutex);
    suspended = false;
    suspendChanged.notify_all();
}
AG_API int AG_ProgramStopped(vmid_, int flags, int64_t time)
{
    // The time goes in before the event, so a test woken by the event already finds its time.
    addTime(time);
    add("stopped " + std::to_string(flags) + " " + suspendMark());
    // Runs with neither mutex held, so the hook may block, or start threads that record events or
    // wait in AG_Suspend.
    if (onStopped)
        onStopped(flags);
    return 1;
}
AG_API int AG_ProgramStarted(vmid_, int flags, int64_t time)
{
    addTime(time);
    add("started " + std::to_string(flags) + " " + suspendMark());
    return 1;
}
AG_API int AG_ClearData(vmid_, unsigned char flag)
{
    // The flag is promoted to int, so 5 is written as the digit "5" and not as a character.
    add("clear " + std::to_string(flag) + " " + suspendMark());
    return 1;
}
AG_API int AG_Snapshot(vmid_, const char *name, const char *cause)
{
    add(std::string("snapshot ") + (name != nullptr ? name : "(null)") + " " +
        (cause != nullptr ? cause : "(null)") + " " + suspendMark());
    return 1;
}
AG_API int AG_DispatchEvent(vmid_, AG_Event *event)
{
    if (event->type == AG_EVENT_CTRL_VIEWER_CONNECTED)
        add("viewer_connected");
    return 1;
}
