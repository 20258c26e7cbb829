// Clocks, thread CPU time, the clock-speed words and the thread-local slot.

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ov_test_support.h"
#include "ut_timing.h"
#include "ut_tls.h"

namespace {

int64_t judgeThreadCpuNanos()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t systemMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TEST(Timing, WallClockAgreesWithTheSystemClock)
{
    int64_t before = systemMillis();
    int64_t ours = UT_GetTimeMillisec();
    int64_t after = systemMillis();
    EXPECT_LE(before, ours);
    EXPECT_LE(ours, after);

    time_t stored = 0;
    time_t lo = time(nullptr);
    time_t seconds = UT_GetTime(&stored);
    time_t hi = time(nullptr);
    EXPECT_EQ(seconds, stored);
    EXPECT_LE(lo, seconds);
    EXPECT_LE(seconds, hi);
    EXPECT_LE(lo, UT_GetTime(nullptr));

    int64_t cell = 0;
    int64_t lowMs = systemMillis();
    int64_t elapsed = UT_GetSystemElapsedTime(&cell);
    EXPECT_EQ(elapsed, cell);
    EXPECT_EQ(0, elapsed % 1000000) << "nanoseconds at millisecond resolution";
    EXPECT_LE(lowMs * 1000000, elapsed);
    EXPECT_EQ(0, UT_GetSystemElapsedTime(nullptr) % 1000000);
}

// A busy thread's CPU time grows by its work; an idle thread's barely moves.
// Both readings are bracketed by the thread's own CPU clock read directly.
TEST(Timing, ThreadCpuTimeOfBusyAndIdleThreads)
{
    std::mutex lock;
    std::condition_variable changed;
    bool busyDone = false;
    int64_t busyDelta = 0, idleDelta = 0;
    bool busyBracketed = false, idleBracketed = false;

    std::thread idle([&] {
        int64_t judgeBefore = judgeThreadCpuNanos();
        int64_t start = UT_GetCurrentThreadTime();
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return busyDone; });
        }
        int64_t end = UT_GetCurrentThreadTime();
        int64_t judgeAfter = judgeThreadCpuNanos();
        idleDelta = end - start;
        idleBracketed = judgeBefore <= start && end <= judgeAfter;
    });
    std::thread busy([&] {
        int64_t judgeBefore = judgeThreadCpuNanos();
        int64_t start = UT_GetCurrentThreadTime();
        volatile uint64_t sink = 0;
        for (uint64_t i = 0; i < 60000000; i++)
            sink = sink + i * 2654435761u;
        int64_t end = UT_GetCurrentThreadTime();
        int64_t judgeAfter = judgeThreadCpuNanos();
        busyDelta = end - start;
        busyBracketed = judgeBefore <= start && end <= judgeAfter;
        std::lock_guard<std::mutex> hold(lock);
        busyDone = true;
        changed.notify_all();
    });
    busy.join();
    idle.join();

    EXPECT_TRUE(busyBracketed);
    EXPECT_TRUE(idleBracketed);
    EXPECT_GT(busyDelta, 0);
    EXPECT_GE(idleDelta, 0);
    EXPECT_GT(busyDelta, idleDelta);
}

// The speed /proc/cpuinfo reports for the first processor, in exact Hz, as
// Python reads it; 0 when there is no "cpu MHz" line.
int64_t reportedHz()
{
    std::string out = ovtest::python(R"(from decimal import Decimal
hz = 0
for line in open('/proc/cpuinfo'):
    k, _, v = line.partition(':')
    if k.strip() == 'cpu MHz':
        hz = int(Decimal(v.strip()) * 1000000)
        break
print(hz)
)");
    return out.empty() ? 0 : std::stoll(out);
}

TEST(Timing, ClockSpeedWordsAndSupportedTimings)
{
    int64_t before = reportedHz();
    if (before < 50000000)
        GTEST_SKIP() << "no usable cpu MHz line; measuring would take a second";
    int64_t speed = UT_GetComputerClockSpeed();
    int64_t after = reportedHz();
    // A host that scales its clock reports a new figure on every read: there
    // only the range can be checked.
    bool steady = before == after;
    if (steady)
        EXPECT_EQ(before, speed);
    else
        EXPECT_GE(speed, 50000000);

    int32_t timings = UT_GetSupportedTimings();
    EXPECT_EQ(timings, ut_orvane_supported_timings);
    EXPECT_NE(0, timings & UT_TIMING_THREAD_CPU);
    // Filled on the way: the cached clock speed is a measured value.
    if (steady)
        EXPECT_EQ(before, ut_orvane_clock_speed);
    else
        EXPECT_GE(ut_orvane_clock_speed, 50000000);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_NE(0, timings & UT_TIMING_TSC) << "x86 has a time-stamp counter";
#endif
    EXPECT_EQ(timings, UT_GetSupportedTimings());
}

// Several threads race to the first use of the slot; each sees only its own
// value, and the slot of a thread that never set it stays NULL.
TEST(ThreadLocalStorage, EachThreadHasItsOwnValue)
{
    const int kThreads = 8;
    pthread_barrier_t start, stored;
    pthread_barrier_init(&start, nullptr, kThreads);
    pthread_barrier_init(&stored, nullptr, kThreads);
    std::vector<int> markers(kThreads);
    std::vector<int> firstNull(kThreads), setOk(kThreads), sawOwn(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++) {
        threads.emplace_back([&, i] {
            pthread_barrier_wait(&start);
            firstNull[i] = UT_GetThreadLocalStorage() == nullptr;
            setOk[i] = UT_SetThreadLocalStorage(&markers[i]) != 0;
            pthread_barrier_wait(&stored);
            sawOwn[i] = UT_GetThreadLocalStorage() == &markers[i];
        });
    }
    for (std::thread &t : threads)
        t.join();
    pthread_barrier_destroy(&start);
    pthread_barrier_destroy(&stored);
    for (int i = 0; i < kThreads; i++) {
        EXPECT_TRUE(firstNull[i]) << i;
        EXPECT_TRUE(setOk[i]) << i;
        EXPECT_TRUE(sawOwn[i]) << i;
    }
    EXPECT_EQ(nullptr, UT_GetThreadLocalStorage());
    int mine = 0;
    EXPECT_NE(0, UT_SetThreadLocalStorage(&mine));
    EXPECT_EQ(&mine, UT_GetThreadLocalStorage());
    EXPECT_NE(0, UT_SetThreadLocalStorage(nullptr));
    EXPECT_EQ(nullptr, UT_GetThreadLocalStorage());
}

} // namespace
