// The library's thread-local slot, a POSIX thread-specific key.

#include "ut_tls.h"

#include <pthread.h>

#include "ut_cmsg.h"

namespace {

pthread_once_t slotOnce = PTHREAD_ONCE_INIT;
pthread_key_t slot;

// Runs exactly once even when several threads reach their first use together.
void allocateSlot()
{
    int rc = pthread_key_create(&slot, nullptr);
    if (rc != 0)
        UT_Fatal(2, ut_messages, ut_tlsalloc_failed, rc);
}

} // namespace

UT_API void *UT_GetThreadLocalStorage(void)
{
    pthread_once(&slotOnce, allocateSlot);
    return pthread_getspecific(slot);
}

UT_API int UT_SetThreadLocalStorage(void *value)
{
    pthread_once(&slotOnce, allocateSlot);
    return pthread_setspecific(slot, value) == 0;
}
