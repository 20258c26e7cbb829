// The cache of interned texts: one copy per distinct text, so records can
// compare names by pointer. Open addressing with double hashing.

#include <string.h>

#include "agent.h"
#include "ov_locking.h"
#include "ut_memory.h"

namespace {

// Slots hold pointers to the texts, so growing moves only pointers and those already handed out
// stay valid.
struct StringCache {
    const char **slots;
    OVLock *lock;
    uint32_t slotCount; // a power of two
    uint32_t log2Count;
    uint32_t entries;
};

AgentLock cacheLock(AG_LOCK_AGENT);
StringCache *cache = nullptr;

uint32_t hashText(const char *text)
{
    uint32_t h = 1;
    // The signed char cast gives bytes above 127 the same hash whether or not plain char is
    // signed; overflow wraps modulo 2^32.
    for (const char *p = text; *p != '\0'; p++)
        h = h * 33u + (uint32_t)(int32_t)(signed char)*p;
    return h * 123456789u;
}

uint32_t probe(const char *const *slots, uint32_t slotCount, uint32_t log2Count, const char *text)
{
    uint32_t h = hashText(text);
    uint32_t mask = slotCount - 1;
    uint32_t index = h & mask;
    // Bits not used by the index set the step. It is odd, hence coprime with the power-of-two
    // size, so the walk reaches every slot and ends as long as one is null. For "a" in 8192 slots,
    // the index is 1194 and the step 772579.
    uint32_t step = (h >> log2Count) * 2u + 1u;
    while (slots[index] != nullptr && strcmp(slots[index], text) != 0)
        index = (index + step) & mask;
    return index;
}

// Called with agent lock 0 held.
StringCache *theCache()
{
    if (cache == nullptr) {
        StringCache *c = (StringCache *)UT_MALLOC(sizeof(StringCache));
        c->slotCount = 8192;
        c->log2Count = 13;
        c->entries = 0;
        c->lock = &cacheLock;
        // probe stops at a null slot, so this relies on UT_MALLOC returning zeroed memory.
        c->slots = (const char **)UT_MALLOC(c->slotCount * sizeof(const char *));
        cache = c;
    }
    return cache;
}

} // namespace

AG_API const char *AG_HashString(const char *text)
{
    if (text == nullptr)
        return nullptr;
    AgentLockHold hold(AG_LOCK_AGENT);
    StringCache *c = theCache();
    c->lock->lock();
    uint32_t index = probe(c->slots, c->slotCount, c->log2Count, text);
    const char *result = c->slots[index];
    if (result == nullptr) {
        char *copy = UT_STRALLOC(text);
        // With 8192 slots the limit is 5461, so adding the 5461st text first doubles the table.
        if (c->entries + 1 >= (2 * c->slotCount) / 3) {
            uint32_t count = c->slotCount * 2;
            uint32_t log2 = c->log2Count + 1;
            const char **slots = (const char **)UT_MALLOC(count * sizeof(const char *));
            for (uint32_t i = 0; i < c->slotCount; i++)
                if (c->slots[i] != nullptr)
                    slots[probe(slots, count, log2, c->slots[i])] = c->slots[i];
            UT_FREE(c->slots);
            c->slots = slots;
            c->slotCount = count;
            c->log2Count = log2;
            // The earlier index was computed for the old size.
            index = probe(c->slots, c->slotCount, c->log2Count, text);
        }
        c->slots[index] = copy;
        c->entries++;
        result = copy;
    }
    c->lock->unlock();
    return result;
}

AG_API int AG_GetStringCacheSize(void)
{
    AgentLockHold hold(AG_LOCK_AGENT);
    return (int)theCache()->slotCount;
}

// Growth in AG_HashString frees this array, so the pointer holds only until then.
AG_API const char **AG_GetStringCacheData(void)
{
    AgentLockHold hold(AG_LOCK_AGENT);
    return theCache()->slots;
}

// An absent text yields the free slot it would take, not -1.
AG_API int AG_GetStringCacheIndex(const char *text)
{
    if (text == nullptr)
        return -1;
    AgentLockHold hold(AG_LOCK_AGENT);
    StringCache *c = theCache();
    return (int)probe(c->slots, c->slotCount, c->log2Count, text);
}
