#ifndef HY_FIXEDSIZEHEAP_H
#define HY_FIXEDSIZEHEAP_H

#include <stddef.h>
#include <stdint.h>

#include "errorMsg.h"

#define HY_HEAP_HEADER "utilities\\include\\fixedSizeHeap"

/* Elements of one size drawn from large blocks and recycled through a LIFO free
 * list; blocks go back to the general heap only when the heap is destroyed. Each
 * block begins with a word that links it to the block made before it.
 *
 * The distance between elements is the element size rounded up to a whole
 * pointer, so that a freed element always has room for its free-list link and
 * every element is pointer-aligned. */
class FixedSizeHeap {
public:
    FixedSizeHeap(uint32_t elementSize, uint32_t capacity, uint32_t increment);
    ~FixedSizeHeap();
    FixedSizeHeap(const FixedSizeHeap &) = delete;
    FixedSizeHeap &operator=(const FixedSizeHeap &) = delete;

    uint32_t getElementSize() const { return elementSize; }

    void *getElement()
    {
        HY_CHECK_INTERNAL(currPtr <= endPtr, "currPtr <= endPtr", HY_HEAP_HEADER);
        ++inUse;
        if (freeList != nullptr) {
            FreeElement *e = freeList;
            freeList = e->next;
            return e;
        }
        if (currPtr == endPtr)
            allocBuffer();
        void *p = currPtr;
        currPtr += step;
        return p;
    }
    void putElement(void *p)
    {
        FreeElement *e = static_cast<FreeElement *>(p);
        e->next = freeList;
        freeList = e;
        --inUse;
    }

    /* Elements handed out and not put back. */
    unsigned long getInUse() const { return inUse; }

    /* Sum of getInUse() over every heap that exists. */
    static unsigned long totalInUse();

private:
    struct FreeElement {
        FreeElement *next;
    };
    void allocBuffer();

    uint32_t elementSize;
    uint32_t step;
    uint32_t nextBlockCount;
    char *currPtr;
    char *endPtr;
    void *blocks;
    FreeElement *freeList;
    unsigned long inUse;
    FixedSizeHeap *nextHeap;
    FixedSizeHeap *prevHeap;
};

namespace hyla {

/* A class's operator new: one element of the class heap. The heap exists only
 * while the library is set up ("initialized_dll"), and the size asked for must be
 * its element size (a class drawing from another class's heap). */
inline void *heapNew(FixedSizeHeap *heap, size_t size, const char *header)
{
    HY_CHECK_INTERNAL(heap != nullptr, "initialized_dll", header);
    HY_CHECK_INTERNAL(size == heap->getElementSize(), "size == fsHeap->getElementSize()", header);
    return heap->getElement();
}

/* A class's operator delete. After the library is torn down the element's memory
 * is gone with its heap and nothing is left to do. */
inline void heapDelete(FixedSizeHeap *heap, void *p)
{
    if (p != nullptr && heap != nullptr)
        heap->putElement(p);
}

} // namespace hyla

#endif
