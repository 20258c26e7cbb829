// Constant-pool entries: reading and writing the class-file layout, and
// following their indexes through the pool.

#include "constantPoolEntry.h"

#include <limits.h>
#include <string.h>

#include "byteCodeIStream.h"
#include "byteCodeOStream.h"
#include "classInfo.h"
#include "constantPool.h"
#include "modifiedUtf8.h"
#include "pooledClassDef.h"
#include "recovery.h"

// Turns constant-pool entries into class-file bytes and back, and answers questions about them by
// following their 16-bit indexes to other entries of the same pool. The base holds the entry's tag
// and a link to its pool, and the derived kinds add their fields. Reading fills the fields without
// resolving them, so an index may point to an entry that does not fit; the getters test the
// target's type when asked. Setters mark the pool as no longer as read, and those that go through
// markModified() mark the class too. Utf8 text has its own path, because it starts out as a
// pointer into the class bytes and is copied when a terminated string is needed.
#define HY_CPE_SOURCE "ClassInfo\\constantPoolEntry"

using hyla::guarded;

// Shared result of getEntry() for an entry that has no pool, so callers can ask the returned entry
// for its type without a null test.
HY_ConstantPoolEntry HY_ConstantPoolEntry::INVALID_ENTRY;

// The tag byte and the fields; Utf8 adds its text to the 3.
const uint16_t HY_ConstantPoolEntry::EntryLength[CPT_MAX] = {0, 3, 0, 5, 5, 9, 9, 3, 3, 5, 5,
                                                             5, 5, 0, 0, 4, 3, 5, 5, 3, 3};

// ---- the base

void HY_ConstantPoolEntry::initialize()
{
    // Derived kinds with more state, such as Utf8, call the same initialize0() and then reset
    // their own fields.
    initialize0();
}
void HY_ConstantPoolEntry::finalize() {}
HY_ConstantPoolEntry::~HY_ConstantPoolEntry() {}

// The base test covers only the link and the tag. Kinds that hold indexes replace it with a test
// of what those indexes lead to.
bool HY_ConstantPoolEntry::isValid() const
{
    return pool != nullptr && tag != CPT_Invalid;
}

// Kinds that have a text override this. The condition is the constant false, so a call that ends
// up here fails the check; the nullptr gives the lambda a result if control comes back from it.
const char *HY_ConstantPoolEntry::getUtf8() const
{
    return guarded([]() -> const char * {
        HY_CHECK_ASSERT(false, "false", HY_CPE_HEADER);
        return nullptr;
    });
}

const char *HY_ConstantPoolEntry::getClassName() const
{
    return guarded([]() -> const char * {
        HY_CHECK_INTERNAL(false, "false", HY_CPE_HEADER);
        return nullptr;
    });
}

const char *HY_ConstantPoolEntry::getName() const
{
    return guarded([]() -> const char * {
        HY_CHECK_INTERNAL(false, "false", HY_CPE_HEADER);
        return nullptr;
    });
}

HY_Signature HY_ConstantPoolEntry::getSignature() const
{
    return guarded([]() -> HY_Signature {
        HY_CHECK_INTERNAL(false, "false", HY_CPE_HEADER);
        // The result is an object, so there is no null to return; "V" is the descriptor of void.
        return HY_Signature("V");
    });
}

uint32_t HY_ConstantPoolEntry::getWriteLength() const
{
    // The bound keeps an out-of-range tag from indexing past the table. Tags that name no
    // constant, such as 2 or 13, have a length of 0 there. A MethodHandle gives 4: one byte each
    // for tag and kind, two for the index.
    return tag < CPT_MAX ? EntryLength[tag] : 0;
}

bool HY_ConstantPoolEntry::read(ByteCodeIStream &)
{
    return guarded([]() -> bool {
        HY_CHECK_INTERNAL(false, "false", HY_CPE_HEADER);
        return false;
    });
}

void HY_ConstantPoolEntry::write(ByteCodeOStream &) const
{
    guarded([] { HY_CHECK_INTERNAL(false, "false", HY_CPE_HEADER); });
}

