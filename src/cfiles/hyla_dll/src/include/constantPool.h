#ifndef HY_CONSTANTPOOL_H
#define HY_CONSTANTPOOL_H

#include <stdint.h>

#include <vector>

#include "byteCodeBuffer.h"
#include "constantPoolEntry.h"
#include "linkList.h"
#include "vector.h"

class ByteCodeIStream;
class ByteCodeOStream;
class HY_ClassInfo;
class ObjectPool;

#define HY_CP_HEADER "classInfo\\include\\constantPool"

/* The constant pool of one class file: entries by index as the class file
 * numbers them, and by tag in the order they were added, for the find-or-add
 * getters. Every addition marks the class modified and keeps the write length.
 * After reading, the byte buffer borrows the pool's bytes in the class bytes.
 * Texts given to the getters and adds are UTF-8; they are compared and stored
 * as the class file holds texts (modified UTF-8: a character above U+FFFF as a
 * surrogate pair), and text that is not UTF-8 is refused (assertion
 * "text is UTF-8"). */
class HY_CLASS HY_ConstantPool : public HY_ByteCodeBuffer {
public:
    static const uint16_t LENGTH_FIELD_SIZE = 2;

    HY_ConstantPool();
    HY_ConstantPool(const HY_ConstantPool &) = default;
    HY_ConstantPool &operator=(const HY_ConstantPool &) = default;
    virtual ~HY_ConstantPool();

    HY_ClassInfo *getClass() const;
    /* Slots, slot 0 and the second slots included: the class file's count. */
    uint32_t getSize() const { return entries.getSize(); }
    uint32_t getWriteLength() const { return writeLength; }
    /* Slot n, or the invalid entry for an index out of range or an empty slot. */
    HY_ConstantPoolEntry &operator[](uint16_t n);
    const HY_ConstantPoolEntry &operator[](uint16_t n) const;
    /* Slot n only when it holds a real entry: assertion "pool[n] != NULL". */
    const HY_ConstantPoolEntry &existing(uint16_t n) const;
    HY_Vector::Enumeration *getEnumeration();
    HY_LinkList::Enumeration *getEntryByType(HY_ConstantPoolType t);

    uint16_t getConstantUtf8(const char *text);
    uint16_t getConstantInteger(long v);
    uint16_t getConstantLong(int64_t v);
    uint16_t getConstantString(const char *text);
    uint16_t getConstantClass(const char *name);
    uint16_t getConstantMethodref(const char *className, const char *methodName,
                                  HY_Signature *descriptor);
    uint16_t getConstantMethodref(const char *className, const char *methodName,
                                  const char *descriptor);

    uint16_t addConstantUtf8(const char *text);
    uint16_t addConstantString(uint16_t utf8Index);
    uint16_t addConstantString(const char *text);
    uint16_t addConstantClass(uint16_t nameIndex);
    uint16_t addConstantClass(const char *name);
    uint16_t addConstantInteger(long v);
    uint16_t addConstantLong(int64_t v);
    uint16_t addConstantNameAndType(uint16_t nameIndex, uint16_t typeIndex);
    uint16_t addConstantFieldref(uint16_t classIndex, uint16_t nameAndTypeIndex);
    uint16_t addConstantMethodref(uint16_t classIndex, uint16_t nameAndTypeIndex);
    uint16_t addConstantInterfaceMethodref(uint16_t classIndex, uint16_t nameAndTypeIndex);

    static void class_init();
    static void class_fini();
    static ObjectPool **cpObjectPools;

protected:
    friend class HY_ClassInfo;
    friend class HY_ConstantUtf8;
    friend class HY_ConstantPoolEntry;
    friend class HY_MemberInfo;
    friend class HY_Attribute;
    /* The pool as the class file holds it, from the count on. */
    bool read(ByteCodeIStream &bcs);
    /* One entry read and added now, with every check of the format. */
    void readEntry(ByteCodeIStream &bcs, uint16_t count);
    void write(ByteCodeOStream &bcs) const;

