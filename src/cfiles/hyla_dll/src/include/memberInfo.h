#ifndef HY_MEMBERINFO_H
#define HY_MEMBERINFO_H

#include <stdarg.h>
#include <stdint.h>

#include <iosfwd>

#include "accessFlags.h"
#include "finalizable.h"
#include "hyExport.h"
#include "instruction.h"
#include "javaSignature.h"
#include "linkList.h"
#include "pooledClass.h"

class ByteCodeIStream;
class ByteCodeOStream;
class HY_Attribute;
class HY_ClassInfo;
class HY_Code;
class HY_ConstantPool;
class HY_ConstantUtf8;
class HY_ConstantValue;
class HY_ExceptionTable;
class HY_Instruction;
class HY_LineNumberTable;
class HY_MemberAttribute;

#define HY_MEMBER_HEADER "classInfo\\include\\memberInfo"

/* What fields and methods share: flags, name, descriptor, attributes, owner. */
class HY_CLASS HY_MemberInfo : public Finalizable {
public:
    static const uint16_t HEADER_LENGTH = 6;

    HY_MemberInfo() : accessFlags(0), nameIndex(0), signatureIndex(0), pool(nullptr), clazz(nullptr)
    {}
    HY_MemberInfo(const HY_MemberInfo &) = default;
    HY_MemberInfo &operator=(const HY_MemberInfo &) = default;

    virtual void initialize();
    virtual void finalize();
    virtual ~HY_MemberInfo();
    virtual uint32_t getWriteLength() const;

    HY_ClassInfo *getClass() const;
    HY_AccessFlags getAccessFlags() const { return HY_AccessFlags(accessFlags); }
    void setAccessFlags(HY_AccessFlags f) { setAccessFlags0(f); }
    uint16_t getNameIndex() const { return nameIndex; }
    uint16_t getSignatureIndex() const { return signatureIndex; }
    const char *getName() const;
    HY_Signature getSignature() const;
    /* A non-Utf8 entry records error -1 and takes the error exit. */
    void setNameIndex(uint16_t n);
    void setSignatureIndex(uint16_t n);
    void setName(const char *name);
    void setSignature(HY_Signature s);
    HY_LinkList::Enumeration *getAttributes();
    /* The data is copied. A name the library reads into its own form (Code of a
   * method, ConstantValue of a field) gives that form, which a member holds
   * once; a name index that is no Utf8 entry records error -1 and takes the
   * error exit. Either failure adds nothing. */
    HY_MemberAttribute *addAttribute(const char *name, unsigned long length, const char *data);
    HY_MemberAttribute *addAttribute(uint16_t name, unsigned long length, const char *data);
    const HY_Attribute *findAttribute(const char *name) const;

    static void class_init();
    static void class_fini();
    static ObjectPool *memberAttrPool;

protected:
    friend class HY_ClassInfo;
    friend class HY_MemberAttribute;
    friend class HY_ConstantValue;
    friend class HY_Code;
    HY_MemberAttribute *addAttribute0();
    void reinitialize(HY_ConstantPool *p, HY_ClassInfo *cls);
    void setNameIndex0(uint16_t n) { nameIndex = n; }
    void setSignatureIndex0(uint16_t n) { signatureIndex = n; }
    void setAccessFlags0(HY_AccessFlags f) { accessFlags = f; }
    void initialize0();
    void finalize0();
    HY_ConstantPool *getConstantPool() const;
    void checkedIndex(uint16_t n, uint16_t &field);
    /* Reads flags, indexes and attributes; Code or ConstantValue come from
   * readSpecial of the subclass. */
    void readMember(ByteCodeIStream &bcs);
    /* code: a method's Code attribute, written by its own writer (null for a
   * field or a method without code). */
    void writeMember(ByteCodeOStream &bcs, const HY_Code *code, bool field) const;
    virtual bool readSpecial(ByteCodeIStream &bcs);
    /* The subclass's own form for an added attribute of that name, or NULL. */
    virtual HY_MemberAttribute *addSpecial(uint16_t name);
    HY_MemberAttribute *takeMemberAttribute();
    void checkAttributeName(uint16_t n) const;
    HY_MemberAttribute *addNamedAttribute(uint16_t name, unsigned long length, const char *data);
    bool isNamed(uint16_t n, const char *name) const;
    /* The name's entry, which must be a Utf8 one (assertion otherwise, as
   * getName() has it). A leaf: the check leaves through the caller's recovery
   * point. */
    const HY_ConstantUtf8 &nameEntry() const;
    /* Whether the name is name (n bytes), compared where the pool stores it:
   * no entry is made and no terminated copy. A leaf, failing as nameEntry(). */
    bool hasName(const char *name, size_t n) const;

