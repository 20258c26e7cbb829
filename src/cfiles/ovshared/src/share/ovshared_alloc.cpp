/*
 * Wraps the C allocator so that callers get a usable block without checking for null; the results
 * go back with free().
 */
#include "ovshared_alloc.h"

#include <stdlib.h>
#include <string.h>

#include "ut_memory.h"

void *ov_calloc(size_t count, size_t size)
{
    // A zero count or size becomes 1, since calloc may return null for an empty request.
    if (count == 0)
        count = 1;
    if (size == 0)
        size = 1;
    void *block = calloc(count, size);
    if (block == nullptr)
        UT_ALLOC_FAILED(count * size);
    return block;
}

char *ov_strdup(const char *text)
{
    return ov_strndup(text, strlen(text));
}

char *ov_strndup(const char *text, size_t length)
{
    char *copy = (char *)malloc(length + 1);
    if (copy == nullptr)
        UT_ALLOC_FAILED(length + 1);
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}
