// The bit set and its two-way enumeration.

#include "bitSet.h"

#include <string.h>

#include "fixedSizeHeap.h"
#include "recovery.h"

#define HY_BITSET_HEADER "utilities\\include\\bitSet"

using hyla::guarded;

const uint32_t HY_BitSet::BIT_PER_UNIT;
const uint32_t HY_BitSet::MASK;

namespace {

// Exists only between bitSetEnumerationHeapInit and bitSetEnumerationHeapFini; finalize0 tests it
// before deleting enumerations.
FixedSizeHeap *enumerationHeap = nullptr;

// Walks the bits of a set; each element is a pointer to a byte holding the bit.
class BitSetEnumeration : public HY_BiDirEnumeration {
public:
    explicit BitSetEnumeration(const HY_BitSet *set)
        : HY_BiDirEnumeration(const_cast<HY_BitSet *>(set)), position(0), value(0)
    {}

    // The size is asked of the set at each call, so a set that grows during a walk is walked to
    // its new end.
    bool hasMoreElements() override { return position < set()->getSize(); }
    void *peekNextElement() override
    {
        return guarded([&]() -> void * {
            if (position >= set()->getSize())
                return nullptr;
            return valueAt(position);
        });
    }
    void *nextElement() override
    {
        return guarded([&]() -> void * {
            if (position >= set()->getSize())
                return nullptr;
            void *p = valueAt(position);
            ++position;
            return p;
        });
    }
    void setToStart() override { position = 0; }
    bool hasPreviousElements() override { return position != 0; }
    void *peekPreviousElement() override
    {
        return guarded([&]() -> void * {
            if (position == 0)
                return nullptr;
            return valueAt(position - 1);
        });
    }
    // The position lies between two bits. At position 3, nextElement yields bit 3 and moves to 4,
    // and previousElement then moves back to 3 and yields bit 3 again.
    void *previousElement() override
    {
        return guarded([&]() -> void * {
            if (position == 0)
                return nullptr;
            --position;
            return valueAt(position);
        });
    }
    void setToEnd() override { position = set()->getSize(); }

    static void *operator new(size_t size)
    {
        return hyla::heapNew(enumerationHeap, size, HY_BITSET_HEADER);
    }
    static void operator delete(void *p) { hyla::heapDelete(enumerationHeap, p); }

private:
    const HY_BitSet *set() const { return static_cast<const HY_BitSet *>(collection); }
    // The result points to this object's single value byte, so the next peek or step overwrites
    // it, and writing through it does not change the set. A clear bit is a pointer to 0, while a
    // null pointer means there is no element.
    void *valueAt(unsigned long i)
    {
        value = set()->get(i) ? 1 : 0;
        return &value;
    }

    unsigned long position;
    unsigned char value;
};

} // namespace

namespace hyla {

void bitSetEnumerationHeapInit()
{
    enumerationHeap = new FixedSizeHeap(sizeof(BitSetEnumeration), 5, 2);
}

void bitSetEnumerationHeapFini()
{
    delete enumerationHeap;
    enumerationHeap = nullptr;
}

} // namespace hyla

HY_BitSet::HY_BitSet(unsigned long n)
{
    guarded([&] {
        bits.setCapacity(numSlots(n));
        updateCount();
    });
}

HY_BitSet::~HY_BitSet()
{
    finalize0();
}

// Beyond what the destructor does through finalize0, this also finalizes the list of enumerations
// itself.
void HY_BitSet::finalize()
{
    guarded([&] {
        finalize0();
        enumerations.finalize();
    });
}

void HY_BitSet::finalize0()
{
    guarded([&] {
        // Without the heap there is nowhere to return the enumerations' memory, so they are left
        // alone.
        if (enumerationHeap != nullptr) {
            for (;;) {
                // Taking each one off the list before deleting it keeps the list free of dangling
                // entries. The cast matches the one in getEnumeration, as the pointer passes
                // through the list untyped.
                HY_Enumeration *e = static_cast<HY_Enumeration *>(enumerations.removeHead());
                if (e == nullptr)
                    break;
                delete e;
            }
        }
        bits.finalize();
        updateCount();
    });
}

bool HY_BitSet::get(unsigned long i) const
{
    return guarded([&]() -> bool { return (bits.get(index(i)) & mask(i)) != 0; });
}

// Unlike get, this first grows the storage to hold bit i, which takes i + 1 bits: reading bit 8
// needs room for 9. The result is a plain bool, so bits are changed through set and clear instead.
bool HY_BitSet::operator[](unsigned long i)
{
    return guarded([&]() -> bool {
        bits.ensureCapacity(numSlots(i + 1));
        updateCount();
        return get(i);
    });
}

// Does not grow the storage; make room with ensureCapacity first.
void HY_BitSet::set(unsigned long i)
{
    guarded([&] { bits.get(index(i)) |= static_cast<char>(mask(i)); });
}

void HY_BitSet::clear(unsigned long i)
{
    // The inverted mask keeps the unit's other bits: with mask 0x04, 0x07 becomes 0x03.
    guarded([&] { bits.get(index(i)) &= static_cast<char>(~mask(i)); });
}

// Fills whole units, so bits past the number once asked for are set as well when that number does
// not fill the last unit.
void HY_BitSet::setAll()
{
    if (bits.getSize() > 0)
        memset(bits.getBuffer(), 0xFF, bits.getSize());
}

void HY_BitSet::clearAll()
{
    if (bits.getSize() > 0)
        memset(bits.getBuffer(), 0, bits.getSize());
}

void HY_BitSet::ensureCapacity(unsigned long n)
{
    guarded([&] {
        bits.ensureCapacity(numSlots(n));
        updateCount();
    });
}

void HY_BitSet::setCapacity(unsigned long n)
{
    guarded([&] {
        bits.setCapacity(numSlots(n));
        updateCount();
    });
}

void HY_BitSet::trimToSize(unsigned long n)
{
    guarded([&] {
        bits.trimToSize(numSlots(n));
        updateCount();
    });
}

// The set keeps the new enumeration in its list, and finalize0 deletes those still listed, so the
// caller must not use one after the set is finalized or destroyed.
HY_BiDirEnumeration *HY_BitSet::getEnumeration() const
{
    return guarded([&]() -> HY_BiDirEnumeration * {
        BitSetEnumeration *e = new BitSetEnumeration(this);
        try {
            enumerations.append(static_cast<HY_Enumeration *>(e));
        } catch (...) {
            // An enumeration that did not get into the list would have no owner, so it is deleted
            // before the exception goes on to guarded.
            delete e;
            throw;
        }
        return e;
    });
}