HY_ConstantPool *HY_ConstantPoolEntry::getConstantPool() const
{
    return guarded([&]() -> HY_ConstantPool * {
        HY_CHECK_INTERNAL(pool != nullptr, "pool != NULL", HY_CPE_HEADER);
        return pool;
    });
}

HY_ClassInfo *HY_ConstantPoolEntry::getClass() const
{
    return guarded([&]() -> HY_ClassInfo * {
        HY_CHECK_INTERNAL(pool != nullptr, "pool != NULL", HY_CPE_HEADER);
        return pool->getClass();
    });
}

// Returns a reference in either case, so a lookup can be chained as getEntry(n).getType(). Index n
// is not checked here but goes on to the pool's own operator[].
const HY_ConstantPoolEntry &HY_ConstantPoolEntry::getEntry(uint16_t n) const
{
    if (pool == nullptr)
        return INVALID_ENTRY;
    return getEntry0(n);
}

const HY_ConstantPoolEntry &HY_ConstantPoolEntry::getEntry0(uint16_t n) const
{
    // pool points to a non-const object even inside a const method, so the cast is what selects
    // the const operator[].
    return static_cast<const HY_ConstantPool &>(*pool)[n];
}

// Copies just the base fields: index, tag and pool link. Self-assignment returns early and marks
// nothing.
HY_ConstantPoolEntry &HY_ConstantPoolEntry::operator=(const HY_ConstantPoolEntry &other)
{
    if (&other == this)
        return *this;
    // Called on both sides of the copy because pool is replaced in between: the first call marks
    // the pool the entry leaves, the second the pool it joins.
    changed();
    index = other.index;
    tag = other.tag;
    pool = other.pool;
    changed();
    return *this;
}

// Can be const because it writes to the pool and not to the entry. An entry without a pool has
// nothing to mark.
void HY_ConstantPoolEntry::changed() const
{
    if (pool != nullptr)
        pool->asRead = false;
}

// Marks both levels, the pool through changed() and the class through setModified(). Unlike
// changed(), it requires a pool. It has no guarded() of its own, so the setters call it inside
// theirs.
HY_ClassInfo *HY_ConstantPoolEntry::markModified() const
{
    HY_CHECK_INTERNAL(pool != nullptr, "pool != NULL", HY_CPE_HEADER);
    changed();
    HY_ClassInfo *cls = pool->getClass();
    cls->setModified();
    return cls;
}

uint8_t HY_ConstantPoolEntry::readTag(ByteCodeIStream &bcs) const
{
    return bcs.curr_u1byte();
}

// ---- Utf8

HY_POOLED_CLASS_DEF(HY_ConstantUtf8, HY_CPE_HEADER, false)

HY_ConstantUtf8::~HY_ConstantUtf8() {}

// The two pointers tell where the text is. With both null there is none; after read() only bytes
// is set; after terminatedText() both are set; after setUtf80() only text is set.
void HY_ConstantUtf8::initialize()
{
    initialize0();
    text = nullptr;
    bytes = nullptr;
    length = 0;
}

// Makes the terminated copy of a text that still lies in the class bytes, where the next entry
// follows directly with no NUL between. The copy is kept in text, while bytes stays set. Returns
// nullptr if bytes is null, even when text is set.
const char *HY_ConstantUtf8::terminatedText() const
{
    return guarded([&]() -> const char * {
        if (bytes == nullptr)
            return nullptr;
        HY_CHECK_INTERNAL(pool != nullptr, "pool != NULL", HY_CPE_HEADER);
        // The buffer comes from the class, and this entry does not free it. The sum is made in
        // unsigned, so the longest text, 65535 bytes, asks for 65536 and does not wrap to 0.
        char *copy = pool->getClass()->bufferString(unsigned(length) + 1);
        if (length != 0)
            memcpy(copy, bytes, length);
        copy[length] = '\0';
        text = copy;
        return copy;
    });
}

