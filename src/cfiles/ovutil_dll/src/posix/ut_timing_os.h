#ifndef UT_TIMING_OS_H
#define UT_TIMING_OS_H

// The operating-system side of the timing functions (not exported).

#include <stdint.h>

// Nanoseconds of the monotonic clock (the performance counter).
int64_t ut_osMonotonicNanos(void);
// Nanoseconds since 1970-01-01 00:00 UTC (the system time).
int64_t ut_osRealtimeNanos(void);
// CPU time of the calling thread in nanoseconds; -1 with *error set when the
// thread's clock cannot be read.
int64_t ut_osThreadCpuNanos(int *error);
// Sleeps whole seconds, resuming after a signal.
void ut_osSleepSeconds(int seconds);
// The processor clock in Hz as the system reports it; 0 when it reports none.
int64_t ut_osReportedClockHz(void);
// Whether the time-stamp counter is present (CPUID function 1, EDX bit 4) and
// reads non-zero.
int ut_osHasTimeStampCounter(void);
// The time-stamp counter.
uint64_t ut_osReadTimeStampCounter(void);
// Whether per-thread CPU clocks work on this system.
int ut_osHasThreadCpuClock(void);

// Exact Hz of the first "cpu MHz" line of a /proc/cpuinfo text ("2593.906" is
// 2593906000); 0 when there is none or it does not parse.
int64_t ut_parseCpuMhzLine(const char *text);

#endif
