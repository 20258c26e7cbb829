// Wall-clock time, thread CPU time, the processor clock and the supported
// timing methods.

#include "ut_timing.h"

#include "ut_cmsg.h"
#include "ut_timing_internal.h"
#include "ut_timing_os.h"

#include <string.h>

// Answers time queries, mostly through the ut_os functions, and caches what is costly to find out.
// The clock speed is the one the system reports or, when that is too low to be believed, one
// measured over about a second. UT_GetSupportedTimings reaches it through ut_cachedClockSpeed, so
// repeated queries do not measure again. In both globals 0 means not determined yet.
int64_t ut_orvane_clock_speed = 0;
int32_t ut_orvane_supported_timings = 0;

namespace {

// Below this the clock speed counts as unknown.
const int64_t kSlowestClockHz = 50000000;

// Set once the thread's CPU clock failed; from then on elapsed time is used.
// Racing first failures may both report, which is harmless.
volatile int threadTimesBroken = 0;

// Blocks the caller for about a second. Dividing by the time that really passed corrects for an
// inexact sleep: 2,500,000,000 ticks in 1,250 ms give 2,000,000,000 Hz. Returns 0 when either
// clock did not advance.
int64_t measureTimeStampCounterHz()
{
    int64_t before = ut_osMonotonicNanos();
    uint64_t ticksBefore = ut_osReadTimeStampCounter();
    ut_osSleepSeconds(1);
    int64_t after = ut_osMonotonicNanos();
    uint64_t ticksAfter = ut_osReadTimeStampCounter();
    int64_t millis = (after - before) / 1000000;
    if (millis <= 0 || ticksAfter <= ticksBefore)
        return 0;
    return static_cast<int64_t>((ticksAfter - ticksBefore) * 1000 / static_cast<uint64_t>(millis));
}

} // namespace

UT_API time_t UT_GetTime(time_t *when)
{
    return time(when);
}

UT_API int64_t UT_GetTimeMillisec(void)
{
    return ut_osRealtimeNanos() / 1000000;
}

UT_API int64_t UT_GetSystemElapsedTime(int64_t *elapsed)
{
    // Nanoseconds, but in whole milliseconds: 1,234,567,890 becomes 1,234,000,000.
    int64_t value = UT_GetTimeMillisec() * 1000000;
    if (elapsed != nullptr)
        *elapsed = value;
    return value;
}

UT_API void UT_sleep(int seconds)
{
    ut_osSleepSeconds(seconds);
}

UT_API int64_t UT_GetComputerClockSpeed(void)
{
    int64_t hz = ut_osReportedClockHz();
    if (hz >= kSlowestClockHz)
        return hz;
    if (ut_osHasTimeStampCounter())
        hz = measureTimeStampCounterHz();
    // 1 stands for an unknown speed. Being nonzero, it is cached like a real speed, so a failed
    // measurement is not repeated by ut_cachedClockSpeed.
    return hz >= kSlowestClockHz ? hz : 1;
}

int64_t ut_cachedClockSpeed(void)
{
    if (ut_orvane_clock_speed == 0)
        ut_orvane_clock_speed = UT_GetComputerClockSpeed();
    return ut_orvane_clock_speed;
}

UT_API int32_t UT_GetSupportedTimings(void)
{
    if (ut_orvane_supported_timings != 0)
        return ut_orvane_supported_timings;
    int32_t bits = 0;
    if (ut_osHasTimeStampCounter() && ut_cachedClockSpeed() != 1)
        bits |= UT_TIMING_TSC;
    if (ut_osHasThreadCpuClock())
        bits |= UT_TIMING_THREAD_CPU;
    ut_orvane_supported_timings = bits;
    return bits;
}

UT_API int64_t UT_GetCurrentThreadTime(void)
{
    if (!threadTimesBroken) {
        int error = 0;
        int64_t nanos = ut_osThreadCpuNanos(&error);
        // A negative value signals failure. The flag is shared by all threads, so one thread's
        // failure moves the others to the monotonic clock too.
        if (nanos >= 0)
            return nanos;
        threadTimesBroken = 1;
        UT_Error(ut_messages, ut_windows_err, "GetThreadTimes()", strerror(error));
        UT_Warning(2, ut_messages, ut_no_cpu_timing);
    }
    int64_t nanos = ut_osMonotonicNanos();
    return nanos < 0 ? 0 : nanos;
}