// Stores len bytes exactly as given, so the caller must have encoded them already. It does not
// adjust the pool's writeLength either; storeUtf8() does both around this call.
void HY_ConstantUtf8::setUtf80(uint16_t len, const char *s)
{
    HY_CHECK_INTERNAL(pool != nullptr, "pool != NULL", HY_CPE_HEADER);
    HY_ClassInfo *cls = pool->getClass();
    char *copy = cls->bufferString(unsigned(len) + 1);
    if (len != 0)
        memcpy(copy, s, len);
    copy[len] = '\0';
    text = copy;
    // The old bytes no longer match text and length, so the link to them is dropped.
    bytes = nullptr;
    length = len;
    changed();
}

void HY_ConstantUtf8::setUtf8(const char *s)
{
    // strlen() stops at the first NUL, so a text with a NUL inside has to come through the
    // overload that takes a length.
    guarded([&] { storeUtf8(strlen(s), s); });
}

void HY_ConstantUtf8::setUtf8(uint16_t len, const char *s)
{
    guarded([&] { storeUtf8(len, s); });
}

// The caller's text goes in as the class file stores texts (modified UTF-8),
// which may be longer than the text given.
void HY_ConstantUtf8::storeUtf8(size_t len, const char *s)
{
    hyla::ModifiedUtf8 stored(s, len);
    // The limit applies to the encoded length, and the check must come before the cast below:
    // 65536 would become 0 in a uint16_t.
    HY_CHECK_INTERNAL(stored.length() <= USHRT_MAX, "len <= USHRT_MAX", HY_CPE_SOURCE);
    // Saved now because setUtf80() overwrites length. The tag and length field stay 3 bytes, so
    // the pool's size changes by the text alone: going from 10 bytes to 4 lowers writeLength by 6.
    uint16_t old = length;
    setUtf80(uint16_t(stored.length()), stored.text());
    if (pool != nullptr)
        pool->writeLength = pool->writeLength + length - old;
}

// Leaves the pool's asRead flag alone, as the entry now mirrors the file. Afterwards bytes points
// into the stream's data, which must stay in place for as long as the entry refers to it.
bool HY_ConstantUtf8::read(ByteCodeIStream &bcs)
{
    if (const unsigned char *p = bcs.take(3)) {
        uint16_t len = ByteCodeIStream::be16(p + 1);
        HY_CHECK_ASSERT(p[0] == getType(), "tag == getType()", HY_CPE_HEADER);
        // The text stays in the class bytes until somebody asks for it.
        const unsigned char *s = bcs.take(len);
        if (s != nullptr) {
            bytes = reinterpret_cast<const char *>(s);
            text = nullptr;
            length = len;
            return true;
        }
        // The three header bytes were taken but the text was not. Stepping back over them lets the
        // code below start again at the tag; without this it would take text bytes for a tag and a
        // length.
        bcs.setCurrPos(bcs.getCurrPos() - 3);
    }
    uint8_t t = readTag(bcs);
    HY_CHECK_ASSERT(t == getType(), "tag == getType()", HY_CPE_HEADER);
    uint16_t len = bcs.curr_u2bytes();
    // The text stays in the class bytes until somebody asks for it.
    bytes = bcs.curr_sNbytes(len);
    text = nullptr;
    length = len;
    return true;
}

void HY_ConstantUtf8::write(ByteCodeOStream &bcs) const
{
    bcs.curr_writeu1byte(CPT_Utf8);
    bcs.curr_writeu2bytes(length);
    // length leaves out the terminating NUL, which is not part of the file format. A text of 5
    // bytes thus takes 8 in all: tag, two length bytes and the text.
    bcs.curr_writesNbytes(length, getBytes());
}

// ---- Class

HY_POOLED_CLASS_DEF(HY_ConstantClass, HY_CPE_HEADER, false)
HY_ConstantClass::~HY_ConstantClass() {}

// Looks at the target instead of the entry's own tag. Without a pool, getEntry() yields
// INVALID_ENTRY, so no null test is needed here.
bool HY_ConstantClass::isValid() const
{
    return getEntry(nameIndex).getType() == CPT_Utf8;
}

// The pointer belongs to the Utf8 entry that nameIndex leads to. A null result means that the
// index leads to some other kind of entry.
const char *HY_ConstantClass::getClassName() const
{
    return isValid() ? getEntry(nameIndex).getUtf8() : nullptr;
}

