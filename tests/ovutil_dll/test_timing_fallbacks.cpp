// The timing functions over a stand-in for the operating system's clocks and
// processor facts (this program compiles the library's timing sources in), so
// that each fallback can be reached: the clock speed measured when the system
// reports none or a slow one, unknown without a time-stamp counter, the
// supported-timings word, and elapsed time once the thread's CPU clock fails.
// Also the reader of /proc/cpuinfo's "cpu MHz" line on crafted texts.

#include <gtest/gtest.h>

#include <errno.h>

#include <deque>
#include <string>

#include "ov_test_support.h"
#include "ut_cmsg.h"
#include "ut_timing.h"
#include "ut_timing_os.h"

using ovtest::MessageRecorder;

namespace fake {

int64_t reportedHz = 0;
int hasTsc = 1;
int hasThreadClock = 1;
std::deque<int64_t> monotonic; // readings in turn; the last one repeats
std::deque<uint64_t> ticks;
int threadError = 0;
int64_t threadNanos = 0;
int sleeps = 0;

template <class T>
T next(std::deque<T> &readings)
{
    T value = readings.empty() ? T() : readings.front();
    if (readings.size() > 1)
        readings.pop_front();
    return value;
}

void reset()
{
    reportedHz = 0;
    hasTsc = 1;
    hasThreadClock = 1;
    monotonic.clear();
    ticks.clear();
    threadError = 0;
    threadNanos = 0;
    sleeps = 0;
    ut_orvane_clock_speed = 0;
    ut_orvane_supported_timings = 0;
}

} // namespace fake

int64_t ut_osMonotonicNanos(void)
{
    return fake::next(fake::monotonic);
}
int64_t ut_osRealtimeNanos(void)
{
    return 0;
}
int64_t ut_osThreadCpuNanos(int *error)
{
    if (fake::threadError != 0) {
        *error = fake::threadError;
        return -1;
    }
    return fake::threadNanos;
}
void ut_osSleepSeconds(int seconds)
{
    fake::sleeps += seconds;
}
int64_t ut_osReportedClockHz(void)
{
    return fake::reportedHz;
}
int ut_osHasTimeStampCounter(void)
{
    return fake::hasTsc;
}
uint64_t ut_osReadTimeStampCounter(void)
{
    return fake::next(fake::ticks);
}
int ut_osHasThreadCpuClock(void)
{
    return fake::hasThreadClock;
}

