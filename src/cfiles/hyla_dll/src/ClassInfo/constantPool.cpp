// The constant pool: entries by index and by tag, the find-or-add getters, and
// the pool's part of reading and writing a class file.

#include "constantPool.h"

#include <limits.h>
#include <string.h>

#include "byteCodeIStream.h"
#include "byteCodeOStream.h"
#include "classInfo.h"
#include "modifiedUtf8.h"
#include "listWalk.h"
#include "objectPool.h"
#include "recovery.h"

#define HY_CP_SOURCE "ClassInfo\\constantPool"

using hyla::guarded;

ObjectPool **HY_ConstantPool::cpObjectPools = nullptr;
uint8_t HY_ConstantPool::entrySize[256];
const uint16_t HY_ConstantPool::LENGTH_FIELD_SIZE;

namespace {

bool twoSlots(HY_ConstantPoolType t)
{
    return t == CPT_Long || t == CPT_Double;
}

// Makes room for one more slot number, growing by doubling: what the push that
// follows it cannot fail on.
void roomForOneMore(std::vector<uint16_t> &slots)
{
    if (slots.size() == slots.capacity())
        slots.reserve(slots.empty() ? 32 : 2 * slots.size());
}

bool sameText(const char *a, const char *b)
{
    return a != nullptr && b != nullptr && strcmp(a, b) == 0;
}

} // namespace

void HY_ConstantPool::class_init()
{
    cpObjectPools = new ObjectPool *[CPT_MAX];
    for (int t = 0; t < CPT_MAX; ++t)
        cpObjectPools[t] = new ObjectPool(nullptr, nullptr, true, false);
    auto set = [](HY_ConstantPoolType t, ObjectPool *p) {
        delete cpObjectPools[t];
        cpObjectPools[t] = p;
    };
    set(CPT_Utf8, HY_ConstantUtf8::createObjectPool());
    set(CPT_Integer, HY_ConstantInteger::createObjectPool());
    set(CPT_Float, HY_ConstantFloat::createObjectPool());
    set(CPT_Long, HY_ConstantLong::createObjectPool());
    set(CPT_Double, HY_ConstantDouble::createObjectPool());
    set(CPT_Class, HY_ConstantClass::createObjectPool());
    set(CPT_String, HY_ConstantString::createObjectPool());
    set(CPT_Fieldref, HY_ConstantFieldref::createObjectPool());
    set(CPT_Methodref, HY_ConstantMethodref::createObjectPool());
    set(CPT_InterfaceMethodref, HY_ConstantInterfaceMethodref::createObjectPool());
    set(CPT_NameAndType, HY_ConstantNameAndType::createObjectPool());
    set(CPT_MethodHandle, HY_ConstantMethodHandle::createObjectPool());
    set(CPT_MethodType, HY_ConstantMethodType::createObjectPool());
    set(CPT_Dynamic, HY_ConstantDynamic::createObjectPool());
    set(CPT_InvokeDynamic, HY_ConstantInvokeDynamic::createObjectPool());
    set(CPT_Module, HY_ConstantModule::createObjectPool());
    set(CPT_Package, HY_ConstantPackage::createObjectPool());
    // The bytes of an entry of each tag a pool can read (a Utf8 entry's text
    // comes on top); 0 for the tags it refuses.
    for (int t = 0; t < 256; ++t)
        entrySize[t] = uint8_t(
            t < CPT_MAX && cpObjectPools[t]->isValid() ? HY_ConstantPoolEntry::EntryLength[t] : 0);
}

void HY_ConstantPool::class_fini()
{
    if (cpObjectPools == nullptr)
        return;
    for (int t = 0; t < CPT_MAX; ++t)
        delete cpObjectPools[t];
    delete[] cpObjectPools;
    cpObjectPools = nullptr;
}