void HY_ConstantClass::setClassNameIndex(uint16_t n)
{
    guarded([&] {
        // Marking comes first so that the pool check runs before the field changes. The new index
        // itself is not tested; isValid() shows later whether it fits.
        markModified();
        nameIndex = n;
    });
}

bool HY_ConstantClass::read(ByteCodeIStream &bcs)
{
    // The tag and index are taken in one step if the stream can supply all three bytes; otherwise
    // the calls below read the same layout field by field. Indexes are big-endian: 07 00 0C gives
    // nameIndex 12.
    if (const unsigned char *p = bcs.take(3)) {
        HY_CHECK_ASSERT(getType() == p[0], "getType() == tag", HY_CPE_HEADER);
        nameIndex = ByteCodeIStream::be16(p + 1);
        return true;
    }
    uint8_t t = readTag(bcs);
    HY_CHECK_ASSERT(getType() == t, "getType() == tag", HY_CPE_HEADER);
    nameIndex = bcs.curr_u2bytes();
    return true;
}

void HY_ConstantClass::write(ByteCodeOStream &bcs) const
{
    HY_CHECK_ASSERT(getType() == CPT_Class, "getType() == CPT_Class", HY_CPE_HEADER);
    bcs.curr_writeu1byte(uint8_t(tag));
    bcs.curr_writeu2bytes(nameIndex);
}

// ---- String

HY_POOLED_CLASS_DEF(HY_ConstantString, HY_CPE_HEADER, false)
HY_ConstantString::~HY_ConstantString() {}

bool HY_ConstantString::isValid() const
{
    return getEntry(utf8Index).getType() == CPT_Utf8;
}

// One step through the pool: a String entry has no characters of its own and hands out the text of
// its Utf8 entry.
const char *HY_ConstantString::getUtf8() const
{
    return isValid() ? getEntry(utf8Index).getUtf8() : nullptr;
}

void HY_ConstantString::setUtf8Index(uint16_t n)
{
    guarded([&] {
        markModified();
        utf8Index = n;
    });
}

bool HY_ConstantString::read(ByteCodeIStream &bcs)
{
    if (const unsigned char *p = bcs.take(3)) {
        HY_CHECK_ASSERT(p[0] == getType(), "tag == getType()", HY_CPE_HEADER);
        utf8Index = ByteCodeIStream::be16(p + 1);
        return true;
    }
    uint8_t t = readTag(bcs);
    HY_CHECK_ASSERT(t == getType(), "tag == getType()", HY_CPE_HEADER);
    utf8Index = bcs.curr_u2bytes();
    return true;
}

void HY_ConstantString::write(ByteCodeOStream &bcs) const
{
    HY_CHECK_ASSERT(getType() == CPT_String, "getType() == CPT_String", HY_CPE_HEADER);
    bcs.curr_writeu1byte(uint8_t(tag));
    bcs.curr_writeu2bytes(utf8Index);
}

// ---- Integer and Float

HY_ConstantNumber::~HY_ConstantNumber() {}

bool HY_ConstantNumber::read(ByteCodeIStream &bcs)
{
    uint8_t t = readTag(bcs);
    HY_CHECK_ASSERT(t == getType(), "tag == getType()", HY_CPE_HEADER);
    // Integer and Float share this 32-bit field, and it is read the same way for both, with no
    // conversion by tag.
    value = bcs.curr_u4bytes();
    return true;
}

void HY_ConstantNumber::write(ByteCodeOStream &bcs) const
{
    HY_CHECK_ASSERT(getType() == CPT_Float || getType() == CPT_Integer,
                    "getType() == CPT_Float || getType() == CPT_Integer", HY_CPE_HEADER);
    bcs.curr_writeu1byte(uint8_t(tag));
    bcs.curr_writeu4bytes(value);
}

HY_POOLED_CLASS_DEF(HY_ConstantInteger, HY_CPE_HEADER, false)
HY_ConstantInteger::~HY_ConstantInteger() {}

void HY_ConstantInteger::setValue(long v)
{
    guarded([&] {
        markModified();
        setValue0(v);
    });
}

