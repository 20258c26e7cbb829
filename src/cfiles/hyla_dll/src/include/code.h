#ifndef HY_CODE_H
#define HY_CODE_H

#include <stdint.h>

#include <iosfwd>

#include "attribute.h"
#include "bitSet.h"
#include "exceptionTable.h"
#include "instruction.h"
#include "linkList.h"

class HY_BasicBlock;
class HY_LineNumberTable;
class HY_MethodInfo;

#define HY_CODE_HEADER "classInfo\\include\\code"

/* The Code attribute of one method, kept over its bytes and parsed as far as a
 * caller asks: first the tail (exception table and nested attributes), then the
 * instructions, then the basic blocks. It owns every instruction it parsed, kept
 * in pc order, by category and by source line. */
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
    void parseCode();
    void parseBasicBlocks();
    bool isParsed() const { return (codeFlags & PARSED) != 0; }
    bool isCodeParsed() const { return (codeFlags & PARSED_CODE) != 0; }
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

    /* Enumerations (owned by the lists) over the instructions in pc order, those
   * of one category, those at which a line-number entry takes effect, and the
   * basic blocks; each parses as far as it needs. */
    HY_LinkList::Enumeration *getInstructions();
    HY_LinkList::Enumeration *getInstructionsByType(HY_InstructionType t);
    HY_LinkList::Enumeration *getInstructionsByLine();
    HY_LinkList::Enumeration *getBasicBlocks();
    /* The same lists themselves, for walks that need no enumeration. */
    const HY_LinkList &getInstructionList();
    const HY_LinkList &getBasicBlockList();
    /* Takes the instruction at the stream position from the pool of its kind and
   * appends it to the lists. */
    HY_Instruction *parseInstruction(ByteCodeIStream &bcs, HY_Instruction *prev);

    static bool nextIs(const ByteCodeIStream &bcs, const HY_ConstantPool *pool);
    static ObjectPool *codeAttrPool;
    static ObjectPool *instrPool;
    static ObjectPool *instrBranchPool;
    static ObjectPool *instrSwitchPool;
    static ObjectPool *lineNumberTablePool;
    static const HY_InstructionType branchInstrType[];
    static const uint32_t numBranchInstrType = 4;
    static const HY_InstructionType jumpInstrType[];
    static const uint32_t numJumpInstrType = 4;
    /* Scratch of the block parse, shared by every code (one thread at a time). */
    static HY_BitSet &bits();

protected:
    friend class HY_MethodInfo;
    friend class HY_Instruction;
    friend HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_Code &c);

    static const uint32_t PARSED = 1;
    static const uint32_t PARSED_CODE = 2;
    static const uint32_t PARSED_BASIC_BLOCK = 4;
    static const uint32_t CODE_MODIFIED = 8;
    static const uint32_t CHANGED_CODE = 16;
    static const uint32_t CHANGE_TABLE_STALE = 32;
    /* The instructions could not be parsed: every later use of them fails. */
    static const uint32_t CODE_BROKEN = 64;

    void reinitialize(HY_ConstantPool *p, HY_MethodInfo *m);
    void parse0();
    void parseCode0();
    void parseBasicBlocks0();
    void readInstructions();
    void checkTargets();
    void assignLines();
    void finalize0();
    void releaseInstructions();
    void checkHeader() const;
    void requireCode();

    HY_ExceptionTable exceptionTable;
    HY_LinkList codeAttributes;
    uint32_t codeFlags;
    uint32_t initialOffset;
    HY_LineNumberTable *lineNumberTable;
    HY_LinkList opc;
    HY_LinkList opcByType[HY_INSTRUCTION_TYPE_COUNT];
    HY_LinkList opcByLine;
    HY_LinkList basicBlocks;
};

/* "Method ", the method, then one line per instruction with its line number
 * where it changes, then the exception table. */
HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_Code &c);

#endif