HY_ConstantPool::HY_ConstantPool()
    : unmadeBytes(nullptr), unmadeLength(0), unmadeCount(0), byTypeFrom(1), asRead(false),
      writeLength(LENGTH_FIELD_SIZE), clazz(nullptr)
{
    guarded([&] { entries.append(&HY_ConstantPoolEntry::INVALID_ENTRY); });
}

HY_ConstantPool::~HY_ConstantPool()
{
    if (cpObjectPools != nullptr) {
        guarded([&] {
            for (int t = 0; t < CPT_MAX; ++t) {
                if (byType[t].isEmpty())
                    continue;
                cpObjectPools[t]->putObjects(byType[t]);
            }
            // The entries no list holds yet go back straight from their slots:
            // the slots of made entries are listed, so the unmade ones, which
            // hold nothing to give back, are not walked.
            for (uint16_t i : madeSlots) {
                if (i < byTypeFrom)
                    continue;
                HY_ConstantPoolEntry *e = static_cast<HY_ConstantPoolEntry *>(entries.getIndex(i));
                cpObjectPools[e->getType()]->putObject0(e);
            }
        });
    }
}

void HY_ConstantPool::reinitialize(HY_ClassInfo *cls)
{
    guarded([&] {
        HY_CHECK_INTERNAL(cls != nullptr, "cls != NULL", HY_CP_HEADER);
        clazz = cls;
    });
}

HY_ClassInfo *HY_ConstantPool::getClass() const
{
    return guarded([&]() -> HY_ClassInfo * {
        HY_CHECK_INTERNAL(clazz != nullptr, "clazz != NULL", HY_CP_HEADER);
        return clazz;
    });
}

HY_ConstantPoolEntry &HY_ConstantPool::operator[](uint16_t n)
{
    return const_cast<HY_ConstantPoolEntry &>(static_cast<const HY_ConstantPool &>(*this)[n]);
}

// A leaf: its one check leaves through the caller's recovery point directly.
const HY_ConstantPoolEntry &HY_ConstantPool::operator[](uint16_t n) const
{
    void *e = slotAt(n);
    if (unmade(e))
        e = make(n);
    if (e == nullptr)
        e = const_cast<HY_Vector &>(entries).getIndex(0);
    HY_CHECK_ASSERT(e != nullptr, "pool[n] != NULL", HY_CP_HEADER);
    return *static_cast<const HY_ConstantPoolEntry *>(e);
}

HY_ConstantPoolType HY_ConstantPool::typeAt(uint16_t n) const
{
    void *e = slotAt(n);
    // An unmade slot's tag was checked as the class was read.
    if (unmade(e))
        return HY_ConstantPoolType(unmadeTag(e));
    return e != nullptr ? static_cast<const HY_ConstantPoolEntry *>(e)->getType() : CPT_Invalid;
}

bool HY_ConstantPool::utf8At(uint16_t n, const char **bytes, uint16_t *length) const
{
    void *e = slotAt(n);
    if (unmade(e)) {
        if (unmadeTag(e) != CPT_Utf8)
            return false;
        // The read found the tag, the length and the text all inside the bytes.
        const unsigned char *p =
            reinterpret_cast<const unsigned char *>(unmadeBytes) + unmadeOffset(e);
        *length = ByteCodeIStream::be16(p + 1);
        *bytes = reinterpret_cast<const char *>(p + 3);
        return true;
    }
    if (e == nullptr || static_cast<const HY_ConstantPoolEntry *>(e)->getType() != CPT_Utf8)
        return false;
    const HY_ConstantUtf8 *u = static_cast<const HY_ConstantUtf8 *>(e);
    *bytes = u->getBytes();
    *length = u->getLength();
    return true;
}

// A leaf, as operator[] is.
const HY_ConstantPoolEntry &HY_ConstantPool::existing(uint16_t n) const
{
    const HY_ConstantPoolEntry &e = (*this)[n];
    HY_CHECK_ASSERT(e.getType() != CPT_Invalid, "pool[n] != NULL", HY_CP_HEADER);
    return e;
}

