#ifndef HY_BITSET_H
#define HY_BITSET_H

#include <stdint.h>

#include "collection.h"
#include "dynamicBuffer.h"
#include "enumeration.h"
#include "linkList.h"

/* A set of bits stored in a dynamic buffer: bit i is bit (i mod 8) of byte i / 8,
 * bit 0 the least significant bit of a byte. The count is always the storage
 * size times 8. */
class HY_CLASS HY_BitSet : public HY_Collection {
public:
    static const uint32_t BIT_PER_UNIT = 3;
    static const uint32_t MASK = 7;

    HY_BitSet() {}
    /* Storage for at least bits bits (cleared). */
    explicit HY_BitSet(unsigned long bits);
    /* Copies share the storage and the enumerations: finalize or destroy only one. */
    HY_BitSet(const HY_BitSet &other) = default;
    HY_BitSet &operator=(const HY_BitSet &other) = default;
    virtual void finalize();
    virtual ~HY_BitSet();

    uint32_t getSize() const { return count; }
    /* Bit i; its byte must exist (internal error "index < getSize()"). */
    bool get(unsigned long i) const;
    bool operator[](unsigned long i) const { return get(i); }
    /* Grows the storage to hold bit i first. */
    bool operator[](unsigned long i);
    void set(unsigned long i);
    void clear(unsigned long i);
    void setAll();
    void clearAll();
    void ensureCapacity(unsigned long bits);
    void setCapacity(unsigned long bits);
    void trimToSize(unsigned long bits);
    /* A walk over the bits in both directions: each element is a pointer to a byte
   * holding 0 or 1, valid until the next call on the same enumeration. */
    HY_BiDirEnumeration *getEnumeration() const;
    void finalize0();

    static unsigned long numSlots(unsigned long n) { return (n + 7) / 8; }
    static unsigned long index(unsigned long n) { return n >> BIT_PER_UNIT; }
    static unsigned char mask(unsigned long n)
    {
        return static_cast<unsigned char>(1u << (n & MASK));
    }

private:
    void updateCount() { count = bits.getSize() * 8; }

    HY_DynamicBuffer bits;
    mutable HY_LinkList enumerations;
};

#endif
