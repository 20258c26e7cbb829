/*
 * Carves equal elements out of malloc blocks and links the existing heaps into one global list.
 * The constructor makes the first block at once; getElement calls allocBuffer again when the free
 * list is empty and the current block is used up. The destructor frees the blocks, so elements
 * still handed out die with it. totalInUse walks the global list.
 */
#include "fixedSizeHeap.h"

#include <stdlib.h>

#include <new>

namespace {
FixedSizeHeap *allHeaps = nullptr;
}

FixedSizeHeap::FixedSizeHeap(uint32_t size, uint32_t capacity, uint32_t increment)
    : elementSize(size), nextBlockCount(capacity == 0 ? 1 : capacity), currPtr(nullptr),
      endPtr(nullptr), blocks(nullptr), freeList(nullptr), inUse(0), nextHeap(nullptr),
      prevHeap(nullptr)
{
    const uint32_t word = sizeof(void *);
    uint32_t s = size < word ? word : size;
    // Rounds up to whole words: with 8-byte pointers, size 20 gives (20 + 7) / 8 * 8 = 24.
    step = (s + word - 1) / word * word;
    allocBuffer();
    nextBlockCount = increment == 0 ? 1 : increment;
    nextHeap = allHeaps;
    if (allHeaps != nullptr)
        allHeaps->prevHeap = this;
    allHeaps = this;
}

FixedSizeHeap::~FixedSizeHeap()
{
    while (blocks != nullptr) {
        // The link is read before free releases the block that holds it.
        void *older = *static_cast<void **>(blocks);
        free(blocks);
        blocks = older;
    }
    if (prevHeap != nullptr)
        prevHeap->nextHeap = nextHeap;
    else
        allHeaps = nextHeap;
    if (nextHeap != nullptr)
        nextHeap->prevHeap = prevHeap;
}

void FixedSizeHeap::allocBuffer()
{
    size_t bytes = sizeof(void *) + size_t(step) * nextBlockCount;
    void *block = malloc(bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    *static_cast<void **>(block) = blocks;
    blocks = block;
    currPtr = static_cast<char *>(block) + sizeof(void *);
    endPtr = currPtr + size_t(step) * nextBlockCount;
}

unsigned long FixedSizeHeap::totalInUse()
{
    unsigned long n = 0;
    for (FixedSizeHeap *h = allHeaps; h != nullptr; h = h->nextHeap)
        n += h->inUse;
    return n;
}