HY_Vector::Enumeration *HY_ConstantPool::getEnumeration()
{
    return guarded([&] {
        makeAll();
        return entries.getEnumeration();
    });
}

HY_LinkList::Enumeration *HY_ConstantPool::getEntryByType(HY_ConstantPoolType t)
{
    return guarded([&]() -> HY_LinkList::Enumeration * {
        HY_CHECK_INTERNAL(t >= 0 && t < CPT_MAX, "t < CPT_MAX", HY_CP_HEADER);
        return entriesOfType(t).getEnumeration();
    });
}

HY_LinkList &HY_ConstantPool::entriesOfType(HY_ConstantPoolType t)
{
    for (; byTypeFrom < entries.getSize(); ++byTypeFrom) {
        void *p = entries.getIndex(byTypeFrom);
        HY_ConstantPoolEntry *e =
            unmade(p) ? make(byTypeFrom) : static_cast<HY_ConstantPoolEntry *>(p);
        if (e->getType() != CPT_Invalid)
            byType[e->getType()].append(e);
    }
    return byType[t];
}

// ---- making and adding entries

HY_ConstantPoolEntry *HY_ConstantPool::make(uint32_t i) const
{
    return guarded([&]() -> HY_ConstantPoolEntry * {
        HY_ConstantPool &self = const_cast<HY_ConstantPool &>(*this);
        const void *slot = self.entries.getIndex(i);
        HY_CHECK_INTERNAL(unmade(slot) && unmadeBytes != nullptr, "unmade(pool[n])", HY_CP_SOURCE);
        uint8_t tag = unmadeTag(slot);
        ByteCodeIStream bcs(unmadeBytes, unmadeLength, unmadeOffset(slot));
        // Room in the list of made slots first: nothing below can fail after
        // the entry is in its slot.
        roomForOneMore(self.madeSlots);
        HY_ConstantPoolEntry *e =
            static_cast<HY_ConstantPoolEntry *>(cpObjectPools[tag]->getObject(false));
        e->reinitialize(&self);
        try {
            e->read(bcs);
        } catch (...) {
            cpObjectPools[tag]->putObject(e);
            throw;
        }
        self.madeSlots.push_back(uint16_t(i));
        e->setIndex(uint16_t(i));
        self.entries.setIndex(i, e);
        --self.unmadeCount;
        return e;
    });
}

void HY_ConstantPool::appendEntry(HY_ConstantPoolEntry *e, bool two)
{
    const uint16_t index = uint16_t(getSize());
    e->setIndex(index);
    roomForOneMore(madeSlots);
    entries.appendInPlace(e);
    madeSlots.push_back(index);
    if (two)
        entries.appendInPlace(&HY_ConstantPoolEntry::INVALID_ENTRY);
}

void HY_ConstantPool::makeAll() const
{
    for (uint32_t i = 1; unmadeCount != 0 && i < entries.getSize(); ++i) {
        if (unmade(const_cast<HY_Vector &>(entries).getIndex(i)))
            make(i);
    }
}

HY_ConstantPoolEntry *HY_ConstantPool::newEntry(HY_ConstantPoolType t)
{
    HY_ConstantPoolEntry *e = static_cast<HY_ConstantPoolEntry *>(cpObjectPools[t]->getObject());
    e->reinitialize(this);
    return e;
}

uint16_t HY_ConstantPool::addNew(HY_ConstantPoolEntry *e)
{
    try {
        return addEntry0(e);
    } catch (...) {
        cpObjectPools[e->getType()]->putObject(e);
        throw;
    }
}

