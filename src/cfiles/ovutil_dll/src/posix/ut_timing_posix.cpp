// Clocks, sleeping and processor facts on Linux.

#include "ut_timing_os.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
// Defined only where the CPUID and time-stamp intrinsics are included; without it both counter
// functions below answer 0.
#define UT_HAVE_X86 1
#endif

namespace {

int64_t toNanos(const struct timespec &ts)
{
    // The seconds are widened before multiplying, so a narrower time_t cannot overflow: 2 s and 5
    // ns give 2000000005.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

} // namespace

int64_t ut_osMonotonicNanos(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return toNanos(ts);
}

int64_t ut_osRealtimeNanos(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return toNanos(ts);
}

int64_t ut_osThreadCpuNanos(int *error)
{
    clockid_t clock;
    // The pthread call returns its error code directly, while clock_gettime below reports through
    // errno, hence the two sources for *error.
    int rc = pthread_getcpuclockid(pthread_self(), &clock);
    if (rc != 0) {
        *error = rc;
        return -1;
    }
    struct timespec ts;
    if (clock_gettime(clock, &ts) != 0) {
        *error = errno;
        return -1;
    }
    return toNanos(ts);
}

int ut_osHasThreadCpuClock(void)
{
    clockid_t clock;
    struct timespec ts;
    // Tries the same two calls as ut_osThreadCpuNanos; the clock id is read only once the first
    // call has filled it in.
    return pthread_getcpuclockid(pthread_self(), &clock) == 0 && clock_gettime(clock, &ts) == 0;
}

void ut_osSleepSeconds(int seconds)
{
    if (seconds <= 0)
        return;
    struct timespec left = {seconds, 0};
    // nanosleep stores the unslept time back in left, so a 5-second sleep interrupted after 2 goes
    // on for about 3. A failure other than a signal ends the wait.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int64_t ut_osReportedClockHz(void)
{
    // /proc files report a size of 0, so read until the end.
    int fd = open("/proc/cpuinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // The first processor's block comes first; its "cpu MHz" line lies well
    // within the first few kilobytes.
    char text[16384];
    size_t used = 0;
    // One byte stays free for the terminator that the parser needs.
    while (used < sizeof text - 1) {
        ssize_t n = read(fd, text + used, sizeof text - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error counts as the end of the file: whatever arrived before it is still parsed.
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
    }
    close(fd);
    text[used] = '\0';
    return ut_parseCpuMhzLine(text);
}

int ut_osHasTimeStampCounter(void)
{
#ifdef UT_HAVE_X86
    unsigned int eax, ebx, ecx, edx;
    // A result of 0 means the processor does not offer function 1, and edx would then hold nothing
    // usable.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return 0;
    if ((edx & (1u << 4)) == 0)
        return 0;
    return __rdtsc() != 0;
#else
    return 0;
#endif
}

uint64_t ut_osReadTimeStampCounter(void)
{
#ifdef UT_HAVE_X86
    return __rdtsc();
#else
    return 0;
#endif
}
