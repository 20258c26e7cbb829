// The Code attribute: its fixed part and the parse of its tail (the exception
// table and the nested attributes).

#include "code.h"

#include "byteCodeIStream.h"
#include "classInfo.h"
#include "lineNumberTable.h"
#include "pooledClassDef.h"
#include "recovery.h"

#define HY_CODE_SOURCE "ClassInfo\\code"

using hyla::guarded;

const char *const HY_Code::ATTRIBUTE_NAME = "Code";
const uint32_t HY_Code::MAX_STACK_OFFSET;
const uint32_t HY_Code::MAX_LOCALS_OFFSET;
const uint32_t HY_Code::CODE_LENGTH_OFFSET;
const uint32_t HY_Code::CODE_OFFSET;
const uint32_t HY_Code::CODE_HEADER_LENGTH;
const uint32_t HY_Code::ATTRIBUTE_COUNT_FIELD_SIZE;
ObjectPool *HY_Code::codeAttrPool = nullptr;
ObjectPool *HY_Code::lineNumberTablePool = nullptr;

HY_POOLED_CLASS_DEF_BASE(HY_Code, HY_CODE_HEADER, true)

void HY_Code::class_init()
{
    fsHeap = new FixedSizeHeap(sizeof(HY_Code), HEAP_CAPACITY, HEAP_INCREMENT);
    codeAttrPool = HY_CodeAttribute::createObjectPool();
    lineNumberTablePool = HY_LineNumberTable::createObjectPool();
}

void HY_Code::class_fini()
{
    delete lineNumberTablePool;
    lineNumberTablePool = nullptr;
    delete codeAttrPool;
    codeAttrPool = nullptr;
    delete fsHeap;
    fsHeap = nullptr;
}

namespace {

uint16_t getU2(const char *p)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    return uint16_t((b[0] << 8) | b[1]);
}

uint32_t getU4(const char *p)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

void putU2(char *p, uint16_t v)
{
    p[0] = char(v >> 8);
    p[1] = char(v);
}

} // namespace

HY_Code::~HY_Code()
{
    finalize0();
}

void HY_Code::initialize()
{
    HY_MemberAttribute::initialize();
    codeFlags = 0;
    initialOffset = 0;
    lineNumberTable = nullptr;
}

void HY_Code::finalize()
{
    finalize0();
}

void HY_Code::finalize0()
{
    if (lineNumberTable != nullptr) {
        bool retval = codeAttributes.remove(lineNumberTable);
        HY_CHECK_INTERNAL(retval != false, "retval != false", HY_CODE_SOURCE);
        if (lineNumberTablePool != nullptr)
            lineNumberTablePool->putObject(lineNumberTable);
        lineNumberTable = nullptr;
    }
    if (codeAttrPool != nullptr && lineNumberTablePool != nullptr) {
        for (;;) {
            void *a = codeAttributes.removeHead();
            if (a == nullptr)
                break;
            HY_CodeAttribute *ca = static_cast<HY_CodeAttribute *>(a);
            if (dynamic_cast<HY_LineNumberTable *>(ca) != nullptr)
                lineNumberTablePool->putObject(ca);
            else
                codeAttrPool->putObject(ca);
        }
    }
    // The enumerations go too: the code goes back to its pool.
    codeAttributes.finalize0();
    exceptionTable.finalize();
    codeFlags = 0;
}

void HY_Code::reinitialize(HY_ConstantPool *p, HY_MethodInfo *m)
{
    HY_MemberAttribute::reinitialize(p, m);
}

bool HY_Code::nextIs(const ByteCodeIStream &bcs, const HY_ConstantPool *pool)
{
    return nextIsNamed(bcs, pool, ATTRIBUTE_NAME);
}

// The fixed part and the code must lie inside the attribute.
void HY_Code::checkHeader() const
{
    HY_CHECK_ASSERT(attributeLength >= CODE_HEADER_LENGTH,
                    "getAttributeLength() >= CODE_HEADER_LENGTH", HY_CODE_SOURCE);
    HY_CHECK_ASSERT(uint64_t(CODE_HEADER_LENGTH) + getU4(data + CODE_LENGTH_OFFSET) <=
                        attributeLength,
                    "CODE_HEADER_LENGTH + code_length <= getAttributeLength()", HY_CODE_SOURCE);
}

uint32_t HY_Code::getCodeLength() const
{
    return guarded([&]() -> uint32_t {
        checkHeader();
        return getU4(data + CODE_LENGTH_OFFSET);
    });
}

uint16_t HY_Code::getMaxStack() const
{
    return guarded([&]() -> uint16_t {
        checkHeader();
        return getU2(data + MAX_STACK_OFFSET);
    });
}