uint16_t HY_ConstantPool::addEntry0(HY_ConstantPoolEntry *e)
{
    return guarded([&]() -> uint16_t {
        // A pool the class file cannot number is refused here, not when written:
        // the new entry must leave the count at 65535 or below.
        uint32_t slots = twoSlots(e->getType()) ? 2 : 1;
        HY_CHECK_ASSERT(getSize() + slots <= USHRT_MAX, "pool.getSize() <= USHRT_MAX",
                        HY_CP_SOURCE);
        HY_CHECK_INTERNAL(clazz != nullptr, "clazz != NULL", HY_CP_HEADER);
        clazz->setModified();
        asRead = false;
        uint16_t index = uint16_t(getSize());
        appendEntry(e, slots == 2);
        // Only a Utf8 entry's length depends on more than its tag.
        writeLength +=
            e->getType() == CPT_Utf8
                ? static_cast<const HY_ConstantUtf8 *>(e)->HY_ConstantUtf8::getWriteLength()
                : uint32_t(HY_ConstantPoolEntry::EntryLength[e->getType()]);
        return index;
    });
}

uint16_t HY_ConstantPool::addConstantUtf8(const char *text)
{
    return guarded([&]() -> uint16_t {
        hyla::ModifiedUtf8 stored(text);
        size_t len = stored.length();
        HY_CHECK_INTERNAL(len <= USHRT_MAX, "len <= USHRT_MAX", HY_CP_SOURCE);
        HY_ConstantUtf8 *e = static_cast<HY_ConstantUtf8 *>(newEntry(CPT_Utf8));
        try {
            e->setUtf80(uint16_t(len), stored.text());
        } catch (...) {
            cpObjectPools[CPT_Utf8]->putObject(e);
            throw;
        }
        return addNew(e);
    });
}

uint16_t HY_ConstantPool::addConstantString(uint16_t utf8Index)
{
    return guarded([&]() -> uint16_t {
        HY_ConstantString *e = static_cast<HY_ConstantString *>(newEntry(CPT_String));
        e->setUtf8Index0(utf8Index);
        return addNew(e);
    });
}

uint16_t HY_ConstantPool::addConstantString(const char *text)
{
    return guarded([&] { return addConstantString(addConstantUtf8(text)); });
}

uint16_t HY_ConstantPool::addConstantClass(uint16_t nameIndex)
{
    return guarded([&]() -> uint16_t {
        HY_ConstantClass *e = static_cast<HY_ConstantClass *>(newEntry(CPT_Class));
        e->setClassNameIndex0(nameIndex);
        return addNew(e);
    });
}

uint16_t HY_ConstantPool::addConstantClass(const char *name)
{
    return guarded([&] { return addConstantClass(addConstantUtf8(name)); });
}

uint16_t HY_ConstantPool::addConstantInteger(long v)
{
    return guarded([&]() -> uint16_t {
        HY_ConstantInteger *e = static_cast<HY_ConstantInteger *>(newEntry(CPT_Integer));
        e->setValue0(v);
        return addNew(e);
    });
}

uint16_t HY_ConstantPool::addConstantLong(int64_t v)
{
    return guarded([&]() -> uint16_t {
        HY_ConstantLong *e = static_cast<HY_ConstantLong *>(newEntry(CPT_Long));
        e->setValue0(v);
        return addNew(e);
    });
}

uint16_t HY_ConstantPool::addConstantNameAndType(uint16_t nameIndex, uint16_t typeIndex)
{
    return guarded([&]() -> uint16_t {
        HY_ConstantNameAndType *e =
            static_cast<HY_ConstantNameAndType *>(newEntry(CPT_NameAndType));
        e->setNameIndex0(nameIndex);
        e->setTypeIndex0(typeIndex);
        return addNew(e);
    });
}

uint16_t HY_ConstantPool::addConstantRef0(HY_ConstantPoolType t, uint16_t classIndex,
                                          uint16_t nameAndTypeIndex)
{
    return guarded([&]() -> uint16_t {
        HY_ConstantRef *e = static_cast<HY_ConstantRef *>(newEntry(t));
        e->setClassIndex0(classIndex);
        e->setNameAndTypeIndex0(nameAndTypeIndex);
        return addNew(e);
    });
}

uint16_t HY_ConstantPool::addConstantFieldref(uint16_t c, uint16_t nt)
{
    return addConstantRef0(CPT_Fieldref, c, nt);
}

