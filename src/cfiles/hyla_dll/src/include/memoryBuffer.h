#ifndef HY_MEMORYBUFFER_H
#define HY_MEMORYBUFFER_H

#include <stddef.h>
#include <stdint.h>

#include "hyExport.h"
#include "linkList.h"

class FixedSizeHeap;

/* An arena of 64 KB chunks: pieces are handed out in order and released only all
 * together, when the buffer is destroyed. Copies share the chunks: destroy only
 * one. */
class HY_CLASS HY_MemoryBuffer {
public:
    static const uint32_t CHUNK_SIZE = 65536;

    explicit HY_MemoryBuffer(bool align = false);
    HY_MemoryBuffer(const HY_MemoryBuffer &other) = default;
    HY_MemoryBuffer &operator=(const HY_MemoryBuffer &other) = default;
    ~HY_MemoryBuffer();

    /* size bytes (at most CHUNK_SIZE), on a multiple of 4 when align is set. */
    void *get(unsigned int size);

    static void class_init();
    static void class_fini();

    static FixedSizeHeap *fsHeap;
    static const uint32_t HEAP_CAPACITY = 1;
    static const uint32_t HEAP_INCREMENT = 1;

private:
    bool align;
    char *current;
    char *end;
    HY_LinkList chunks;
};

#endif
