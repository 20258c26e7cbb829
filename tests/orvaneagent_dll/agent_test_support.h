// Test support for the agent's code outside a JVM: raw monitors made of POSIX
// mutexes and condition variables (recursive, waits release every level, like
// the JVM's), which count their waiters so a test can see that a thread is
// blocked without timing it, and their entries.

#ifndef AGENT_TEST_SUPPORT_H
#define AGENT_TEST_SUPPORT_H

#include <pthread.h>
#include <sched.h>
#include <stdarg.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "agent.h"
#include "ut_io.h"

// Parts of the agent the tests reach directly.
void agentResetRegistration();
uint64_t agentPointerTableBuckets();
uint64_t agentPointerTableEntries();
void agentPointerTableSet(vmid_ key, void *value);
void *agentPointerTableGet(vmid_ key);

struct TestMonitor {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    std::atomic<pthread_t> owner;
    std::atomic<bool> owned;
    int count;
    std::atomic<int> waiters;
    std::string name;
};

inline std::vector<std::string> &createdMonitorNames()
{
    static std::vector<std::string> names;
    return names;
}

inline void *testMonitorCreate(const char *name)
{
    TestMonitor *m = new TestMonitor();
    pthread_mutex_init(&m->mutex, nullptr);
    pthread_cond_init(&m->cond, nullptr);
    m->owned = false;
    m->count = 0;
    m->waiters = 0;
    m->name = name != nullptr ? name : "";
    createdMonitorNames().push_back(m->name);
    return m;
}

inline void testMonitorDestroy(void *monitor)
{
    TestMonitor *m = (TestMonitor *)monitor;
    pthread_mutex_destroy(&m->mutex);
    pthread_cond_destroy(&m->cond);
    delete m;
}

// Entries of every test monitor, for tests that show a path takes no lock.
inline std::atomic<long> &testMonitorEntries()
{
    static std::atomic<long> entries{0};
    return entries;
}

inline void testMonitorEnter(void *monitor)
{
    TestMonitor *m = (TestMonitor *)monitor;
    testMonitorEntries()++;
    if (m->owned && pthread_equal(m->owner, pthread_self())) {
        m->count++;
        return;
    }
    pthread_mutex_lock(&m->mutex);
    m->owner = pthread_self();
    m->owned = true;
    m->count = 1;
}

inline void testMonitorExit(void *monitor)
{
    TestMonitor *m = (TestMonitor *)monitor;
    if (--m->count == 0) {
        m->owned = false;
        pthread_mutex_unlock(&m->mutex);
    }
}

inline void testMonitorNotifyAll(void *monitor)
{
    pthread_cond_broadcast(&((TestMonitor *)monitor)->cond);
}

inline bool testMonitorWait(void *monitor, int64_t)
{
    TestMonitor *m = (TestMonitor *)monitor;
    int saved = m->count;
    m->owned = false;
    m->count = 0;
    m->waiters++;
    pthread_cond_wait(&m->cond, &m->mutex);
    m->waiters--;
    m->owner = pthread_self();
    m->owned = true;
    m->count = saved;
    return false;
}

// Binds the test monitors and fills the service table's common slots once.
inline void agentTestSetUp()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const AgentMonitorOps ops = {
            testMonitorCreate,    testMonitorDestroy, testMonitorEnter, testMonitorExit,
            testMonitorNotifyAll, testMonitorWait,    nullptr};
        agentBindMonitorOps(&ops);
        agentFillCommonInterface(false);
        agentCreateNamedLocks();
        agentCreateSuspendMonitor();
    });
}

// Spins (yielding) until the condition holds; the test's own time-out is the
// only limit, so nothing here depends on timing.
template <class F>
void waitUntil(F condition)
{
    while (!condition())
        sched_yield();
}

// ---- Trace lines --------------------------------------------------------------------

// A line as the utility library's formatted output writes it, for comparing a
// trace layer's lines with its documented formats.
inline std::string traceFormat(const char *format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    UT_vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

#endif