uint16_t HY_ConstantPool::addConstantMethodref(uint16_t c, uint16_t nt)
{
    return addConstantRef0(CPT_Methodref, c, nt);
}

uint16_t HY_ConstantPool::addConstantInterfaceMethodref(uint16_t c, uint16_t nt)
{
    return addConstantRef0(CPT_InterfaceMethodref, c, nt);
}

// ---- find or add

// The lookups walk the nodes of one tag's list directly: an enumeration would
// stay with the list until the pool is destroyed. Texts are compared in the form
// the pool stores them in (modified UTF-8).
// NOLINTBEGIN(bugprone-macro-parentheses): var and Type name a declaration
#define FOR_EACH_OF_TAG(var, Type, tagValue)                                                       \
    for (HY_LinkList *list_ = &entriesOfType(tagValue), *once_ = list_; once_; once_ = nullptr)    \
        for (HY_LinkList::Node *node_ = list_->getHeadLinkNode(); node_;                           \
             node_ = node_ == list_->getTailNode() ? nullptr : node_->getNextNode())               \
            if (Type *var = static_cast<Type *>(node_->getContent()))
// NOLINTEND(bugprone-macro-parentheses)

uint16_t HY_ConstantPool::getConstantUtf8(const char *text)
{
    return guarded([&]() -> uint16_t {
        hyla::ModifiedUtf8 stored(text);
        FOR_EACH_OF_TAG(e, HY_ConstantUtf8, CPT_Utf8)
        {
            if (strcmp(e->getUtf8(), stored.text()) == 0)
                return e->getIndex();
        }
        return addConstantUtf8(stored.text());
    });
}

uint16_t HY_ConstantPool::getConstantInteger(long v)
{
    return guarded([&]() -> uint16_t {
        FOR_EACH_OF_TAG(e, HY_ConstantInteger, CPT_Integer)
        {
            if (e->getValueU4() == uint32_t(v))
                return e->getIndex();
        }
        return addConstantInteger(v);
    });
}

uint16_t HY_ConstantPool::getConstantLong(int64_t v)
{
    return guarded([&]() -> uint16_t {
        FOR_EACH_OF_TAG(e, HY_ConstantLong, CPT_Long)
        {
            if (e->getHighU4() == uint32_t(uint64_t(v) >> 32) && e->getLowU4() == uint32_t(v))
                return e->getIndex();
        }
        return addConstantLong(v);
    });
}

uint16_t HY_ConstantPool::getConstantString(const char *text)
{
    return guarded([&]() -> uint16_t {
        hyla::ModifiedUtf8 stored(text);
        FOR_EACH_OF_TAG(e, HY_ConstantString, CPT_String)
        {
            if (sameText(e->getUtf8(), stored.text()))
                return e->getIndex();
        }
        return addConstantString(stored.text());
    });
}

uint16_t HY_ConstantPool::getConstantClass(const char *name)
{
    return guarded([&]() -> uint16_t {
        hyla::ModifiedUtf8 stored(name);
        FOR_EACH_OF_TAG(e, HY_ConstantClass, CPT_Class)
        {
            if (sameText(e->getClassName(), stored.text()))
                return e->getIndex();
        }
        return addConstantClass(stored.text());
    });
}

uint16_t HY_ConstantPool::getConstantMethodref(const char *className, const char *methodName,
                                               const char *descriptor)
{
    return guarded([&]() -> uint16_t {
        HY_Signature s(descriptor);
        return getConstantMethodref(className, methodName, &s);
    });
}

