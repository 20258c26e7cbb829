/*
 * Keeps a last-in, first-out list of untyped pointers in heap nodes linked from the newest down.
 * Removing an entry frees its node but not the value, which stays the caller's.
 */
#include "ovstack.h"

#include <stdlib.h>

#include "ovexception.h"
#include "ovshared_alloc.h"

int OVStack::push(void *value)
{
    Node *node = (Node *)ov_calloc(1, sizeof(Node));
    node->value = value;
    node->next = top;
    top = node;
    return ++count;
}

void *OVStack::pop()
{
    if (top == nullptr)
        throw OVException("OVStack is empty");
    Node *node = top;
    void *value = node->value;
    top = node->next;
    free(node);
    count--;
    return value;
}

void *OVStack::peek() const
{
    if (top == nullptr)
        throw OVException("OVStack is empty");
    return top->value;
}

void OVStack::clear()
{
    while (top != nullptr) {
        Node *next = top->next;
        free(top);
        top = next;
    }
    count = 0;
}

OVEnumeration *OVStack::elements() const
{
    // Filled from the top down, so the enumeration gets the newest value first; this temporary
    // array is freed afterwards.
    void **values = (void **)ov_calloc((size_t)count, sizeof(void *));
    int i = 0;
    for (Node *node = top; node != nullptr; node = node->next)
        values[i++] = node->value;
    OVEnumeration *result = new OVEnumeration(values, count);
    free(values);
    return result;
}
