#ifndef HY_CONSTANTPOOLENTRY_H
#define HY_CONSTANTPOOLENTRY_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "errorMsg.h"
#include "finalizable.h"
#include "hyExport.h"
#include "javaSignature.h"
#include "pooledClass.h"

class ByteCodeIStream;
class ByteCodeOStream;
class HY_ClassInfo;
class HY_ConstantPool;

#define HY_CPE_HEADER "classInfo\\include\\constantPoolEntry"

/* The class-file tags of constant-pool entries. Tag 0 marks the invalid entry
 * that fills slot 0 and the second slot of every Long and Double; 2, 13 and 14
 * are no tags. */
enum HY_ConstantPoolType {
    CPT_Invalid = 0,
    CPT_Utf8 = 1,
    CPT_Integer = 3,
    CPT_Float = 4,
    CPT_Long = 5,
    CPT_Double = 6,
    CPT_Class = 7,
    CPT_String = 8,
    CPT_Fieldref = 9,
    CPT_Methodref = 10,
    CPT_InterfaceMethodref = 11,
    CPT_NameAndType = 12,
    CPT_MethodHandle = 15,
    CPT_MethodType = 16,
    CPT_Dynamic = 17,
    CPT_InvokeDynamic = 18,
    CPT_Module = 19,
    CPT_Package = 20,
    CPT_MAX = 21
};

/* One constant-pool entry: its index, its tag and the pool it is bound to.
 * References follow their indexes through the pool; an index out of range or
 * an empty slot yields the invalid entry, never a failure. */
class HY_CLASS HY_ConstantPoolEntry : public Finalizable {
public:
    explicit HY_ConstantPoolEntry(HY_ConstantPoolType t = CPT_Invalid)
        : index(0), tag(t), pool(nullptr)
    {}
    HY_ConstantPoolEntry(const HY_ConstantPoolEntry &) = default;
    /* Copies shallowly, as the default would; the pools of both the old and the
   * new binding learn that an entry changed. */
    HY_ConstantPoolEntry &operator=(const HY_ConstantPoolEntry &other);

    virtual void initialize();
    virtual void finalize();
    virtual ~HY_ConstantPoolEntry();
    /* Bound and of a real tag; the reference kinds also check their targets. */
    virtual bool isValid() const;
    virtual const char *getUtf8() const;
    virtual const char *getClassName() const;
    virtual const char *getName() const;
    virtual HY_Signature getSignature() const;
    virtual uint32_t getWriteLength() const;

    HY_ConstantPoolType getType() const { return tag; }
    uint16_t getIndex() const { return index; }
    void setIndex(uint16_t i) { index = i; }
    HY_ConstantPool *getConstantPool() const;
    HY_ClassInfo *getClass() const;
    /* Entry n of the pool; the invalid entry when this entry is unbound. */
    const HY_ConstantPoolEntry &getEntry(uint16_t n) const;
    const HY_ConstantPoolEntry &getEntry0(uint16_t n) const;

    static HY_ConstantPoolEntry INVALID_ENTRY;
    /* Write lengths by tag: the tag byte and the fields (for Utf8 without the text). */
    static const uint16_t EntryLength[CPT_MAX];

protected:
    friend class HY_ConstantPool;
    virtual bool read(ByteCodeIStream &bcs);
    virtual void write(ByteCodeOStream &bcs) const;
    void reinitialize(HY_ConstantPool *p)
    {
        HY_CHECK_INTERNAL(p != nullptr, "p != NULL", HY_CPE_HEADER);
        pool = p;
    }
    void initialize0()
    {
        pool = nullptr;
        index = 0;
    }
    /* The pool's class for the setters that mark it modified. */
    HY_ClassInfo *markModified() const;
    /* Tells the pool (when bound) that this entry no longer holds what was read,
   * so the pool is written entry by entry. Every setter calls it. */
    void changed() const;
    uint8_t readTag(ByteCodeIStream &bcs) const;

    uint16_t index;
    HY_ConstantPoolType tag;
    HY_ConstantPool *pool;
};