uint16_t HY_ConstantPool::getConstantMethodref(const char *className, const char *methodName,
                                               HY_Signature *descriptor)
{
    return guarded([&]() -> uint16_t {
        HY_CHECK_ASSERT(descriptor != nullptr, "signature != NULL", HY_CP_SOURCE);
        HY_CHECK_ASSERT(descriptor->isNullTerminated(), "signature->isNullTerminated()",
                        HY_CP_SOURCE);
        hyla::ModifiedUtf8 storedClass(className), storedName(methodName),
            storedDescriptor(descriptor->getUtf8());
        className = storedClass.text();
        methodName = storedName.text();
        const char *descriptorText = storedDescriptor.text();
        uint16_t classIndex = 0, nameIndex = 0, descIndex = 0, natIndex = 0;
        FOR_EACH_OF_TAG(m, HY_ConstantMethodref, CPT_Methodref)
        {
            const HY_ConstantPoolEntry &nat = m->getEntry(m->getNameAndTypeIndex());
            if (nat.getType() != CPT_NameAndType)
                continue;
            const HY_ConstantNameAndType &nt = static_cast<const HY_ConstantNameAndType &>(nat);
            bool classMatch = sameText(m->getClassName(), className);
            if (classMatch)
                classIndex = m->getClassIndex();
            bool descMatch = false;
            const HY_ConstantPoolEntry &type = m->getEntry(nt.getTypeIndex());
            if (type.getType() == CPT_Utf8) {
                HY_Signature own(type.getUtf8());
                descMatch = strncmp(type.getUtf8(), descriptorText, own.getLength()) == 0;
            }
            if (descMatch)
                descIndex = nt.getTypeIndex();
            if (sameText(nt.getName(), methodName)) {
                if (classMatch && descMatch)
                    return m->getIndex();
                nameIndex = nt.getNameIndex();
                if (descMatch)
                    natIndex = m->getNameAndTypeIndex();
            }
        }
        if (classIndex == 0)
            classIndex = addConstantClass(className);
        if (natIndex == 0) {
            if (descIndex == 0) {
                HY_CHECK_ASSERT(descriptor->isNullTerminated(), "isNullTerminated()", HY_CP_SOURCE);
                descIndex = addConstantUtf8(descriptorText);
            }
            if (nameIndex == 0)
                nameIndex = addConstantUtf8(methodName);
            natIndex = addConstantNameAndType(nameIndex, descIndex);
        }
        return addConstantMethodref(classIndex, natIndex);
    });
}

// ---- reading and writing

bool HY_ConstantPool::read(ByteCodeIStream &bcs)
{
    const bool empty = getSize() == 1;
    mark(bcs);
    const uint16_t count = bcs.curr_u2bytes();
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(bcs.getBuffer());
    const int64_t length = bcs.getBufferLength();
    if (empty) {
        unmadeBytes = bcs.getBuffer();
        unmadeLength = bcs.getBufferLength();
    }
    // Into an empty pool, an entry whose bytes are all there becomes an unmade
    // slot. The slots gather in a batch that is appended in one go; the batch
    // goes in before any other entry is read, so the slots keep their order.
    void *batch[64];
    uint32_t slots = getSize();
    int64_t pos = bcs.getCurrPos();
    bool bound = false;
    // The loop below reads one entry after another, each address known only once
    // the entry before it is read, so the first lines of the pool are asked for
    // all at once; the prefetch in the loop keeps ahead of it after that.
    for (int64_t ahead = pos + 64; ahead < pos + 512 && ahead < length; ahead += 64)
        __builtin_prefetch(bytes + ahead);
    while (slots < count) {
        if (empty) {
            // A batch of unmade slots, as long as each entry's bytes are all there;
            // the loop's state stays in registers.
            uint32_t s = slots, n = 0, made = 0, batchBytes = 0;
            int64_t p = pos;
            while (s < count && n < 63 && p < length) {
                // The class bytes are read once, front to back: ask for what follows early.
                __builtin_prefetch(bytes + p + 512);
                // The tag is any byte here: it is compared, not yet taken for a tag.
                const uint8_t tag = bytes[p];
                int64_t size = entrySize[tag];
                if (tag == CPT_Utf8) {
                    if (p + 3 > length)
                        break;
                    size += ByteCodeIStream::be16(bytes + p + 1);
                }
                const uint32_t two = tag == CPT_Long || tag == CPT_Double ? 1 : 0;
                if (size == 0 || p + size > length || s + 1 + two > count)
                    break;
                batch[n++] = unmadeSlot(int32_t(p), tag);
                batch[n] = &HY_ConstantPoolEntry::INVALID_ENTRY; // kept for a second slot
                n += two;
                ++made;
                s += 1 + two;
                p += size;
                batchBytes += uint32_t(size);
            }
            if (n != 0) {
                if (!bound) {
                    HY_CHECK_INTERNAL(clazz != nullptr, "clazz != NULL", HY_CP_HEADER);
                    clazz->setModified();
                    bound = true;
                }
                entries.appendAllInPlace(batch, n);
                // makeAll stops once it has made as many as were left unmade.
                unmadeCount += made;
                writeLength += batchBytes;
                slots = s;
                pos = p;
                bcs.setCurrPos(int32_t(pos));
                if (n >= 63)
                    continue; // a full batch: the next may follow
            }
            if (slots >= count)
                break;
        }
        // Any other entry is read now, so that a short or malformed one fails
        // where it always did.
        readEntry(bcs, count);
        slots = getSize();
        pos = bcs.getCurrPos();
    }
    unmark(bcs);
    asRead = empty;
    return true;
}

