#ifndef UT_TLS_H
#define UT_TLS_H

/* The library's one thread-local slot (the agent keeps its per-thread record
 * there). The slot is allocated once per process on first use; failing to
 * allocate it ends the process with status 2. */

#include "ut_export.h"

/* The calling thread's value in the slot; NULL when never set. */
UT_API void *UT_GetThreadLocalStorage(void);
/* Stores value in the slot for the calling thread; non-zero on success. */
UT_API int UT_SetThreadLocalStorage(void *value);

#endif
