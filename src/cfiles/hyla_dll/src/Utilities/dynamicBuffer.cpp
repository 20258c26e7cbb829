// The growable byte array.

#include "dynamicBuffer.h"

#include <string.h>

#include "errorMsg.h"
#include "recovery.h"

#define HY_DYNAMICBUFFER_HEADER "utilities\\include\\dynamicBuffer"
#define HY_DYNAMICBUFFER_SOURCE "Utilities\\dynamicBuffer"

using hyla::guarded;

namespace {

// Sizes are 32-bit; a larger request cannot be held.
uint32_t checkedSize(unsigned long n)
{
    HY_CHECK_INTERNAL(n <= UINT32_MAX, "n <= UINT32_MAX", HY_DYNAMICBUFFER_SOURCE);
    return static_cast<uint32_t>(n);
}

} // namespace

// Frees the bytes and leaves a null buffer of size 0. setCapacity and copyFrom can fill it again,
// but until then ensureCapacity with n above 0 fails its check.
void HY_DynamicBuffer::finalize()
{
    delete[] buffer;
    buffer = nullptr;
    size = 0;
}

void HY_DynamicBuffer::finalize0()
{
    delete[] buffer;
    buffer = nullptr;
    size = 0;
}

HY_DynamicBuffer::~HY_DynamicBuffer()
{
    delete[] buffer;
}

char HY_DynamicBuffer::get(unsigned long i) const
{
    HY_CHECK_INTERNAL(i < size, "index < getSize()", HY_DYNAMICBUFFER_HEADER);
    return buffer[i];
}

char &HY_DynamicBuffer::get(unsigned long i)
{
    HY_CHECK_INTERNAL(i < size, "index < getSize()", HY_DYNAMICBUFFER_HEADER);
    return buffer[i];
}

// Grows the array to exactly i + 1 bytes when i lies past the end: with size 4, index 9 gives size
// 10, and bytes 4 to 9 start as zero. The reference dangles after the next call that reallocates.
char &HY_DynamicBuffer::operator[](unsigned long i)
{
    return guarded([&]() -> char & {
        // Keeps i + 1 within 32 bits.
        HY_CHECK_INTERNAL(i < UINT32_MAX, "index < getSize()", HY_DYNAMICBUFFER_HEADER);
        ensureCapacity(i + 1);
        return get(i);
    });
}

void HY_DynamicBuffer::ensureCapacity(unsigned long n)
{
    guarded([&] {
        if (n <= size)
            return;
        HY_CHECK_INTERNAL(buffer != nullptr, "buffer", HY_DYNAMICBUFFER_SOURCE);
        uint32_t newSize = checkedSize(n);
        // Allocated before the old bytes are freed, so a failed new leaves buffer and size as they
        // were.
        char *grown = new char[newSize];
        memcpy(grown, buffer, size);
        memset(grown + size, 0, newSize - size);
        delete[] buffer;
        buffer = grown;
        size = newSize;
    });
}

void HY_DynamicBuffer::setCapacity(unsigned long n)
{
    guarded([&] {
        if (n <= size)
            return;
        HY_CHECK_INTERNAL(buffer != nullptr || size == 0, "buffer || size == 0",
                          HY_DYNAMICBUFFER_SOURCE);
        uint32_t newSize = checkedSize(n);
        char *fresh = new char[newSize];
        // The content is not promised; zeroing it keeps reads of it deterministic.
        memset(fresh, 0, newSize);
        delete[] buffer;
        buffer = fresh;
        size = newSize;
    });
}

void HY_DynamicBuffer::trimToSize(unsigned long n)
{
    guarded([&] {
        if (n >= size)
            return;
        HY_CHECK_INTERNAL(buffer != nullptr, "old_buffer", HY_DYNAMICBUFFER_SOURCE);
        // A trim to 0 keeps one allocated byte, so buffer stays non-null and ensureCapacity can
        // grow it later.
        char *trimmed = new char[n == 0 ? 1 : n];
        memcpy(trimmed, buffer, n);
        delete[] buffer;
        buffer = trimmed;
        size = static_cast<uint32_t>(n);
    });
}

void HY_DynamicBuffer::copyFrom(unsigned long n, const char *src)
{
    guarded([&] {
        // May free the old buffer before the copy, so src must not point into this array when n
        // exceeds size. The size never shrinks here: with size 8 and n 3, bytes 3 to 7 are zeroed.
        setCapacity(n);
        if (n > 0)
            memcpy(buffer, src, n);
        if (size > n)
            memset(buffer + n, 0, size - n);
    });
}

void HY_DynamicBuffer::copyBuffer(char *dst) const
{
    if (size > 0)
        memcpy(dst, buffer, size);
}