void HY_ConstantPool::readEntry(ByteCodeIStream &bcs, uint16_t count)
{
    uint8_t tag = bcs.u1byte(bcs.getCurrPos());
    HY_CHECK_ASSERT(tag < CPT_MAX && cpObjectPools[tag]->isValid(),
                    "tag < CPT_MAX && HY_ConstantPool::cpObjectPools[tag]->isValid()",
                    HY_CP_SOURCE);
    // The second slot of a Long or Double must lie inside the count too.
    HY_CHECK_ASSERT(!twoSlots(HY_ConstantPoolType(tag)) || getSize() + 2 <= count,
                    "pool.getSize() + 2 <= count", HY_CP_SOURCE);
    // The entry reads every member it has; its pool binds it and numbers it.
    HY_ConstantPoolEntry *e =
        static_cast<HY_ConstantPoolEntry *>(cpObjectPools[tag]->getObject(false));
    e->reinitialize(this);
    try {
        e->read(bcs);
        // addEntry0 for an entry that was read: the count read, at most
        // 65535, bounds the slots, so only the class is left to check.
        HY_CHECK_INTERNAL(clazz != nullptr, "clazz != NULL", HY_CP_HEADER);
        clazz->setModified();
        appendEntry(e, twoSlots(HY_ConstantPoolType(tag)));
    } catch (...) {
        cpObjectPools[tag]->putObject(e);
        throw;
    }
    writeLength += tag == CPT_Utf8
                       ? static_cast<const HY_ConstantUtf8 *>(e)->HY_ConstantUtf8::getWriteLength()
                       : uint32_t(HY_ConstantPoolEntry::EntryLength[tag]);
}

void HY_ConstantPool::write(ByteCodeOStream &bcs) const
{
    HY_CHECK_ASSERT(getSize() <= USHRT_MAX, "p.getSize() <= USHRT_MAX", HY_CP_SOURCE);
    // A pool as read, whose entries would write what they read, is copied whole.
    if (asRead && filebuf != nullptr && int64_t(writeLength) == int64_t(buflen)) {
        bcs.curr_writesNbytes(buflen, filebuf);
        return;
    }
    bcs.curr_writeu2bytes(uint16_t(getSize()));
    makeAll();
    // Slot 0 and the second slots of Long and Double hold the invalid entry,
    // which has no bytes of its own.
    hyla::eachSlot(entries, [&](void *p) {
        const HY_ConstantPoolEntry *e = static_cast<const HY_ConstantPoolEntry *>(p);
        if (e->getType() != CPT_Invalid)
            e->write(bcs);
    });
}