namespace {

class TimingFallbacks : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

// A reported speed of 50 MHz or more is taken as it is; a lower one, or none,
// is measured over one second of the time-stamp counter; without a counter, or
// with a measurement below 50 MHz, the speed is unknown (1).
TEST_F(TimingFallbacks, ClockSpeedFromTheSystemOrMeasuredOrUnknown)
{
    const struct {
        const char *what;
        int64_t reported;
        int tsc;
        uint64_t tickDelta;
        int64_t expected;
        int sleeps;
    } cases[] = {
        {"reported", 2593906000, 1, 0, 2593906000, 0},
        {"reported exactly 50 MHz", 50000000, 1, 0, 50000000, 0},
        {"reported too slow, measured", 40000000, 1, 3000000000ull, 3000000000, 1},
        {"none reported, measured above 2^31 Hz", 0, 1, 4500000000ull, 4500000000, 1},
        {"measured too slow", 0, 1, 30000000, 1, 1},
        {"counter did not move", 0, 1, 0, 1, 1},
        {"no counter", 0, 0, 0, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        fake::reportedHz = c.reported;
        fake::hasTsc = c.tsc;
        fake::monotonic = {1000000000, 2000000000}; // one second apart
        fake::ticks = {7000, 7000 + c.tickDelta};
        EXPECT_EQ(c.expected, UT_GetComputerClockSpeed());
        EXPECT_EQ(c.sleeps, fake::sleeps);
    }
}

// The supported timings: the counter's bit needs a known clock speed, the
// thread-CPU bit a working thread clock; the word keeps a non-zero answer and
// asks again after a zero one.
TEST_F(TimingFallbacks, SupportedTimingsFollowWhatWorks)
{
    // A counter whose speed cannot be measured does not count.
    fake::hasThreadClock = 0;
    fake::ticks = {5, 5};
    EXPECT_EQ(0, UT_GetSupportedTimings());
    EXPECT_EQ(0, ut_orvane_supported_timings);
    EXPECT_EQ(1, ut_orvane_clock_speed) << "the unknown speed is cached as 1";
    EXPECT_EQ(1, fake::sleeps);

    fake::hasThreadClock = 1;
    EXPECT_EQ(UT_TIMING_THREAD_CPU, UT_GetSupportedTimings()) << "a zero answer is asked again";
    EXPECT_EQ(1, fake::sleeps) << "the cached speed is not measured again";
    fake::hasThreadClock = 0;
    EXPECT_EQ(UT_TIMING_THREAD_CPU, UT_GetSupportedTimings()) << "a non-zero answer is kept";

    fake::reset();
    fake::reportedHz = 3000000000;
    EXPECT_EQ(UT_TIMING_TSC | UT_TIMING_THREAD_CPU, UT_GetSupportedTimings());
    EXPECT_EQ(3000000000, ut_orvane_clock_speed);
}

// A thread CPU clock that fails is reported once (row 34 with the system's
// text, then the row 43 warning) and elapsed time is used from then on, also
// after the clock would work again; elapsed time is never negative.
TEST_F(TimingFallbacks, ThreadTimeFallsBackToElapsedTimeOnce)
{
    ovtest::inChild([] {
        std::string failures;
        MessageRecorder messages;
        fake::threadNanos = 123;
        ovtest::expectEqual(failures, "working clock", "123",
                            std::to_string(UT_GetCurrentThreadTime()));
        fake::threadError = EINVAL;
        fake::monotonic = {5000, 6000, -1};
        ovtest::expectEqual(failures, "first failure", "5000",
                            std::to_string(UT_GetCurrentThreadTime()));
        fake::threadError = 0;
        ovtest::expectEqual(failures, "afterwards", "6000",
                            std::to_string(UT_GetCurrentThreadTime()));
        ovtest::expectEqual(failures, "negative elapsed time", "0",
                            std::to_string(UT_GetCurrentThreadTime()));
        std::string issued;
        for (const auto &m : messages.issued)
            issued += m.key + ": " + m.text;
        ovtest::expectEqual(failures, "messages",
                            "ut_windows_err: internal error: GetThreadTimes() error: Invalid "
                            "argument\nut_no_cpu_timing: CPU usage timing unavailable; using "
                            "elapsed time.\n",
                            issued);
        return failures;
    });
}

// The "cpu MHz" line of /proc/cpuinfo on crafted texts: exact Hz from the
// decimal megahertz (six decimals kept), 0 for anything that does not parse.
TEST(CpuInfoLine, CraftedLines)
{
    const struct {
        const char *text;
        int64_t hz;
    } cases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\ncpu MHz\t\t: 2593.906\ncache size\t: 1 KB\n",
         2593906000},
        {"cpu MHz : 1000", 1000000000},
        {"cpu MHz:1200.5\n", 1200500000},
        {"cpu MHz\t: 3.1234567\n", 3123456},
        {"cpu MHz : 2000\r\n", 2000000000},
        {"cpu MHz : 0.5\n", 500000},
        {"cpu MHz : 1e3\n", 1000000},
        {"model name : cpu MHz : 9\ncpu MHz : 2000\n", 2000000000},
        {"cpu MHzz : 5\ncpu MHz : 7\n", 7000000},
        {"cpu MHz : 1\ncpu MHz : 2\n", 1000000},
        {"cpu MHz : \n", 0},
        {"cpu MHz = 100\n", 0},
        {"cpu MHz : -5\n", 0},
        {"cpu MHz : .5\n", 0},
        {"cpu MHz : 99999999999999999999\n", 0},
        {" cpu MHz : 100\n", 0},
        {"CPU MHz : 100\n", 0},
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.hz, ut_parseCpuMhzLine(c.text)) << c.text;
    EXPECT_EQ(0, ut_parseCpuMhzLine(nullptr));
}

} // namespace
