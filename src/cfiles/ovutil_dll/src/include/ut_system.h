#ifndef UT_SYSTEM_H
#define UT_SYSTEM_H

/* Facts about the computer and the user. */

#include <stdint.h>

#include "ut_export.h"

/* The platform id this system reports: like the NT family of the original
 * platform, it has per-thread CPU times. */
#define UT_PLATFORM_ID 2

/* Filled by UT_GetComputerInfo. The texts live in static buffers that the next
 * call overwrites; the record does not own them. */
typedef struct UT_ComputerInfo {
    const char *computerName;  /* host name, "Unknown" when it cannot be read */
    const char *processorName; /* machine type ("x86_64"), "Unknown" when unknown */
    const char *osName;        /* system name and release ("Linux 6.1.0") */
    int platformId;            /* UT_PLATFORM_ID */
    int majorVersion;          /* leading number of the release */
    int64_t clockSpeed;        /* processor clock in Hz, 1 when unknown */
    const char *locale;        /* character-type locale, "Default" when empty */
    int32_t supportedTimings;  /* UT_TIMING_* bits (ut_timing.h) */
} UT_ComputerInfo;

/* Fills *info (may be NULL); returns the supported timings. Call from one
 * thread at a time. */
UT_API int32_t UT_GetComputerInfo(UT_ComputerInfo *info);

/* New heap text (release with UT_free) holding the user's login name; NULL when
 * it cannot be found. */
UT_API char *UT_GetUserName(void);

#endif
