// Attributes of classes, members and Code attributes: reading their headers,
// copying their data back out, and the typed SourceFile and ConstantValue.

#include "attribute.h"

#include <string.h>

#include "byteCodeIStream.h"
#include "byteCodeOStream.h"
#include "classInfo.h"
#include "modifiedUtf8.h"
#include "pooledClassDef.h"
#include "recovery.h"

// Reads class file attributes from a byte stream, writes them back and lets their name or two-byte
// index be changed. An attribute is a name index into the constant pool, a length and a pointer to
// its data; class, member and Code attributes add a link to their owner. An object is tied to its
// pool and owner by reinitialize before other calls use them, and readAttribute then fills it, or
// reinitialize itself builds an empty SourceFile or ConstantValue. Public accessors run their
// checks inside guarded, while the variants ending in 0 write without checking or marking the
// class modified.
#define HY_ATTR_SOURCE "ClassInfo\\attribute"

using hyla::guarded;

// The values stand in the class definitions; these lines give the constants storage, which they
// need before C++17 when one is bound to a reference or has its address taken.
const uint16_t HY_Attribute::HEADER_LENGTH;
const uint32_t HY_Attribute::LINE_NUMBER_TABLE;
const uint16_t HY_Attribute::NAME_INDEX_FIELD_OFFSET;
const char *const HY_SourceFile::ATTRIBUTE_NAME = "SourceFile";
const uint32_t HY_SourceFile::ATTRIBUTE_LENGTH;
const char *const HY_ConstantValue::ATTRIBUTE_NAME = "ConstantValue";
const uint32_t HY_ConstantValue::ATTRIBUTE_LENGTH;

namespace {

const char *const NON_UTF8_NAME = "Can't set the attribute name index to a non ConstantUtf8 entry";
const char *const NON_UTF8_SOURCE = "Can't set the source file index to a non ConstantUtf8 entry";

// Big-endian, as the class file stores it: bytes 01 2C give (1 << 8) | 44 = 300. The cast matters
// where char is signed, since a byte such as 0x80 would otherwise widen to a negative number and
// spoil the high bits.
uint16_t getU2(const char *p)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    return uint16_t((b[0] << 8) | b[1]);
}

// The inverse of getU2: 300 is stored as 01 2C. Writes in place, so p must have two bytes of room.
void putU2(char *p, uint16_t v)
{
    p[0] = char(v >> 8);
    p[1] = char(v);
}

} // namespace

// ---- reading and writing

void readAttribute(ByteCodeIStream &bcs, HY_Attribute &a)
{
    a.flags &= ~1u;
    // The fast path takes the six header bytes at once, two of name index and four of length, and
    // then the data. The fields are assigned only when both takes succeed; otherwise the slower
    // reads below start again from the header.
    if (const unsigned char *p = bcs.take(6)) {
        uint32_t length =
            (uint32_t(p[2]) << 24) | (uint32_t(p[3]) << 16) | (uint32_t(p[4]) << 8) | p[5];
        // take counts in int32_t, so a length above INT32_MAX must not reach it: the cast could
        // turn it negative.
        if (const unsigned char *d =
                length <= uint32_t(INT32_MAX) ? bcs.take(int32_t(length)) : nullptr) {
            a.nameIndex = ByteCodeIStream::be16(p);
            a.attributeLength = length;
            // No copy is made: data points at the bytes the stream handed out, so they must
            // outlive the attribute's use of them. The const is cast away because the index
            // setters write through this pointer.
            a.data = reinterpret_cast<char *>(const_cast<unsigned char *>(d));
            return;
        }
        // The data runs past the end: read field by field, to fail as always.
        bcs.setCurrPos(bcs.getCurrPos() - 6);
    }
    a.nameIndex = bcs.curr_u2bytes();
    a.attributeLength = bcs.curr_u4bytes();
    // The data must end inside the bytes the stream reads from.
    int64_t room = int64_t(bcs.getBufferLength()) - bcs.getCurrPos();
    // Compared in 64 bits: with 10 bytes left, a length of 0xFFFFFFFF is 4294967295 and fails,
    // whereas as an int32_t it would be -1 and pass. The check must come before the narrowing cast
    // below.
    HY_CHECK_ASSERT(int64_t(a.attributeLength) <= room, "currpos <= buflen", HY_BCIS_HEADER);
    a.data = bcs.curr_sNbytes(int32_t(a.attributeLength));
}

