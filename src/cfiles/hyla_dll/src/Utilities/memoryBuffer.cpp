// The arena of 64 KB chunks.

#include "memoryBuffer.h"

#include <stdint.h>

#include "fixedSizeHeap.h"
#include "recovery.h"

// Hands out pieces of larger chunks by moving current towards end, and gives the chunks back
// together when the buffer is destroyed. The chunk heap is shared by all buffers, so class_init()
// must run before the first piece is taken. A single piece cannot be returned.
#define HY_MEMORYBUFFER_HEADER "utilities\\include\\memoryBuffer"

using hyla::guarded;

FixedSizeHeap *HY_MemoryBuffer::fsHeap = nullptr;
const uint32_t HY_MemoryBuffer::CHUNK_SIZE;
const uint32_t HY_MemoryBuffer::HEAP_CAPACITY;
const uint32_t HY_MemoryBuffer::HEAP_INCREMENT;

void HY_MemoryBuffer::class_init()
{
    fsHeap = new FixedSizeHeap(CHUNK_SIZE, HEAP_CAPACITY, HEAP_INCREMENT);
}

void HY_MemoryBuffer::class_fini()
{
    delete fsHeap;
    fsHeap = nullptr;
}

HY_MemoryBuffer::HY_MemoryBuffer(bool a) : align(a), current(nullptr), end(nullptr) {}

HY_MemoryBuffer::~HY_MemoryBuffer()
{
    // After class_fini() the heap that owned the chunks is gone, so they must not be touched.
    if (fsHeap != nullptr) {
        for (;;) {
            void *chunk = chunks.removeHead();
            if (chunk == nullptr)
                break;
            fsHeap->putElement(chunk);
        }
    }
}

void *HY_MemoryBuffer::get(unsigned int size)
{
    return guarded([&]() -> void * {
        HY_CHECK_INTERNAL(size <= CHUNK_SIZE, "size <= CHUNK_SIZE", HY_MEMORYBUFFER_HEADER);
        if (current != nullptr) {
            uintptr_t c = reinterpret_cast<uintptr_t>(current);
            uintptr_t e = reinterpret_cast<uintptr_t>(end);
            if (align)
                c = (c + 3) & ~uintptr_t(3);
            // Rounding up may pass end, where e - c would wrap to a huge number. In a 65536-byte
            // chunk, offset 65530 rounds to 65532 and still serves 4 bytes; a request for 5
            // abandons that rest for a new chunk.
            if (c <= e && e - c >= size) {
                current = reinterpret_cast<char *>(c + size);
                return reinterpret_cast<void *>(c);
            }
        } else if (size == 0) {
            return nullptr; // nothing asked of a buffer that has no chunk yet
        }
        char *chunk =
            static_cast<char *>(hyla::heapNew(fsHeap, CHUNK_SIZE, HY_MEMORYBUFFER_HEADER));
        // No list knows the chunk yet, so a failed append has to return it here.
        try {
            chunks.append(chunk);
        } catch (...) {
            fsHeap->putElement(chunk);
            throw;
        }
        current = chunk + size;
        end = chunk + CHUNK_SIZE;
        return chunk;
    });
}
