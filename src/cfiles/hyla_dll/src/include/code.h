#ifndef HY_CODE_H
#define HY_CODE_H

#include <stdint.h>

#include "attribute.h"
#include "exceptionTable.h"
#include "linkList.h"

class HY_LineNumberTable;
class HY_MethodInfo;

#define HY_CODE_HEADER "classInfo\\include\\code"

/* The Code attribute of one method, kept over its bytes and parsed as far as a
 * caller asks. The tail (exception table and nested attributes) is parsed here;
 * the code bytes themselves are written back as read. */
class HY_CLASS HY_Code : public HY_MemberAttribute {
    HY_POOLED_CLASS(500, 250)
public:
    static const char *const ATTRIBUTE_NAME;
    static const uint32_t MAX_STACK_OFFSET = 0;
    static const uint32_t MAX_LOCALS_OFFSET = 2;
    static const uint32_t CODE_LENGTH_OFFSET = 4;
    static const uint32_t CODE_OFFSET = 8;
    static const uint32_t CODE_HEADER_LENGTH = 8;
    static const uint32_t ATTRIBUTE_COUNT_FIELD_SIZE = 2;

    HY_Code() : codeFlags(0), initialOffset(0), lineNumberTable(nullptr) {}
    HY_Code(const HY_Code &) = default;
    HY_Code &operator=(const HY_Code &) = default;
    virtual void initialize();
    virtual void finalize();
    virtual ~HY_Code();

    void parse();
    bool isParsed() const { return (codeFlags & 1) != 0; }
    bool hasExceptionTable();
    HY_ExceptionTable *getExceptionTable();
    bool hasLineNumberTable();
    HY_LineNumberTable *getLineNumberTable();
    HY_LinkList::Enumeration *getAttributes();

    /* The fixed part: the attribute must hold it (assertion
   * "getAttributeLength() >= CODE_HEADER_LENGTH"). */
    uint32_t getCodeLength() const;
    uint32_t getCodeLength0() const { return getCodeLength(); }
    uint16_t getMaxStack() const;
    uint16_t getMaxLocals() const;
    uint16_t getMaxStack0() const { return getMaxStack(); }
    uint16_t getMaxLocals0() const { return getMaxLocals(); }
    const char *getCode0() const;
    void setMaxStack(uint16_t v);
    void setMaxLocals(uint16_t v);
    void setMaxStack0(uint16_t v);
    void setMaxLocals0(uint16_t v);
    void setCodeLength0(uint32_t v);

    static bool nextIs(const ByteCodeIStream &bcs, const HY_ConstantPool *pool);
    static ObjectPool *codeAttrPool;
    static ObjectPool *lineNumberTablePool;

protected:
    friend class HY_MethodInfo;
    void reinitialize(HY_ConstantPool *p, HY_MethodInfo *m);
    void parse0();
    void finalize0();
    void checkHeader() const;

    HY_ExceptionTable exceptionTable;
    HY_LinkList codeAttributes;
    uint32_t codeFlags;
    uint32_t initialOffset;
    HY_LineNumberTable *lineNumberTable;
};

#endif
