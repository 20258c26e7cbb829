#ifndef UT_BARRIER_H
#define UT_BARRIER_H

/* A memory barrier on every thread of the process at once. A protocol whose
 * frequent side must stay cheap lets that side order its accesses with a
 * compiler barrier only, and has its rare side call UT_ProcessBarrier: when it
 * returns, every other thread of the process has passed a full memory barrier
 * since the call began, so a store that such a thread made before its
 * barrier point is visible to the caller, and a store that the caller made
 * before the call is visible to what the thread loads afterwards. */

#include "ut_export.h"

/* Whether the system offers the barrier to this process: non-zero when it
 * does (the first call registers the process for it; later calls give the
 * same answer). Without it, UT_ProcessBarrier orders nothing but the
 * caller's own accesses. */
UT_API int UT_ProcessBarrierAvailable(void);
/* The barrier; call it only where UT_ProcessBarrierAvailable said yes. */
UT_API void UT_ProcessBarrier(void);

#endif
