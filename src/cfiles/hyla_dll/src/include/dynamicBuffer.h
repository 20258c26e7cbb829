#ifndef HY_DYNAMICBUFFER_H
#define HY_DYNAMICBUFFER_H

#include <stddef.h>
#include <stdint.h>

#include "finalizable.h"

/* A growable byte array whose capacity is always its size. Copies share the
 * storage: finalize or destroy only one. */
class HY_CLASS HY_DynamicBuffer : public Finalizable {
public:
    HY_DynamicBuffer() : buffer(nullptr), size(0) {}
    HY_DynamicBuffer(const HY_DynamicBuffer &other) = default;
    HY_DynamicBuffer &operator=(const HY_DynamicBuffer &other) = default;
    virtual void finalize();
    virtual ~HY_DynamicBuffer();

    char *getBuffer() const { return buffer; }
    uint32_t getSize() const { return size; }
    uint32_t getCapacity() const { return size; }

    /* Byte i; i must be below the size (internal error "index < getSize()"). */
    char get(unsigned long i) const;
    char &get(unsigned long i);
    char operator[](unsigned long i) const { return get(i); }
    /* Grows the buffer to hold byte i first. */
    char &operator[](unsigned long i);

    /* Makes the buffer exactly n bytes holding src, zeroing any rest. */
    void copyFrom(unsigned long n, const char *src);
    void copyBuffer(char *dst) const;
    /* Grows to n bytes keeping the content, the new bytes zeroed. A buffer that has
   * no storage cannot grow (internal error "buffer"). */
    void ensureCapacity(unsigned long n);
    /* Replaces the storage by n fresh bytes when n is larger than the size. */
    void setCapacity(unsigned long n);
    /* Shrinks to the first n bytes when n is smaller than the size. */
    void trimToSize(unsigned long n);
    void finalize0();

private:
    char *buffer;
    uint32_t size;
};

#endif
