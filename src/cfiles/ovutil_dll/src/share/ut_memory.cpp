// Allocation with the caller's source file and line, traced under "malloc".

#include "ut_memory.h"

#include <stdlib.h>
#include <string.h>

#include "ut_cmsg.h"
#include "ut_state.h"

namespace {

const char *fileName(const char *file)
{
    return file != nullptr ? file : "(null)";
}

} // namespace

// The trace comes first because the fatal message does not carry the size or the source position.
// UT_strAlloc copies into its block without a check of its own, so it relies on UT_Fatal not
// returning.
void UT_AllocFailed(size_t size, const char *file, int line)
{
    ut_traceIf(ut_level_error, 1, "error: %s:%d: allocation request of %lu bytes failed\n",
               fileName(file), line, static_cast<unsigned long>(size));
    UT_Fatal(2, ut_messages, ut_out_of_memory);
}

void *UT_malloc(size_t size, const char *file, int line)
{
    // The block is zeroed. A request for 0 bytes takes one, because calloc may answer 0 with NULL,
    // which would be mistaken for exhausted memory.
    void *block = calloc(1, size != 0 ? size : 1);
    if (ut_level_malloc != 0)
        ut_trace("malloc: %s:%d: malloc(%lu): %p\n", fileName(file), line,
                 static_cast<unsigned long>(size), block);
    if (block == nullptr)
        UT_AllocFailed(size, file, line);
    return block;
}

void *UT_realloc(void *block, size_t size, const char *file, int line)
{
    // The old address is only printed once realloc has run, never followed.
    void *volatile oldAddress = block;
    // Size 0 is raised to 1, since realloc could otherwise free the block and return NULL. Bytes
    // gained by growing are not zeroed, unlike those of UT_malloc.
    void *result = realloc(block, size != 0 ? size : 1);
    if (ut_level_malloc != 0)
        ut_trace("malloc: %s:%d: realloc(%p, %lu): %p\n", fileName(file), line, oldAddress,
                 static_cast<unsigned long>(size), result);
    if (result == nullptr)
        UT_AllocFailed(size, file, line);
    return result;
}

char *UT_strAlloc(const char *text, const char *file, int line)
{
    if (text == nullptr)
        return nullptr;
    size_t size = strlen(text) + 1;
    char *copy = static_cast<char *>(UT_malloc(size, file, line));
    memcpy(copy, text, size);
    return copy;
}

void UT_free(void *block, const char *file, int line)
{
    // Traced before the release: afterwards another thread could receive the same address and log
    // it first.
    if (ut_level_malloc != 0)
        ut_trace("malloc: %s:%d: free(%p)\n", fileName(file), line, block);
    free(block);
}
