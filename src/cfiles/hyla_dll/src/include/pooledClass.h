#ifndef HY_POOLEDCLASS_H
#define HY_POOLEDCLASS_H

#include <stddef.h>
#include <stdint.h>

class FixedSizeHeap;
class ObjectPool;
class Finalizable;

/* The static family every recycled class has: its objects live on the class's
 * own fixed-size heap, allocate and deallocate are its object pool's functions,
 * and class_init and class_fini make and destroy the heap. */
#define HY_POOLED_CLASS(capacity, increment)                                                       \
public:                                                                                            \
    static void *operator new(size_t size);                                                        \
    static void operator delete(void *p);                                                          \
    static void class_init();                                                                      \
    static void class_fini();                                                                      \
    static Finalizable *allocate();                                                                \
    static void deallocate(void *p);                                                               \
    static ObjectPool *createObjectPool();                                                         \
    static FixedSizeHeap *fsHeap;                                                                  \
    static const uint32_t HEAP_CAPACITY = capacity;                                                \
    static const uint32_t HEAP_INCREMENT = increment;

#endif
