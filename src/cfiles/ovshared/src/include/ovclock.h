#ifndef OVCLOCK_H
#define OVCLOCK_H

// The performance counter in nanoseconds, the clock of event times: the
// monotonic clock, whose frequency is 10^9, so its count is taken unchanged.

#include <stdint.h>

#include <chrono>

inline int64_t OVPerformanceCounterNanos()
{
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
}

#endif
