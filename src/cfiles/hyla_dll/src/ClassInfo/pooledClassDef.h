/*
 * Generates the out-of-line static members that give a class its own FixedSizeHeap and let an
 * ObjectPool create and destroy its objects. class_init makes the heap, operator new and operator
 * delete take memory from it and give it back, and class_fini deletes it, so fsHeap is null before
 * the first and after the last. Objects therefore have to be made and deleted between those two
 * calls. createObjectPool hands allocate and deallocate to a new pool, which thereby reaches the
 * same heap through the ordinary new and delete expressions.
 */
#ifndef HY_POOLEDCLASSDEF_H
#define HY_POOLEDCLASSDEF_H

/* Definitions of the HY_POOLED_CLASS family for one class. Objects are deleted
 * through their virtual destructor, so memory goes back to the heap of the class
 * the object really is. */

#include "fixedSizeHeap.h"
#include "objectPool.h"

/* Cls must be complete here, because the heap's block size is sizeof(Cls), and it needs a default
   constructor and Finalizable as a base for allocate. The expansion holds ordinary definitions, so
   it belongs in one source file per class; a second expansion would define the members twice.
   HEAP_CAPACITY and HEAP_INCREMENT get their values inside the class and only their storage here.
   deallocate casts its void pointer straight to Finalizable, so it must be given the pointer
   allocate returned: a Cls pointer turned into void could have a different address when
   Finalizable is not the first base. */
#define HY_POOLED_CLASS_DEF(Cls, header, finalizeOnRelease)                                        \
    HY_POOLED_CLASS_DEF_BASE(Cls, header, finalizeOnRelease)                                       \
    void Cls::class_init()                                                                         \
    {                                                                                              \
        fsHeap = new FixedSizeHeap(sizeof(Cls), HEAP_CAPACITY, HEAP_INCREMENT);                    \
    }                                                                                              \
    void Cls::class_fini()                                                                         \
    {                                                                                              \
        delete fsHeap;                                                                             \
        fsHeap = nullptr;                                                                          \
    }

/* The same without class_init and class_fini, for classes that make more. */
#define HY_POOLED_CLASS_DEF_BASE(Cls, header, finalizeOnRelease)                                   \
    FixedSizeHeap *Cls::fsHeap = nullptr;                                                          \
    const uint32_t Cls::HEAP_CAPACITY;                                                             \
    const uint32_t Cls::HEAP_INCREMENT;                                                            \
    void *Cls::operator new(size_t size)                                                           \
    {                                                                                              \
        return hyla::heapNew(fsHeap, size, header);                                                \
    }                                                                                              \
    void Cls::operator delete(void *p)                                                             \
    {                                                                                              \
        hyla::heapDelete(fsHeap, p);                                                               \
    }                                                                                              \
    Finalizable *Cls::allocate()                                                                   \
    {                                                                                              \
        return new Cls();                                                                          \
    }                                                                                              \
    void Cls::deallocate(void *p)                                                                  \
    {                                                                                              \
        if (p != nullptr)                                                                          \
            delete static_cast<Finalizable *>(p);                                                  \
    }                                                                                              \
    ObjectPool *Cls::createObjectPool()                                                            \
    {                                                                                              \
        return new ObjectPool(allocate, deallocate, true, finalizeOnRelease);                      \
    }

#endif
