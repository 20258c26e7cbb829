/*
 * Hands out a private copy of a pointer array once, front to back, and throws when asked beyond
 * its end; the objects pointed to are never freed here.
 */
#include "ovenumeration.h"

#include <stdlib.h>
#include <string.h>

#include "ovexception.h"
#include "ovshared_alloc.h"

OVEnumeration::OVEnumeration(void *const *source, int n)
    : items(nullptr), index(0), count(n > 0 ? n : 0)
{
    items = (void **)ov_calloc((size_t)count, sizeof(void *));
    if (count > 0)
        memcpy(items, source, (size_t)count * sizeof(void *));
}

OVEnumeration::~OVEnumeration()
{
    free(items);
}

void *OVEnumeration::nextElement()
{
    if (index >= count)
        throw OVException("no more elements");
    return items[index++];
}
