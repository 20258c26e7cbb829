#ifndef UT_TIMING_INTERNAL_H
#define UT_TIMING_INTERNAL_H

// Timing helpers shared inside the utility library (not exported).

#include <stdint.h>

// The clock speed, measured once and kept in ut_orvane_clock_speed.
int64_t ut_cachedClockSpeed(void);

#endif