// Writes the fields in the order readAttribute expects them. The length is taken as it stands, so
// data must hold at least attributeLength bytes.
void writeAttribute(ByteCodeOStream &bcs, const HY_Attribute &a)
{
    bcs.curr_writeu2bytes(a.nameIndex);
    bcs.curr_writeu4bytes(a.attributeLength);
    bcs.curr_writesNbytes(int32_t(a.attributeLength), a.data);
}

// ---- the generic attribute

void HY_Attribute::initialize()
{
    initialize0();
}
void HY_Attribute::finalize() {}
HY_Attribute::~HY_Attribute() {}

void HY_Attribute::reinitialize(HY_ConstantPool *p)
{
    HY_CHECK_INTERNAL(p != nullptr, "p != NULL", HY_ATTR_HEADER);
    pool = p;
}

HY_ConstantPool *HY_Attribute::getConstantPool() const
{
    HY_CHECK_INTERNAL(pool != nullptr, "pool != NULL", HY_ATTR_HEADER);
    return pool;
}

// Reaches the class through the pool, so it works for a plain attribute that has no owner link. It
// can be const because the class changes, not the attribute.
HY_ClassInfo *HY_Attribute::markModified() const
{
    HY_ClassInfo *cls = getConstantPool()->getClass();
    cls->setModified();
    return cls;
}

const char *HY_Attribute::getName() const
{
    return guarded([&]() -> const char * {
        const HY_ConstantPoolEntry &e = getConstantPool()->existing(nameIndex);
        HY_CHECK_ASSERT(e.getType() == CPT_Utf8,
                        "(*getConstantPool())[name_index].getType() == CPT_Utf8", HY_ATTR_HEADER);
        return e.getUtf8();
    });
}

void HY_Attribute::setName0(const char *name)
{
    nameIndex = getConstantPool()->getConstantUtf8(name);
}

void HY_Attribute::setName(const char *name)
{
    guarded([&] {
        setName0(name);
        markModified();
        // The pool holds the name in the class file's form.
        hyla::ModifiedUtf8 stored(name);
        HY_CHECK_ASSERT(strcmp(stored.text(), getName()) == 0, "strcmp(name, getName()) == 0",
                        HY_ATTR_HEADER);
    });
}

// The entry is looked up and its type tested before anything changes, so a rejected index leaves
// both the old name and the class's modified state alone.
void HY_Attribute::setNameIndex(uint16_t n)
{
    guarded([&] {
        const HY_ConstantPoolEntry &e = getConstantPool()->existing(n);
        if (e.getType() != CPT_Utf8) {
            hyla::recoverableError(-1, NON_UTF8_NAME, HY_ATTR_SOURCE, __LINE__);
            return;
        }
        markModified();
        nameIndex = n;
    });
}

// Peeks at the name index at the current position without moving the stream, so the caller can
// choose the attribute's type and then read it from its first byte.
bool HY_Attribute::nextIsNamed(const ByteCodeIStream &bcs, const HY_ConstantPool *pool,
                               const char *name)
{
    // A leaf: its checks leave through the caller's recovery point directly.
    HY_CHECK_INTERNAL(pool != nullptr, "pool != NULL", HY_ATTR_HEADER);
    uint16_t n = bcs.u2bytes(bcs.getCurrPos());
    const char *stored = nullptr;
    uint16_t length = 0;
    if (!pool->utf8At(n, &stored, &length)) {
        // No Utf8 entry: the slot fails as an entry asked for would.
        const HY_ConstantPoolEntry &e = pool->existing(n);
        HY_CHECK_ASSERT(e.getType() == CPT_Utf8, "(*pool)[n].getType() == CPT_Utf8",
                        HY_ATTR_HEADER);
    }
    return HY_ConstantUtf8::sameText(stored, length, name, strlen(name));
}

// ---- class attributes

HY_POOLED_CLASS_DEF(HY_ClassAttribute, HY_ATTR_HEADER, false)
HY_ClassAttribute::~HY_ClassAttribute() {}