class HY_CLASS HY_ConstantUtf8 : public HY_ConstantPoolEntry {
    HY_POOLED_CLASS(100, 50)
public:
    HY_ConstantUtf8() : HY_ConstantPoolEntry(CPT_Utf8), length(0), text(nullptr), bytes(nullptr) {}
    virtual void initialize();
    virtual ~HY_ConstantUtf8();
    /* The text with a terminating zero. A text read from a class is copied into
   * the class's memory the first time it is asked for: until then it is only
   * where the class bytes hold it, and written back from there. */
    virtual const char *getUtf8() const { return text != nullptr ? text : terminatedText(); }
    virtual uint32_t getWriteLength() const { return 3u + length; }
    uint16_t getLength() const { return length; }
    /* The stored bytes, getLength() of them, not necessarily terminated. */
    const char *getBytes() const { return text != nullptr ? text : bytes; }
    /* Whether getUtf8() equals name (n bytes, no zero among them), without
   * making the terminated copy: as a C text comparison would see it, the text
   * ends at a zero byte. */
    bool hasText(const char *name, size_t n) const { return sameText(getBytes(), length, name, n); }
    /* The same comparison for stored bytes anywhere (length of them). */
    static bool sameText(const char *stored, size_t length, const char *name, size_t n)
    {
        return (length == n || (length > n && stored[n] == '\0')) &&
               (n == 0 || memcmp(stored, name, n) == 0);
    }
    /* The text is stored as the class file holds texts (modified UTF-8: a
   * character above U+FFFF as a surrogate pair, a NUL byte as C0 80); text that
   * is not UTF-8 is refused (assertion "text is UTF-8"). A stored form longer
   * than 65535 bytes does not fit the length field: internal error
   * "len <= USHRT_MAX". A refused text leaves the entry as it was. */
    void setUtf8(const char *s);
    void setUtf8(uint16_t len, const char *s);

protected:
    friend class HY_ConstantPool;
    virtual bool read(ByteCodeIStream &bcs);
    virtual void write(ByteCodeOStream &bcs) const;
    void setUtf80(uint16_t len, const char *s);
    void storeUtf8(size_t len, const char *s);
    const char *terminatedText() const;

    uint16_t length;
    /* The terminated copy in the class's memory, made on first use. */
    mutable const char *text;
    /* The text as the class bytes hold it (not terminated), for a read entry. */
    const char *bytes;
};

class HY_CLASS HY_ConstantClass : public HY_ConstantPoolEntry {
    HY_POOLED_CLASS(30, 10)
public:
    HY_ConstantClass() : HY_ConstantPoolEntry(CPT_Class), nameIndex(0) {}
    virtual ~HY_ConstantClass();
    virtual bool isValid() const;
    virtual const char *getClassName() const;
    uint16_t getClassNameIndex() const { return nameIndex; }
    void setClassNameIndex(uint16_t n);
    void setClassNameIndex0(uint16_t n)
    {
        nameIndex = n;
        changed();
    }

protected:
    virtual bool read(ByteCodeIStream &bcs);
    virtual void write(ByteCodeOStream &bcs) const;
    uint16_t nameIndex;
};

class HY_CLASS HY_ConstantString : public HY_ConstantPoolEntry {
    HY_POOLED_CLASS(50, 25)
public:
    HY_ConstantString() : HY_ConstantPoolEntry(CPT_String), utf8Index(0) {}
    virtual ~HY_ConstantString();
    virtual bool isValid() const;
    virtual const char *getUtf8() const;
    uint16_t getUtf8Index() const { return utf8Index; }
    void setUtf8Index(uint16_t n);
    void setUtf8Index0(uint16_t n)
    {
        utf8Index = n;
        changed();
    }

protected:
    virtual bool read(ByteCodeIStream &bcs);
    virtual void write(ByteCodeOStream &bcs) const;
    uint16_t utf8Index;
};

/* The four-byte numbers: Integer and Float. */
class HY_CLASS HY_ConstantNumber : public HY_ConstantPoolEntry {
public:
    explicit HY_ConstantNumber(HY_ConstantPoolType t) : HY_ConstantPoolEntry(t), value(0) {}
    virtual ~HY_ConstantNumber();
    uint32_t getValueU4() const { return value; }

protected:
    virtual bool read(ByteCodeIStream &bcs);
    virtual void write(ByteCodeOStream &bcs) const;
    uint32_t value;
};

class HY_CLASS HY_ConstantInteger : public HY_ConstantNumber {
    HY_POOLED_CLASS(30, 10)
public:
    HY_ConstantInteger() : HY_ConstantNumber(CPT_Integer) {}
    virtual ~HY_ConstantInteger();
    long getValue() const { return long(int32_t(value)); }
    void setValue(long v);
    void setValue0(long v)
    {
        value = uint32_t(v);
        changed();
    }
};

