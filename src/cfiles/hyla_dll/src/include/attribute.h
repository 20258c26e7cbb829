#ifndef HY_ATTRIBUTE_H
#define HY_ATTRIBUTE_H

#include <stdint.h>

#include "finalizable.h"
#include "hyExport.h"
#include "pooledClass.h"

class ByteCodeIStream;
class ByteCodeOStream;
class HY_ClassInfo;
class HY_Code;
class HY_ConstantPool;
class HY_FieldInfo;
class HY_MemberInfo;

#define HY_ATTR_HEADER "classInfo\\include\\attribute"

/* An attribute of a class, member or Code attribute: its name index, its length
 * and its data, which for an attribute that was read stays where the class bytes
 * hold it and is written back by copying. */
class HY_CLASS HY_Attribute : public Finalizable {
public:
    static const uint16_t HEADER_LENGTH = 6;
    static const uint16_t NAME_INDEX_FIELD_OFFSET = 0;

    HY_Attribute() : flags(1), nameIndex(0), attributeLength(0), data(nullptr), pool(nullptr) {}
    HY_Attribute(const HY_Attribute &) = default;
    HY_Attribute &operator=(const HY_Attribute &) = default;

    virtual void initialize();
    virtual void finalize();
    virtual ~HY_Attribute();
    virtual uint32_t getAttributeLength() const { return attributeLength; }
    virtual char *getAttribute() { return data; }
    virtual const char *getAttribute() const { return data; }
    virtual uint32_t getWriteLength() const { return HEADER_LENGTH + getAttributeLength(); }

    bool isUserCreated() const { return (flags & 1) != 0; }
    uint16_t getNameIndex() const { return nameIndex; }
    const char *getName() const;
    void setName(const char *name);
    /* A non-Utf8 entry is a recoverable error: recorded, and the index stays. */
    void setNameIndex(uint16_t n);

    /* Whether the attribute at the stream position is named name: peeks its name
   * index, which must name an existing Utf8 entry (assertions "pool[n] != NULL"
   * and "(*pool)[n].getType() == CPT_Utf8"). */
    static bool nextIsNamed(const ByteCodeIStream &bcs, const HY_ConstantPool *pool,
                            const char *name);

protected:
    friend class HY_ClassInfo;
    friend class HY_MemberInfo;
    friend class HY_FieldInfo;
    friend class HY_MethodInfo;
    friend class HY_Code;
    friend void readAttribute(ByteCodeIStream &bcs, HY_Attribute &a);
    friend void writeAttribute(ByteCodeOStream &bcs, const HY_Attribute &a);

    void reinitialize(HY_ConstantPool *p);
    HY_ConstantPool *getConstantPool() const;
    void setName0(const char *name);
    void setNameIndex0(uint16_t n) { nameIndex = n; }
    uint32_t getAttributeLength0() const { return attributeLength; }
    void setAttributeLength0(uint32_t n) { attributeLength = n; }
    char *getAttribute0() { return data; }
    const char *getAttribute0() const { return data; }
    void initialize0()
    {
        flags = 1;
        nameIndex = 0;
        attributeLength = 0;
        data = nullptr;
        pool = nullptr;
    }
    /* The class that owns the pool, marked modified. */
    HY_ClassInfo *markModified() const;
    /* A HY_LineNumberTable, which goes back to a pool of its own. */
    bool isLineNumberTable() const { return (flags & LINE_NUMBER_TABLE) != 0; }

    /* flags: 1 made by a caller (not read), LINE_NUMBER_TABLE the kind. */
    static const uint32_t LINE_NUMBER_TABLE = 2;
    uint32_t flags;
    uint16_t nameIndex;
    uint32_t attributeLength;
    char *data;
    HY_ConstantPool *pool;
};

/* Reads the header, points the data at the stream's bytes and skips them
 * (assertion "currpos <= buflen" when they run past the end). */
void readAttribute(ByteCodeIStream &bcs, HY_Attribute &a);
/* Name index, stored length and the data bytes. */
void writeAttribute(ByteCodeOStream &bcs, const HY_Attribute &a);

class HY_CLASS HY_ClassAttribute : public HY_Attribute {
    HY_POOLED_CLASS(100, 50)
public:
    HY_ClassAttribute() : clazz(nullptr) {}
    virtual void initialize();
    virtual ~HY_ClassAttribute();
    HY_ClassInfo *getClass() const;

protected:
    friend class HY_ClassInfo;
    void reinitialize(HY_ConstantPool *p, HY_ClassInfo *cls);
    HY_ClassInfo *clazz;
};

class HY_CLASS HY_SourceFile : public HY_ClassAttribute {
    HY_POOLED_CLASS(50, 10)
public:
    static const char *const ATTRIBUTE_NAME;
    static const uint32_t ATTRIBUTE_LENGTH = 2;

    HY_SourceFile() {}
    virtual ~HY_SourceFile();
    uint16_t getSourceFileIndex() const;
    const char *getSourceFileName() const;
    void setSourceFileIndex(uint16_t n);
    void setSourceFileName(const char *name);
    static bool nextIs(const ByteCodeIStream &bcs, const HY_ConstantPool *pool);

protected:
    friend class HY_ClassInfo;
    void reinitialize(HY_ConstantPool *p, HY_ClassInfo *cls, bool read);
    void setSourceFileIndex0(uint16_t n);
    void setSourceFileName0(const char *name);
    void checkLength() const;
};

class HY_CLASS HY_MemberAttribute : public HY_Attribute {
    HY_POOLED_CLASS(100, 50)
public:
    HY_MemberAttribute() : member(nullptr) {}
    virtual void initialize();
    virtual ~HY_MemberAttribute();
    HY_MemberInfo *getMember() const;
    HY_ClassInfo *getClass() const;

protected:
    friend class HY_MemberInfo;
    friend class HY_FieldInfo;
    friend class HY_MethodInfo;
    void reinitialize(HY_ConstantPool *p, HY_MemberInfo *m);
    HY_MemberInfo *member;
};

class HY_CLASS HY_ConstantValue : public HY_MemberAttribute {
    HY_POOLED_CLASS(10, 10)
public:
    static const char *const ATTRIBUTE_NAME;
    static const uint32_t ATTRIBUTE_LENGTH = 2;

    HY_ConstantValue() {}
    virtual ~HY_ConstantValue();
    uint16_t getConstantValueIndex() const;
    void setConstantValueIndex(uint16_t n);
    static bool nextIs(const ByteCodeIStream &bcs, const HY_ConstantPool *pool);

protected:
    friend class HY_FieldInfo;
    void reinitialize(HY_ConstantPool *p, HY_FieldInfo *f, bool read);
    void setConstantValueIndex0(uint16_t n);
};

class HY_CLASS HY_CodeAttribute : public HY_Attribute {
    HY_POOLED_CLASS(100, 50)
public:
    HY_CodeAttribute() : code(nullptr) {}
    virtual void initialize();
    virtual ~HY_CodeAttribute();
    HY_Code *getCode() const;
    HY_MemberInfo *getMember() const;
    HY_ClassInfo *getClass() const;

protected:
    friend class HY_Code;
    void reinitialize(HY_ConstantPool *p, HY_Code *c);
    HY_Code *code;
};

#endif