// The owner stays null until reinitialize, and getClass fails its check in between.
void HY_ClassAttribute::initialize()
{
    initialize0();
    clazz = nullptr;
}

HY_ClassInfo *HY_ClassAttribute::getClass() const
{
    return guarded([&]() -> HY_ClassInfo * {
        HY_CHECK_INTERNAL(clazz != nullptr, "clazz != NULL", HY_ATTR_HEADER);
        return clazz;
    });
}

void HY_ClassAttribute::reinitialize(HY_ConstantPool *p, HY_ClassInfo *cls)
{
    HY_CHECK_INTERNAL(cls != nullptr, "cls != NULL", HY_ATTR_HEADER);
    HY_Attribute::reinitialize(p);
    clazz = cls;
}

HY_POOLED_CLASS_DEF(HY_SourceFile, HY_ATTR_HEADER, false)
HY_SourceFile::~HY_SourceFile() {}

// With read set, only the links are made and readAttribute supplies the rest. Otherwise a new
// attribute is built; the links come first because setName needs the pool, and it also marks the
// class modified.
void HY_SourceFile::reinitialize(HY_ConstantPool *p, HY_ClassInfo *cls, bool read)
{
    HY_ClassAttribute::reinitialize(p, cls);
    if (read)
        return;
    setName(ATTRIBUTE_NAME);
    attributeLength = ATTRIBUTE_LENGTH;
    data = cls->bufferString(ATTRIBUTE_LENGTH);
    // Index 0 names no constant pool entry, so a new attribute has no source file until a setter
    // stores one.
    putU2(data, 0);
}

bool HY_SourceFile::nextIs(const ByteCodeIStream &bcs, const HY_ConstantPool *pool)
{
    return nextIsNamed(bcs, pool, ATTRIBUTE_NAME);
}

// Guards the two-byte access to data: an attribute read from a file carries whatever length the
// file gave.
void HY_SourceFile::checkLength() const
{
    HY_CHECK_ASSERT(getAttributeLength0() == ATTRIBUTE_LENGTH,
                    "getAttributeLength0() == ATTRIBUTE_LENGTH", HY_ATTR_HEADER);
}

uint16_t HY_SourceFile::getSourceFileIndex() const
{
    return guarded([&]() -> uint16_t {
        checkLength();
        return getU2(data);
    });
}

const char *HY_SourceFile::getSourceFileName() const
{
    return guarded([&]() -> const char * {
        checkLength();
        const HY_ConstantPoolEntry &e = getConstantPool()->existing(getU2(data));
        HY_CHECK_ASSERT(e.getType() == CPT_Utf8,
                        "(*getConstantPool())[getSourceFileIndex()].getType() == CPT_Utf8",
                        HY_ATTR_HEADER);
        return e.getUtf8();
    });
}

void HY_SourceFile::setSourceFileIndex0(uint16_t n)
{
    putU2(data, n);
}

void HY_SourceFile::setSourceFileName0(const char *name)
{
    putU2(data, getConstantPool()->getConstantUtf8(name));
}

// Unlike the variant ending in 0, accepts only a Utf8 entry. A rejected index is reported and the
// stored bytes stay as they were.
void HY_SourceFile::setSourceFileIndex(uint16_t n)
{
    guarded([&] {
        checkLength();
        const HY_ConstantPoolEntry &e = getConstantPool()->existing(n);
        if (e.getType() != CPT_Utf8) {
            hyla::recoverableError(-1, NON_UTF8_SOURCE, HY_ATTR_SOURCE, __LINE__);
            return;
        }
        setSourceFileIndex0(n);
        markModified();
    });
}

void HY_SourceFile::setSourceFileName(const char *name)
{
    guarded([&] {
        checkLength();
        setSourceFileName0(name);
        markModified();
        // The name is converted to the pool's form before comparing, since the text read back may
        // differ byte for byte from the argument.
        hyla::ModifiedUtf8 stored(name);
        HY_CHECK_ASSERT(strcmp(stored.text(), getSourceFileName()) == 0,
                        "strcmp(name, getName()) == 0", HY_ATTR_HEADER);
    });
}