    uint16_t accessFlags;
    uint16_t nameIndex;
    uint16_t signatureIndex;
    HY_LinkList attributes;
    HY_ConstantPool *pool;
    HY_ClassInfo *clazz;
};

HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_MemberInfo &m);

class HY_CLASS HY_FieldInfo : public HY_MemberInfo {
    HY_POOLED_CLASS(100, 100)
public:
    HY_FieldInfo() : constantValue(nullptr), fieldFlags(0) {}
    virtual void initialize();
    virtual void finalize();
    virtual ~HY_FieldInfo();

    bool hasConstantValue() const { return constantValue != nullptr; }
    HY_ConstantValue *getConstantValue() { return constantValue; }
    const HY_ConstantValue *getConstantValue() const { return constantValue; }
    HY_ConstantValue *addConstantValue(uint16_t index);
    uint32_t sizeOf() const;
    bool isUserCreated() const { return (fieldFlags & 1) != 0; }

    static ObjectPool *constantValuePool;

protected:
    friend class HY_ClassInfo;
    HY_ConstantValue *addConstantValue0(bool read);
    virtual bool readSpecial(ByteCodeIStream &bcs);
    virtual HY_MemberAttribute *addSpecial(uint16_t name);
    void finalizeField();

    HY_ConstantValue *constantValue;
    uint32_t fieldFlags;
};

class HY_CLASS HY_MethodInfo : public HY_MemberInfo {
    HY_POOLED_CLASS(500, 250)
public:
    static const char *const CLINIT_METHOD_NAME;
    static const char *const INIT_METHOD_NAME;
    static const char *const MAIN_METHOD_NAME;
    static const char *const FINALIZE_METHOD_NAME;
    static const char *const SYNTHETIC_ATTRIBUTE_NAME;
    static const HY_Signature CLINIT_METHOD_SIGNATURE;
    static const HY_Signature MAIN_METHOD_SIGNATURE;
    static const HY_Signature FINALIZE_METHOD_SIGNATURE;

    HY_MethodInfo() : code(nullptr), methodFlags(1) {}
    virtual void initialize();
    virtual void finalize();
    virtual ~HY_MethodInfo();

    bool hasCode() const { return code != nullptr; }
    HY_Code *getCode() { return code; }
    const HY_Code *getCode() const { return code; }
    HY_ExceptionTable *getExceptionTable();
    bool hasExceptionTable();
    HY_LineNumberTable *getLineNumberTable();
    bool hasLineNumberTable();
    uint16_t getMaxStack() const;
    uint16_t getMaxLocals() const;
    void setMaxStack(uint16_t v);
    void setMaxLocals(uint16_t v);
    /* The code's remaining capacity (0 without code). */
    int32_t getRemainingCapacity();
    void setInitialOffset(uint32_t offset);
    /* The code's offset check and re-layout (true without code). */
    bool checkOffsets();
    HY_LinkList::Enumeration *getInstructions();
    HY_LinkList::Enumeration *getInstructionsByLine();
    HY_LinkList::Enumeration *getInstructionsByType(HY_InstructionType t);
    HY_LinkList::Enumeration *getBasicBlocks();
    /* A body for a method without code: a single return of the descriptor's
   * return type, the instruction or the list; a method with code keeps its
   * code. The caller sets max stack and max locals. */
    HY_Code *addCode();
    HY_Code *addCode(const HY_Instruction &instruction);
    HY_Code *addCode(const HY_LinkList &instructions);
    /* A static call at the method's entry, or before each of its returns (the
   * static-call forms of HY_Code). */
    void addBefore(const char *className, const char *methodName, HY_Signature *signature, ...);
    void addAfter(const char *className, const char *methodName, HY_Signature *signature, ...);
    bool isClassInitMethod() const;
    bool isConstructor() const;
    bool isMainMethod() const;
    bool isFinalizeMethod() const;
    bool isSynthetic() const;
    bool isUserCreated() const { return (methodFlags & 1) != 0; }

    static ObjectPool *codePool;

protected:
    friend class HY_ClassInfo;
    HY_Code *addCode0();
    HY_Code *requireCode() const;
    HY_Code *newCode();
    virtual bool readSpecial(ByteCodeIStream &bcs);
    virtual HY_MemberAttribute *addSpecial(uint16_t name);
    void finalizeMethod();
    bool hasDescriptor(const HY_Signature &s) const;

    HY_Code *code;
    uint32_t methodFlags;
};

#endif