class HY_CLASS HY_ConstantFloat : public HY_ConstantNumber {
    HY_POOLED_CLASS(20, 10)
public:
    HY_ConstantFloat() : HY_ConstantNumber(CPT_Float) {}
    virtual ~HY_ConstantFloat();
};

/* The eight-byte numbers: Long and Double, two slots each. */
class HY_CLASS HY_ConstantDNumber : public HY_ConstantPoolEntry {
public:
    explicit HY_ConstantDNumber(HY_ConstantPoolType t) : HY_ConstantPoolEntry(t), high(0), low(0) {}
    virtual ~HY_ConstantDNumber();
    uint32_t getHighU4() const { return high; }
    uint32_t getLowU4() const { return low; }

protected:
    virtual bool read(ByteCodeIStream &bcs);
    virtual void write(ByteCodeOStream &bcs) const;
    uint32_t high;
    uint32_t low;
};

class HY_CLASS HY_ConstantLong : public HY_ConstantDNumber {
    HY_POOLED_CLASS(20, 10)
public:
    HY_ConstantLong() : HY_ConstantDNumber(CPT_Long) {}
    virtual ~HY_ConstantLong();
    int64_t getValue() const { return int64_t((uint64_t(high) << 32) | low); }
    void setValue(int64_t v);
    void setValue0(int64_t v)
    {
        high = uint32_t(uint64_t(v) >> 32);
        low = uint32_t(v);
        changed();
    }
};

class HY_CLASS HY_ConstantDouble : public HY_ConstantDNumber {
    HY_POOLED_CLASS(20, 10)
public:
    HY_ConstantDouble() : HY_ConstantDNumber(CPT_Double) {}
    virtual ~HY_ConstantDouble();
};

class HY_CLASS HY_ConstantNameAndType : public HY_ConstantPoolEntry {
    HY_POOLED_CLASS(100, 50)
public:
    HY_ConstantNameAndType() : HY_ConstantPoolEntry(CPT_NameAndType), nameIndex(0), typeIndex(0) {}
    virtual ~HY_ConstantNameAndType();
    virtual bool isValid() const;
    virtual const char *getName() const;
    virtual HY_Signature getSignature() const;
    uint16_t getNameIndex() const { return nameIndex; }
    uint16_t getTypeIndex() const { return typeIndex; }
    void setNameIndex(uint16_t n);
    void setTypeIndex(uint16_t n);
    void setNameIndex0(uint16_t n)
    {
        nameIndex = n;
        changed();
    }
    void setTypeIndex0(uint16_t n)
    {
        typeIndex = n;
        changed();
    }

protected:
    virtual bool read(ByteCodeIStream &bcs);
    virtual void write(ByteCodeOStream &bcs) const;
    uint16_t nameIndex;
    uint16_t typeIndex;
};

/* Field, method and interface-method references. */
class HY_CLASS HY_ConstantRef : public HY_ConstantPoolEntry {
public:
    explicit HY_ConstantRef(HY_ConstantPoolType t)
        : HY_ConstantPoolEntry(t), classIndex(0), nameAndTypeIndex(0)
    {}
    virtual ~HY_ConstantRef();
    virtual bool isValid() const;
    virtual const char *getClassName() const;
    virtual const char *getName() const;
    virtual HY_Signature getSignature() const;
    uint16_t getClassIndex() const { return classIndex; }
    uint16_t getNameAndTypeIndex() const { return nameAndTypeIndex; }
    void setClassIndex(uint16_t n);
    void setNameAndTypeIndex(uint16_t n);
    void setClassIndex0(uint16_t n)
    {
        classIndex = n;
        changed();
    }
    void setNameAndTypeIndex0(uint16_t n)
    {
        nameAndTypeIndex = n;
        changed();
    }

protected:
    virtual bool read(ByteCodeIStream &bcs);
    virtual void write(ByteCodeOStream &bcs) const;
    uint16_t classIndex;
    uint16_t nameAndTypeIndex;
};

class HY_CLASS HY_ConstantFieldref : public HY_ConstantRef {
    HY_POOLED_CLASS(30, 10)
public:
    HY_ConstantFieldref() : HY_ConstantRef(CPT_Fieldref) {}
    virtual ~HY_ConstantFieldref();
};