// ---- member attributes

HY_POOLED_CLASS_DEF(HY_MemberAttribute, HY_ATTR_HEADER, false)
HY_MemberAttribute::~HY_MemberAttribute() {}

void HY_MemberAttribute::initialize()
{
    initialize0();
    member = nullptr;
}

HY_MemberInfo *HY_MemberAttribute::getMember() const
{
    return guarded([&]() -> HY_MemberInfo * {
        HY_CHECK_INTERNAL(member != nullptr, "member != NULL", HY_ATTR_HEADER);
        return member;
    });
}

HY_ClassInfo *HY_MemberAttribute::getClass() const
{
    return guarded([&] { return getMember()->getClass(); });
}

void HY_MemberAttribute::reinitialize(HY_ConstantPool *p, HY_MemberInfo *m)
{
    HY_CHECK_INTERNAL(m != nullptr, "m != NULL", HY_ATTR_HEADER);
    HY_Attribute::reinitialize(p);
    member = m;
}

HY_POOLED_CLASS_DEF(HY_ConstantValue, HY_ATTR_HEADER, false)
HY_ConstantValue::~HY_ConstantValue() {}

// Follows the same two paths as SourceFile, but sets the name index directly, so building the
// attribute does not itself mark the class modified. The two data bytes come from the class's
// buffer, reached through the field just linked.
void HY_ConstantValue::reinitialize(HY_ConstantPool *p, HY_FieldInfo *f, bool read)
{
    HY_MemberAttribute::reinitialize(p, f);
    if (read)
        return;
    nameIndex = getConstantPool()->getConstantUtf8(ATTRIBUTE_NAME);
    attributeLength = ATTRIBUTE_LENGTH;
    data = getClass()->bufferString(ATTRIBUTE_LENGTH);
    putU2(data, 0);
}

bool HY_ConstantValue::nextIs(const ByteCodeIStream &bcs, const HY_ConstantPool *pool)
{
    return nextIsNamed(bcs, pool, ATTRIBUTE_NAME);
}

uint16_t HY_ConstantValue::getConstantValueIndex() const
{
    return guarded([&]() -> uint16_t {
        HY_CHECK_ASSERT(getAttributeLength0() == ATTRIBUTE_LENGTH,
                        "getAttributeLength0() == ATTRIBUTE_LENGTH", HY_ATTR_HEADER);
        return getU2(getAttribute());
    });
}

void HY_ConstantValue::setConstantValueIndex0(uint16_t n)
{
    putU2(getAttribute(), n);
}

// Stores n without looking at the pool, so the caller must choose an entry that suits the field.
void HY_ConstantValue::setConstantValueIndex(uint16_t n)
{
    guarded([&] {
        HY_CHECK_ASSERT(getAttributeLength0() == ATTRIBUTE_LENGTH,
                        "getAttributeLength0() == ATTRIBUTE_LENGTH", HY_ATTR_HEADER);
        getClass()->setModified();
        setConstantValueIndex0(n);
    });
}

// ---- attributes of a Code attribute

HY_POOLED_CLASS_DEF(HY_CodeAttribute, HY_ATTR_HEADER, false)
HY_CodeAttribute::~HY_CodeAttribute() {}

void HY_CodeAttribute::initialize()
{
    initialize0();
    code = nullptr;
}

HY_Code *HY_CodeAttribute::getCode() const
{
    return guarded([&]() -> HY_Code * {
        HY_CHECK_INTERNAL(code != nullptr, "code != NULL", HY_ATTR_HEADER);
        return code;
    });
}

HY_MemberInfo *HY_CodeAttribute::getMember() const
{
    return guarded([&] { return getCode()->getMember(); });
}

// Climbs from Code to member to class, so an unset code link fails the check in getCode.
HY_ClassInfo *HY_CodeAttribute::getClass() const
{
    return guarded([&] { return getMember()->getClass(); });
}

void HY_CodeAttribute::reinitialize(HY_ConstantPool *p, HY_Code *c)
{
    HY_CHECK_INTERNAL(c != nullptr, "c != NULL", HY_ATTR_HEADER);
    HY_Attribute::reinitialize(p);
    code = c;
}
