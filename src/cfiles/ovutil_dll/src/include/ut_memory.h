#ifndef UT_MEMORY_H
#define UT_MEMORY_H

/* Allocation with the caller's source file and line. The blocks are ordinary
 * runtime heap memory, so they may cross library boundaries: whoever holds one
 * frees it with UT_free. Every failure ends the process with status 2, so a
 * caller never sees NULL for a request it made. When the log category "malloc"
 * is on, every call writes one trace line to the process log. */

#include <stddef.h>

#include "ut_export.h"

/* A zero-filled block; a size of 0 counts as 1. */
UT_API void *UT_malloc(size_t size, const char *file, int line);
/* The block resized (runtime realloc; NULL allocates); a size of 0 counts as 1. */
UT_API void *UT_realloc(void *block, size_t size, const char *file, int line);
/* A heap copy of the text; NULL gives NULL. */
UT_API char *UT_strAlloc(const char *text, const char *file, int line);
/* Frees the block; NULL is allowed. */
UT_API void UT_free(void *block, const char *file, int line);
/* Reports an allocation that failed elsewhere (operator new) and ends the
 * process with status 2. */
UT_API void UT_AllocFailed(size_t size, const char *file, int line) __attribute__((noreturn));

#define UT_MALLOC(size) UT_malloc((size), __FILE__, __LINE__)
#define UT_REALLOC(block, size) UT_realloc((block), (size), __FILE__, __LINE__)
#define UT_STRALLOC(text) UT_strAlloc((text), __FILE__, __LINE__)
#define UT_FREE(block) UT_free((block), __FILE__, __LINE__)
#define UT_ALLOC_FAILED(size) UT_AllocFailed((size), __FILE__, __LINE__)

#endif
