#ifndef UT_TIMING_H
#define UT_TIMING_H

/* Wall-clock time, the CPU time of the calling thread, the processor's clock
 * speed and the timing methods the machine supports. The clock reads take no
 * lock and allocate nothing: they run on the agent's event path. */

#include <stdint.h>
#include <time.h>

#include "ut_export.h"

/* Bits of the supported timings. */
#define UT_TIMING_TSC 1        /* the time-stamp counter is usable (clock speed known) */
#define UT_TIMING_THREAD_CPU 2 /* per-thread CPU times are available */

/* The processor clock in Hz for the analysis client libraries: 0 until first
 * computed, 1 when the speed is unknown. */
UT_API int64_t ut_orvane_clock_speed;
/* The supported-timings bits: 0 until a non-zero value is computed. */
UT_API int32_t ut_orvane_supported_timings;

/* Calendar time in seconds, also stored through when (may be NULL). */
UT_API time_t UT_GetTime(time_t *when);
/* Milliseconds since 1970-01-01 00:00 UTC. */
UT_API int64_t UT_GetTimeMillisec(void);
/* Milliseconds since 1970 times 1000000 (nanoseconds at millisecond
 * resolution); stored through elapsed (may be NULL) and returned. */
UT_API int64_t UT_GetSystemElapsedTime(int64_t *elapsed);
/* Sleeps that many whole seconds (a signal does not cut the sleep short). */
UT_API void UT_sleep(int seconds);
/* The processor clock in Hz, 1 when unknown; measured again on every call (may
 * sleep one second to calibrate the time-stamp counter). */
UT_API int64_t UT_GetComputerClockSpeed(void);
/* The supported-timings bits, cached in ut_orvane_supported_timings once
 * non-zero. */
UT_API int32_t UT_GetSupportedTimings(void);
/* CPU time of the calling thread (user plus system) in nanoseconds; after the
 * thread clock failed once, the monotonic clock in nanoseconds instead. */
UT_API int64_t UT_GetCurrentThreadTime(void);

#endif