HY_POOLED_CLASS_DEF(HY_ConstantFloat, HY_CPE_HEADER, false)
HY_ConstantFloat::~HY_ConstantFloat() {}

// ---- Long and Double

HY_ConstantDNumber::~HY_ConstantDNumber() {}

bool HY_ConstantDNumber::read(ByteCodeIStream &bcs)
{
    uint8_t t = readTag(bcs);
    HY_CHECK_ASSERT(getType() == t, "getType() == tag", HY_CPE_HEADER);
    // The high half comes first in the file, and write() must keep that order. The eight bytes 00
    // 00 00 01 00 00 00 02 give high 1 and low 2.
    high = bcs.curr_u4bytes();
    low = bcs.curr_u4bytes();
    return true;
}

void HY_ConstantDNumber::write(ByteCodeOStream &bcs) const
{
    HY_CHECK_ASSERT(getType() == CPT_Double || getType() == CPT_Long,
                    "getType() == CPT_Double || getType() == CPT_Long", HY_CPE_HEADER);
    bcs.curr_writeu1byte(uint8_t(tag));
    bcs.curr_writeu4bytes(high);
    bcs.curr_writeu4bytes(low);
}

HY_POOLED_CLASS_DEF(HY_ConstantLong, HY_CPE_HEADER, false)
HY_ConstantLong::~HY_ConstantLong() {}

void HY_ConstantLong::setValue(int64_t v)
{
    guarded([&] {
        markModified();
        setValue0(v);
    });
}

HY_POOLED_CLASS_DEF(HY_ConstantDouble, HY_CPE_HEADER, false)
HY_ConstantDouble::~HY_ConstantDouble() {}

// ---- NameAndType

HY_POOLED_CLASS_DEF(HY_ConstantNameAndType, HY_CPE_HEADER, false)
HY_ConstantNameAndType::~HY_ConstantNameAndType() {}

// Needs both indexes to lead to Utf8 entries. The getters are less strict and test only the index
// they use, so getName() can still work when typeIndex is wrong.
bool HY_ConstantNameAndType::isValid() const
{
    return getEntry(nameIndex).getType() == CPT_Utf8 && getEntry(typeIndex).getType() == CPT_Utf8;
}

const char *HY_ConstantNameAndType::getName() const
{
    const HY_ConstantPoolEntry &e = getEntry(nameIndex);
    return e.getType() == CPT_Utf8 ? e.getUtf8() : nullptr;
}

HY_Signature HY_ConstantNameAndType::getSignature() const
{
    return guarded([&]() -> HY_Signature {
        const HY_ConstantPoolEntry &e = getEntry(typeIndex);
        // A wrong target still yields a signature object, built from nullptr, and so differs from
        // the "V" of the base method.
        return HY_Signature(e.getType() == CPT_Utf8 ? e.getUtf8() : nullptr);
    });
}

void HY_ConstantNameAndType::setNameIndex(uint16_t n)
{
    guarded([&] {
        markModified();
        nameIndex = n;
    });
}

void HY_ConstantNameAndType::setTypeIndex(uint16_t n)
{
    guarded([&] {
        markModified();
        typeIndex = n;
    });
}

bool HY_ConstantNameAndType::read(ByteCodeIStream &bcs)
{
    if (const unsigned char *p = bcs.take(5)) {
        HY_CHECK_ASSERT(p[0] == CPT_NameAndType, "tag == CPT_NameAndType", HY_CPE_HEADER);
        nameIndex = ByteCodeIStream::be16(p + 1);
        typeIndex = ByteCodeIStream::be16(p + 3);
        return true;
    }
    uint8_t t = readTag(bcs);
    HY_CHECK_ASSERT(t == CPT_NameAndType, "tag == CPT_NameAndType", HY_CPE_HEADER);
    nameIndex = bcs.curr_u2bytes();
    typeIndex = bcs.curr_u2bytes();
    return true;
}

