#ifndef HY_CLASSINFO_H
#define HY_CLASSINFO_H

#include <stdint.h>

#include <iosfwd>

#include "accessFlags.h"
#include "attribute.h"
#include "byteCodeBuffer.h"
#include "code.h"
#include "constantPool.h"
#include "exceptionTable.h"
#include "lineNumberTable.h"
#include "linkList.h"
#include "memberInfo.h"
#include "memoryBuffer.h"
#include "vector.h"

class ByteCodeIStream;
class ByteCodeOStream;
class ObjectPool;

#define HY_CLASSINFO_SOURCE "ClassInfo\\classInfo"

/* One Java class file: the bytes it was given, parsed on first use into a
 * constant pool, fields, methods and attributes, and written back byte for byte
 * when nothing was parsed, rebuilt from the model otherwise. A parse that fails
 * leaves the class broken: every later query, edit or write of the model fails
 * too (internal error "!broken"), while isValid still answers. */
class HY_CLASS HY_ClassInfo : public HY_ByteCodeBuffer {
public:
    static const uint32_t JAVA_MAGIC = 0xCAFEBABE;
    static const uint16_t REQUIRE_VERSION = 45;
    static const uint8_t CLASS_HEADER_SIZE = 8;
    static const uint8_t CLASS_INFO_SIZE = 6;
    static const uint8_t INTERFACES_COUNT_FIELD_SIZE = 2;
    static const uint8_t INTERFACE_ENTRY_SIZE = 2;
    static const uint8_t FIELDS_COUNT_FIELD_SIZE = 2;
    static const uint8_t METHODS_COUNT_FIELD_SIZE = 2;
    static const uint8_t ATTRIBUTES_COUNT_FIELD_SIZE = 2;
    static const char *const EXCEPTIONS;
    static const char *const JAVA;
    static const char *const SUN;
    static const char *const JAVAX;
    static const char *const COM_SUN;
    static const char *const JDK;
    static const char *const JAVA_LANG_OBJECT;

    HY_ClassInfo(long length, char *bytes, bool copy);
    HY_ClassInfo(const HY_ClassInfo &) = default;
    HY_ClassInfo &operator=(const HY_ClassInfo &) = default;
    virtual ~HY_ClassInfo();

    static void class_init();
    static void class_fini();
    static void class_zero();
    static ObjectPool *fieldInfoPool;
    static ObjectPool *methodInfoPool;
    static ObjectPool *attributeInfoPool;
    static ObjectPool *srcFilePool;

    void parse() const;
    /* Whether the bytes form a class that passes the parse's checks; parses into
   * a scratch object, so the model and its edits stay as they are. A failure
   * records warning 1 "Class failed isValid() check". */
    bool isValid();
    bool isParsed() const { return (state & PARSED) != 0; }
    bool isBroken() const { return (state & BROKEN) != 0; }

    uint32_t getWriteLength() const;
    void write(unsigned long length, char *buffer);
    bool checkCodeOffsets();

    uint16_t getMinorVersion() const;
    uint16_t getMajorVersion() const;
    HY_ConstantPool &getConstantPool();
    const HY_ConstantPool &getConstantPool() const;
    HY_AccessFlags getAccessFlags() const;
    uint16_t getNameIndex() const;
    uint16_t getSuperClassNameIndex() const;
    const char *getName() const;
    const char *getSuperClassName() const;
    HY_Vector::Enumeration *getInterfaceNames();
    HY_Vector::Enumeration *getFields();
    HY_Vector::Enumeration *getMethods();
    HY_LinkList::Enumeration *getAttributes();
    bool hasSourceFile() const;
    HY_SourceFile *getSourceFile();
    const char *getSourceFileName() const;
    bool isModified() const { return (state & MODIFIED) != 0; }
    void setModified() { state |= MODIFIED; }
    bool isSystemClass() const;
    bool hasFinalizeMethod() const;
    uint32_t sizeOf() const;
    HY_MethodInfo *findMethod(const char *name);
    const HY_MethodInfo *findMethod(const char *name) const;
    HY_MethodInfo *findMethod(const char *name, const HY_Signature &s);
    const HY_MethodInfo *findMethod(const char *name, const HY_Signature &s) const;
    const HY_ClassAttribute *findAttribute(const char *name) const;

    void setAccessFlags(HY_AccessFlags f);
    void setNameIndex(uint16_t n);
    HY_FieldInfo *addField(uint16_t name, uint16_t descriptor);
    HY_FieldInfo *addField(const char *name, HY_Signature s);
    HY_MethodInfo *addMethod(uint16_t name, uint16_t descriptor);
    HY_MethodInfo *addMethod(const char *name, HY_Signature s);
    /* The data is copied. The name SourceFile gives the class's source file,
   * which a class holds once; a name index that is no Utf8 entry records error
   * -1 and takes the error exit. Either failure adds nothing. */
    HY_ClassAttribute *addAttribute(const char *name, unsigned long length, const char *data);
    HY_ClassAttribute *addAttribute(uint16_t name, unsigned long length, const char *data);

    char *bufferString(const char *text);
    char *bufferString(unsigned size);
    char *bufferString(unsigned size, const char *bytes);

protected:
    friend HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_ClassInfo &c);
    static const uint32_t PARSED = 1;
    static const uint32_t MODIFIED = 2;
    static const uint32_t BROKEN = 4;

    void parse0();
    void parseClassHeader(ByteCodeIStream &bcs);
    void parseConstantPool(ByteCodeIStream &bcs);
    void parseClassInfo(ByteCodeIStream &bcs);
    void parseFields(ByteCodeIStream &bcs);
    void parseMethods(ByteCodeIStream &bcs);
    void parseAttributes(ByteCodeIStream &bcs);
    void validateCode(HY_MethodInfo *m);
    HY_ClassAttribute *addNamedAttribute(uint16_t name, unsigned long length, const char *data);
    void write(ByteCodeOStream &bcs);
    void writeClassHeader(ByteCodeOStream &bcs);
    void writeConstantPool(ByteCodeOStream &bcs);
    void writeClassInfo(ByteCodeOStream &bcs);
    void writeFields(ByteCodeOStream &bcs);
    void writeMethods(ByteCodeOStream &bcs);
    void writeAttributes(ByteCodeOStream &bcs);
    const HY_MethodInfo *findMethod0(const char *name) const;
    const HY_MethodInfo *findMethod0(const char *name, const HY_Signature &s) const;
    /* The model, parsed when needed; internal error "!broken" after a failed parse. */
    HY_ClassInfo *model() const;
    const char *classNameOf(uint16_t index, const char *condition) const;

    uint16_t minorVersion;
    uint16_t majorVersion;
    HY_ConstantPool constant_pool;
    uint16_t accessFlags;
    uint16_t this_class;
    uint16_t super_class;
    uint16_t interfaceCount;
    uint16_t *interfaces;
    HY_Vector fields;
    HY_Vector methods;
    HY_LinkList attributes;
    HY_SourceFile *sourceFile;
    int32_t classInfoStart;
    HY_Vector interfaceNames;
    uint32_t state;
    HY_MemoryBuffer memoryBuffer;
};

HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_ClassInfo &c);

#endif