    void reinitialize(HY_ClassInfo *cls);
    uint16_t addConstantRef0(HY_ConstantPoolType t, uint16_t classIndex, uint16_t nameAndTypeIndex);
    uint16_t addEntry0(HY_ConstantPoolEntry *e);
    /* A fresh entry of tag t bound to this pool. */
    HY_ConstantPoolEntry *newEntry(HY_ConstantPoolType t);
    /* A newly made entry that cannot be added goes back to its object pool. */
    uint16_t addNew(HY_ConstantPoolEntry *e);

    /* The list of tag t, with every entry added so far. */
    HY_LinkList &entriesOfType(HY_ConstantPoolType t);

    /* Reading a class into an empty pool makes no entry yet: a slot holds where
   * its entry's bytes are in the class bytes and its tag, as an odd value (no
   * entry's address is odd), until somebody asks for the slot. A class that is
   * copied through asks for a few of its entries, and the others cost neither
   * an object nor a read. */
    static bool unmade(const void *slot) { return (reinterpret_cast<uintptr_t>(slot) & 1) != 0; }
    static void *unmadeSlot(int32_t offset, uint8_t tag)
    {
        return reinterpret_cast<void *>((uintptr_t(uint32_t(offset)) << 9) | (uintptr_t(tag) << 1) |
                                        1);
    }
    /* What slot n holds (an entry, an unmade slot or null), null for an index
   * out of range. */
    void *slotAt(uint16_t n) const
    {
        return n < entries.getSize() ? const_cast<HY_Vector &>(entries).getIndex(n) : nullptr;
    }
    /* An unmade slot's tag, and where its entry's bytes start in unmadeBytes. */
    static uint8_t unmadeTag(const void *slot)
    {
        return uint8_t(reinterpret_cast<uintptr_t>(slot) >> 1);
    }
    static int32_t unmadeOffset(const void *slot)
    {
        return int32_t(reinterpret_cast<uintptr_t>(slot) >> 9);
    }
    /* Slot n's type without making its entry: the invalid type for an index
   * out of range or a slot with no entry of its own. A leaf. */
    HY_ConstantPoolType typeAt(uint16_t n) const;
    /* Slot n's text where it is stored, without making its entry: true, with
   * the bytes and their length, when the slot holds a Utf8 entry; false, with
   * nothing set, for any other slot. The checks of a class as it is read ask
   * for names and descriptors this way, so that a class copied through makes
   * none of their entries. A leaf. */
    bool utf8At(uint16_t n, const char **bytes, uint16_t *length) const;
    /* Slot i made into its entry, read from the class bytes. */
    HY_ConstantPoolEntry *make(uint32_t i) const;
    /* Every slot made, for the walks that hand out or write every entry. */
    void makeAll() const;
    /* e numbered and put in the next slot (with the invalid entry after it
   * when it takes two), and its slot listed among the made ones. */
    void appendEntry(HY_ConstantPoolEntry *e, bool two);
    /* Bytes of an entry by tag, before a Utf8 entry's text; 0 for a tag that
   * cannot be read. */
    static uint8_t entrySize[256];

    HY_Vector entries;
    /* The class bytes the unmade slots were read from, and how many are left. */
    char *unmadeBytes;
    int32_t unmadeLength;
    uint32_t unmadeCount;
    /* The slots that hold an entry of a pool (made, read at once or added), in
   * the order they got it: what the pool gives back when it goes. */
    std::vector<uint16_t> madeSlots;
    /* The lists by tag are filled on first use: entries are never removed and
   * come in index order, so the slots from byTypeFrom on are the ones still to
   * be handed to their lists. Reading a class costs no list node per entry. */
    HY_LinkList byType[CPT_MAX];
    uint32_t byTypeFrom;
    /* Nothing added or changed since the pool was read into an empty pool: it
   * is written as the class bytes hold it, in one copy. */
    bool asRead;
    uint32_t writeLength;
    HY_ClassInfo *clazz;
};

#endif
