/*
 * A growable array of untyped pointers, which it stores but never frees. Additions first make room
 * through one growth step, and access by index passes a bounds check that throws, so slots at or
 * beyond the count are not handed out.
 */
#include "ovlist.h"

#include <stdlib.h>
#include <string.h>

#include "ovexception.h"
#include "ovshared_alloc.h"

void OVList::init(int n)
{
    if (n < 0)
        n = 0;
    initialCapacity = n;
    capacity = n;
    count = 0;
    items = (void **)ov_calloc((size_t)n, sizeof(void *));
}

OVList::~OVList()
{
    free(items);
}

void OVList::checkIndex(int index) const
{
    if (index < 0 || index >= count)
        throw OVException("OVList index out of range");
}

void OVList::ensureCapacity(int n)
{
    if (capacity >= n)
        return;
    // Grows by half plus one, so 10 becomes 16, and a capacity of 0 still becomes 1.
    int grown = capacity * 3 / 2 + 1;
    int newCapacity = grown > n ? grown : n;
    void **newItems = (void **)ov_calloc((size_t)newCapacity, sizeof(void *));
    if (count > 0)
        memcpy(newItems, items, (size_t)count * sizeof(void *));
    free(items);
    items = newItems;
    capacity = newCapacity;
}

// Returns the new count, not the index of the added item.
int OVList::add(void *item)
{
    ensureCapacity(count + 1);
    items[count++] = item;
    return count;
}

int OVList::insert(int index, void *item)
{
    // An index equal to the count is allowed here and appends, which checkIndex would reject.
    if (index < 0 || index > count)
        throw OVException("OVList index out of range");
    ensureCapacity(count + 1);
    memmove(items + index + 1, items + index, (size_t)(count - index) * sizeof(void *));
    items[index] = item;
    return ++count;
}

void *OVList::get(int index) const
{
    checkIndex(index);
    return items[index];
}

void *OVList::set(int index, void *item)
{
    checkIndex(index);
    void *old = items[index];
    items[index] = item;
    return old;
}

void *OVList::remove(int index)
{
    checkIndex(index);
    void *old = items[index];
    memmove(items + index, items + index + 1, (size_t)(count - index - 1) * sizeof(void *));
    items[--count] = nullptr;
    return old;
}

int OVList::indexOf(const void *item) const
{
    for (int i = 0; i < count; i++) {
        if (items[i] == item)
            return i;
    }
    return -1;
}

OVEnumeration *OVList::elements() const
{
    // A snapshot: later changes to the list do not reach it. The caller deletes it.
    return new OVEnumeration(items, count);
}

void OVList::clear()
{
    free(items);
    capacity = initialCapacity;
    count = 0;
    items = (void **)ov_calloc((size_t)capacity, sizeof(void *));
}