void HY_ConstantNameAndType::write(ByteCodeOStream &bcs) const
{
    HY_CHECK_ASSERT(getType() == CPT_NameAndType, "getType() == CPT_NameAndType", HY_CPE_HEADER);
    bcs.curr_writeu1byte(uint8_t(tag));
    bcs.curr_writeu2bytes(nameIndex);
    bcs.curr_writeu2bytes(typeIndex);
}

// ---- references

HY_ConstantRef::~HY_ConstantRef() {}

// Checks one level only. A reference can pass although its Class entry has a bad nameIndex, and
// getClassName() then still returns nullptr.
bool HY_ConstantRef::isValid() const
{
    return getEntry(classIndex).getType() == CPT_Class &&
           getEntry(nameAndTypeIndex).getType() == CPT_NameAndType;
}

// Takes two steps through the pool: classIndex leads to a Class entry, whose own getClassName()
// follows nameIndex to the Utf8 text. The type test here matters because the base getClassName()
// fails its check when called on an entry that names no class.
const char *HY_ConstantRef::getClassName() const
{
    const HY_ConstantPoolEntry &e = getEntry(classIndex);
    return e.getType() == CPT_Class ? e.getClassName() : nullptr;
}

const char *HY_ConstantRef::getName() const
{
    // The name and the signature both come through the NameAndType entry, so changing that entry
    // changes them for every reference that shares it.
    const HY_ConstantPoolEntry &e = getEntry(nameAndTypeIndex);
    return e.getType() == CPT_NameAndType ? e.getName() : nullptr;
}

HY_Signature HY_ConstantRef::getSignature() const
{
    return guarded([&]() -> HY_Signature {
        const HY_ConstantPoolEntry &e = getEntry(nameAndTypeIndex);
        if (e.getType() == CPT_NameAndType)
            return e.getSignature();
        return HY_Signature(nullptr);
    });
}

void HY_ConstantRef::setClassIndex(uint16_t n)
{
    guarded([&] {
        markModified();
        classIndex = n;
    });
}

void HY_ConstantRef::setNameAndTypeIndex(uint16_t n)
{
    guarded([&] {
        markModified();
        nameAndTypeIndex = n;
    });
}

bool HY_ConstantRef::read(ByteCodeIStream &bcs)
{
    // Field, method and interface-method references share this layout and differ only in the tag,
    // which is why the check uses getType() and not a fixed constant. The indexes start at bytes 1
    // and 3, after the tag.
    if (const unsigned char *p = bcs.take(5)) {
        HY_CHECK_ASSERT(p[0] == getType(), "tag == getType()", HY_CPE_HEADER);
        classIndex = ByteCodeIStream::be16(p + 1);
        nameAndTypeIndex = ByteCodeIStream::be16(p + 3);
        return true;
    }
    uint8_t t = readTag(bcs);
    HY_CHECK_ASSERT(t == getType(), "tag == getType()", HY_CPE_HEADER);
    classIndex = bcs.curr_u2bytes();
    nameAndTypeIndex = bcs.curr_u2bytes();
    return true;
}

void HY_ConstantRef::write(ByteCodeOStream &bcs) const
{
    HY_CHECK_ASSERT(getType() == CPT_Fieldref || getType() == CPT_Methodref ||
                        getType() == CPT_InterfaceMethodref,
                    "getType() == CPT_Fieldref || getType() == CPT_Methodref || "
                    "getType() == CPT_InterfaceMethodref",
                    HY_CPE_HEADER);
    bcs.curr_writeu1byte(uint8_t(tag));
    bcs.curr_writeu2bytes(classIndex);
    bcs.curr_writeu2bytes(nameAndTypeIndex);
}

HY_POOLED_CLASS_DEF(HY_ConstantFieldref, HY_CPE_HEADER, false)
HY_ConstantFieldref::~HY_ConstantFieldref() {}
HY_POOLED_CLASS_DEF(HY_ConstantMethodref, HY_CPE_HEADER, false)
HY_ConstantMethodref::~HY_ConstantMethodref() {}
HY_POOLED_CLASS_DEF(HY_ConstantInterfaceMethodref, HY_CPE_HEADER, false)
HY_ConstantInterfaceMethodref::~HY_ConstantInterfaceMethodref() {}

// ---- the entries of the later class-file versions