uint16_t HY_Code::getMaxLocals() const
{
    return guarded([&]() -> uint16_t {
        checkHeader();
        return getU2(data + MAX_LOCALS_OFFSET);
    });
}

const char *HY_Code::getCode0() const
{
    return guarded([&]() -> const char * {
        checkHeader();
        return data + CODE_OFFSET;
    });
}

void HY_Code::setMaxStack0(uint16_t v)
{
    guarded([&] {
        checkHeader();
        putU2(data + MAX_STACK_OFFSET, v);
    });
}

void HY_Code::setMaxLocals0(uint16_t v)
{
    guarded([&] {
        checkHeader();
        putU2(data + MAX_LOCALS_OFFSET, v);
    });
}

void HY_Code::setCodeLength0(uint32_t v)
{
    guarded([&] {
        HY_CHECK_ASSERT(attributeLength >= CODE_HEADER_LENGTH,
                        "getAttributeLength() >= CODE_HEADER_LENGTH", HY_CODE_SOURCE);
        char *p = data + CODE_LENGTH_OFFSET;
        p[0] = char(v >> 24);
        p[1] = char(v >> 16);
        p[2] = char(v >> 8);
        p[3] = char(v);
    });
}

void HY_Code::setMaxStack(uint16_t v)
{
    guarded([&] {
        HY_CHECK_INTERNAL(member != nullptr, "member != NULL", HY_CODE_HEADER);
        setMaxStack0(v);
        getClass()->setModified();
    });
}

void HY_Code::setMaxLocals(uint16_t v)
{
    guarded([&] {
        HY_CHECK_INTERNAL(member != nullptr, "member != NULL", HY_CODE_HEADER);
        setMaxLocals0(v);
        getClass()->setModified();
    });
}

void HY_Code::parse()
{
    guarded([&] {
        if (!isParsed())
            parse0();
    });
}

void HY_Code::parse0()
{
    HY_CHECK_INTERNAL(!isParsed(), "!parsed", HY_CODE_SOURCE);
    codeFlags |= 1;
    lineNumberTable = nullptr;
    checkHeader();
    HY_CHECK_INTERNAL(pool != nullptr, "pool != NULL", HY_CODE_SOURCE);
    // The tail is read from a stream over the attribute's own bytes after the
    // code, so nothing in it can reach past the attribute.
    uint32_t codeLength = getU4(data + CODE_LENGTH_OFFSET);
    uint32_t tail = attributeLength - CODE_HEADER_LENGTH - codeLength;
    HY_CHECK_ASSERT(tail >= 2 * ATTRIBUTE_COUNT_FIELD_SIZE, "offset >= 0 && offset + 2 <= buflen",
                    HY_BCB_HEADER);
    ByteCodeIStream bcs(long(tail), data + CODE_HEADER_LENGTH + codeLength);
    exceptionTable.read(bcs);
    uint16_t count = bcs.curr_u2bytes();
    for (uint16_t i = 0; i < count; ++i) {
        if (HY_LineNumberTable::nextIs(bcs, pool)) {
            HY_LineNumberTable *t =
                static_cast<HY_LineNumberTable *>(lineNumberTablePool->getObject());
            try {
                t->reinitialize(pool, this, true);
                readAttribute(bcs, *t);
            } catch (...) {
                lineNumberTablePool->putObject(t);
                throw;
            }
            // With several tables the last one read is the code's.
            lineNumberTable = t;
            codeAttributes.prepend(t);
        } else {
            HY_CodeAttribute *a = static_cast<HY_CodeAttribute *>(codeAttrPool->getObject());
            try {
                a->reinitialize(pool, this);
                readAttribute(bcs, *a);
            } catch (...) {
                codeAttrPool->putObject(a);
                throw;
            }
            codeAttributes.append(a);
        }
    }
    HY_CHECK_ASSERT(bcs.atEnd(), "bcs.eos()", HY_CODE_SOURCE);
}

bool HY_Code::hasExceptionTable()
{
    return guarded([&] {
        parse();
        return exceptionTable.getSize() != 0;
    });
}

HY_ExceptionTable *HY_Code::getExceptionTable()
{
    return guarded([&] {
        parse();
        return &exceptionTable;
    });
}

bool HY_Code::hasLineNumberTable()
{
    return guarded([&] {
        parse();
        return lineNumberTable != nullptr;
    });
}

HY_LineNumberTable *HY_Code::getLineNumberTable()
{
    return guarded([&] {
        parse();
        return lineNumberTable;
    });
}

HY_LinkList::Enumeration *HY_Code::getAttributes()
{
    return guarded([&] {
        parse();
        return codeAttributes.getEnumeration();
    });
}
