/*
 * A chained hash table from C-string keys to untyped value pointers. Keys are copied on insertion
 * and freed with their entry, while values are never freed here, so whoever stores them must
 * release them. Lookup, insertion and removal reduce the key's hash to a bucket with the same mask
 * and modulus, and an insertion that finds the count at the threshold rebuilds the bucket array
 * first. No lock is taken, so callers that share a map must serialise their access.
 */
#include "hashmap.h"

#include <stdlib.h>
#include <string.h>

#include "ovexception.h"
#include "ovshared_alloc.h"

HashMap::HashMap(int initial, float factor)
    : buckets(nullptr), loadFactor(factor), initialCapacity(initial), capacity(0), threshold(0),
      count(0)
{
    // Written as a negated comparison so that a NaN factor is rejected too.
    if (!(factor > 0.0f))
        throw OVException("Initial HashMap load factor must be > 0");
    if (initialCapacity <= 0)
        initialCapacity = 1;
    capacity = initialCapacity;
    // Truncates: 11 buckets at 0.75 give 8, so the ninth new key triggers growth.
    threshold = (int)((float)capacity * loadFactor);
    // NOLINTNEXTLINE(bugprone-sizeof-expression): an array of bucket pointers
    buckets = (Entry **)ov_calloc((size_t)capacity, sizeof *buckets);
}

HashMap::~HashMap()
{
    freeEntries();
    free(buckets);
}

// Each step multiplies by 31 and adds the next byte: "ab" gives 31 * 97 + 98 = 3105. Bytes above
// 127 add a negative amount, whatever the platform's plain char is.
int HashMap::hash(const char *key)
{
    // Unsigned arithmetic: the same bits as the signed wrap-around, defined.
    unsigned int h = 0;
    for (const char *p = key; *p != '\0'; p++)
        h = 31u * h + (unsigned int)(int)(signed char)*p;
    return (int)h;
}

HashMap::Entry *HashMap::find(const char *key) const
{
    if (key == nullptr)
        return nullptr;
    int h = hash(key);
    // The mask clears the sign bit, since a negative hash would give a negative index.
    for (Entry *e = buckets[(h & 0x7FFFFFFF) % capacity]; e != nullptr; e = e->next) {
        if (e->hash == h && strcmp(e->key, key) == 0)
            return e;
    }
    return nullptr;
}

void HashMap::grow()
{
    int newCapacity = capacity * 2 + 1;
    // NOLINTNEXTLINE(bugprone-sizeof-expression): an array of bucket pointers
    Entry **newBuckets = (Entry **)ov_calloc((size_t)newCapacity, sizeof *newBuckets);
    for (int i = 0; i < capacity; i++) {
        Entry *e = buckets[i];
        while (e != nullptr) {
            Entry *next = e->next;
            int index = (e->hash & 0x7FFFFFFF) % newCapacity;
            // Entries are relinked, not copied, so key pointers handed out earlier stay valid; the
            // order within a chain may change.
            e->next = newBuckets[index];
            newBuckets[index] = e;
            e = next;
        }
    }
    free(buckets);
    buckets = newBuckets;
    capacity = newCapacity;
    threshold = (int)((float)capacity * loadFactor);
}

void *HashMap::put(const char *key, void *value)
{
    if (key == nullptr)
        return nullptr;
    Entry *existing = find(key);
    if (existing != nullptr) {
        // The entry keeps its first key copy, and the displaced value goes back to the caller. A
        // null result can also mean a new key or a stored null.
        void *old = existing->value;
        existing->value = value;
        return old;
    }
    // Must come before the bucket index is computed, because growing changes the capacity.
    if (count >= threshold)
        grow();
    Entry *e = (Entry *)ov_calloc(1, sizeof(Entry));
    e->key = ov_strdup(key);
    e->value = value;
    e->hash = hash(key);
    int index = (e->hash & 0x7FFFFFFF) % capacity;
    e->next = buckets[index];
    buckets[index] = e;
    count++;
    return nullptr;
}

void *HashMap::get(const char *key) const
{
    Entry *e = find(key);
    return e != nullptr ? e->value : nullptr;
}

bool HashMap::containsKey(const char *key) const
{
    return find(key) != nullptr;
}

void *HashMap::remove(const char *key)
{
    if (key == nullptr)
        return nullptr;
    int h = hash(key);
    Entry **link = &buckets[(h & 0x7FFFFFFF) % capacity];
    // link addresses the pointer that leads to e, so unlinking the chain's head needs no special
    // case.
    for (Entry *e = *link; e != nullptr; link = &e->next, e = e->next) {
        if (e->hash == h && strcmp(e->key, key) == 0) {
            void *value = e->value;
            *link = e->next;
            free(e->key);
            free(e);
            count--;
            return value;
        }
    }
    return nullptr;
}

void HashMap::freeEntries()
{
    for (int i = 0; i < capacity; i++) {
        Entry *e = buckets[i];
        while (e != nullptr) {
            Entry *next = e->next;
            free(e->key);
            free(e);
            e = next;
        }
        buckets[i] = nullptr;
    }
    count = 0;
}

void HashMap::clear()
{
    freeEntries();
    free(buckets);
    capacity = initialCapacity;
    // NOLINTNEXTLINE(bugprone-sizeof-expression): an array of bucket pointers
    buckets = (Entry **)ov_calloc((size_t)capacity, sizeof *buckets);
}

const HashMap::Entry *HashMap::entryAt(int n) const
{
    if (n < 0 || n >= count)
        return nullptr;
    for (int i = 0; i < capacity; i++) {
        for (const Entry *e = buckets[i]; e != nullptr; e = e->next) {
            // n counts down in bucket order from the start on each call. A position is meaningful
            // only until the map changes.
            if (n-- == 0)
                return e;
        }
    }
    return nullptr;
}

const char *HashMap::keyAt(int n) const
{
    const Entry *e = entryAt(n);
    return e != nullptr ? e->key : nullptr;
}

void *HashMap::valueAt(int n) const
{
    const Entry *e = entryAt(n);
    return e != nullptr ? e->value : nullptr;
}

OVEnumeration *HashMap::elements() const
{
    void **values = (void **)ov_calloc((size_t)count, sizeof(void *));
    int n = 0;
    for (int i = 0; i < capacity; i++) {
        for (const Entry *e = buckets[i]; e != nullptr; e = e->next)
            values[n++] = e->value;
    }
    // The enumeration copies the array, so the temporary can be freed; the caller owns the result.
    OVEnumeration *result = new OVEnumeration(values, count);
    free(values);
    return result;
}