HY_POOLED_CLASS_DEF(HY_ConstantMethodHandle, HY_CPE_HEADER, false)
HY_ConstantMethodHandle::~HY_ConstantMethodHandle() {}

bool HY_ConstantMethodHandle::read(ByteCodeIStream &bcs)
{
    uint8_t t = readTag(bcs);
    HY_CHECK_ASSERT(t == getType(), "tag == getType()", HY_CPE_HEADER);
    // The kind is a single byte, unlike the two-byte index after it, so the entry is 4 bytes long.
    referenceKind = bcs.curr_u1byte();
    referenceIndex = bcs.curr_u2bytes();
    return true;
}

void HY_ConstantMethodHandle::write(ByteCodeOStream &bcs) const
{
    HY_CHECK_ASSERT(getType() == CPT_MethodHandle, "getType() == CPT_MethodHandle", HY_CPE_HEADER);
    bcs.curr_writeu1byte(uint8_t(tag));
    bcs.curr_writeu1byte(referenceKind);
    bcs.curr_writeu2bytes(referenceIndex);
}

HY_ConstantIndexed::~HY_ConstantIndexed() {}

bool HY_ConstantIndexed::read(ByteCodeIStream &bcs)
{
    uint8_t t = readTag(bcs);
    HY_CHECK_ASSERT(t == getType(), "tag == getType()", HY_CPE_HEADER);
    // The same field serves MethodType, Module and Package. Only the tag tells what kind of entry
    // the index should lead to.
    target = bcs.curr_u2bytes();
    return true;
}

void HY_ConstantIndexed::write(ByteCodeOStream &bcs) const
{
    HY_CHECK_ASSERT(getType() == CPT_MethodType || getType() == CPT_Module ||
                        getType() == CPT_Package,
                    "getType() == CPT_MethodType || getType() == CPT_Module || "
                    "getType() == CPT_Package",
                    HY_CPE_HEADER);
    bcs.curr_writeu1byte(uint8_t(tag));
    bcs.curr_writeu2bytes(target);
}

HY_POOLED_CLASS_DEF(HY_ConstantMethodType, HY_CPE_HEADER, false)
HY_ConstantMethodType::~HY_ConstantMethodType() {}
HY_POOLED_CLASS_DEF(HY_ConstantModule, HY_CPE_HEADER, false)
HY_ConstantModule::~HY_ConstantModule() {}
HY_POOLED_CLASS_DEF(HY_ConstantPackage, HY_CPE_HEADER, false)
HY_ConstantPackage::~HY_ConstantPackage() {}

HY_ConstantDynamicRef::~HY_ConstantDynamicRef() {}

bool HY_ConstantDynamicRef::read(ByteCodeIStream &bcs)
{
    uint8_t t = readTag(bcs);
    HY_CHECK_ASSERT(t == getType(), "tag == getType()", HY_CPE_HEADER);
    // In the class-file format this index counts into the BootstrapMethods attribute and not into
    // the constant pool, so it must not be passed to getEntry(). The nameAndTypeIndex after it is
    // a pool index.
    bootstrapIndex = bcs.curr_u2bytes();
    nameAndTypeIndex = bcs.curr_u2bytes();
    return true;
}

void HY_ConstantDynamicRef::write(ByteCodeOStream &bcs) const
{
    HY_CHECK_ASSERT(getType() == CPT_Dynamic || getType() == CPT_InvokeDynamic,
                    "getType() == CPT_Dynamic || getType() == CPT_InvokeDynamic", HY_CPE_HEADER);
    bcs.curr_writeu1byte(uint8_t(tag));
    bcs.curr_writeu2bytes(bootstrapIndex);
    bcs.curr_writeu2bytes(nameAndTypeIndex);
}

HY_POOLED_CLASS_DEF(HY_ConstantDynamic, HY_CPE_HEADER, false)
HY_ConstantDynamic::~HY_ConstantDynamic() {}
HY_POOLED_CLASS_DEF(HY_ConstantInvokeDynamic, HY_CPE_HEADER, false)
HY_ConstantInvokeDynamic::~HY_ConstantInvokeDynamic() {}