class HY_CLASS HY_ConstantMethodref : public HY_ConstantRef {
    HY_POOLED_CLASS(100, 50)
public:
    HY_ConstantMethodref() : HY_ConstantRef(CPT_Methodref) {}
    virtual ~HY_ConstantMethodref();
};

class HY_CLASS HY_ConstantInterfaceMethodref : public HY_ConstantRef {
    HY_POOLED_CLASS(20, 10)
public:
    HY_ConstantInterfaceMethodref() : HY_ConstantRef(CPT_InterfaceMethodref) {}
    virtual ~HY_ConstantInterfaceMethodref();
};

/* The entries of the later class-file versions, kept as read and written back:
 * MethodHandle (a kind byte and a reference index), MethodType, Module and
 * Package (one u2 index), Dynamic and InvokeDynamic (a bootstrap-method index
 * and a name-and-type index). */
class HY_CLASS HY_ConstantMethodHandle : public HY_ConstantPoolEntry {
    HY_POOLED_CLASS(30, 10)
public:
    HY_ConstantMethodHandle()
        : HY_ConstantPoolEntry(CPT_MethodHandle), referenceKind(0), referenceIndex(0)
    {}
    virtual ~HY_ConstantMethodHandle();
    uint8_t getReferenceKind() const { return referenceKind; }
    uint16_t getReferenceIndex() const { return referenceIndex; }

protected:
    virtual bool read(ByteCodeIStream &bcs);
    virtual void write(ByteCodeOStream &bcs) const;
    uint8_t referenceKind;
    uint16_t referenceIndex;
};

/* One u2 index: MethodType (a descriptor), Module and Package (a name). */
class HY_CLASS HY_ConstantIndexed : public HY_ConstantPoolEntry {
public:
    explicit HY_ConstantIndexed(HY_ConstantPoolType t) : HY_ConstantPoolEntry(t), target(0) {}
    virtual ~HY_ConstantIndexed();
    uint16_t getTargetIndex() const { return target; }

protected:
    virtual bool read(ByteCodeIStream &bcs);
    virtual void write(ByteCodeOStream &bcs) const;
    uint16_t target;
};

class HY_CLASS HY_ConstantMethodType : public HY_ConstantIndexed {
    HY_POOLED_CLASS(30, 10)
public:
    HY_ConstantMethodType() : HY_ConstantIndexed(CPT_MethodType) {}
    virtual ~HY_ConstantMethodType();
};

class HY_CLASS HY_ConstantModule : public HY_ConstantIndexed {
    HY_POOLED_CLASS(10, 10)
public:
    HY_ConstantModule() : HY_ConstantIndexed(CPT_Module) {}
    virtual ~HY_ConstantModule();
};

class HY_CLASS HY_ConstantPackage : public HY_ConstantIndexed {
    HY_POOLED_CLASS(10, 10)
public:
    HY_ConstantPackage() : HY_ConstantIndexed(CPT_Package) {}
    virtual ~HY_ConstantPackage();
};

/* Dynamic and InvokeDynamic: a bootstrap-method index and a name-and-type. */
class HY_CLASS HY_ConstantDynamicRef : public HY_ConstantPoolEntry {
public:
    explicit HY_ConstantDynamicRef(HY_ConstantPoolType t)
        : HY_ConstantPoolEntry(t), bootstrapIndex(0), nameAndTypeIndex(0)
    {}
    virtual ~HY_ConstantDynamicRef();
    uint16_t getBootstrapIndex() const { return bootstrapIndex; }
    uint16_t getNameAndTypeIndex() const { return nameAndTypeIndex; }

protected:
    virtual bool read(ByteCodeIStream &bcs);
    virtual void write(ByteCodeOStream &bcs) const;
    uint16_t bootstrapIndex;
    uint16_t nameAndTypeIndex;
};

class HY_CLASS HY_ConstantDynamic : public HY_ConstantDynamicRef {
    HY_POOLED_CLASS(20, 10)
public:
    HY_ConstantDynamic() : HY_ConstantDynamicRef(CPT_Dynamic) {}
    virtual ~HY_ConstantDynamic();
};

class HY_CLASS HY_ConstantInvokeDynamic : public HY_ConstantDynamicRef {
    HY_POOLED_CLASS(50, 25)
public:
    HY_ConstantInvokeDynamic() : HY_ConstantDynamicRef(CPT_InvokeDynamic) {}
    virtual ~HY_ConstantInvokeDynamic();
};

#endif
