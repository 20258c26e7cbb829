#ifndef HY_INSTRUCTION_H
#define HY_INSTRUCTION_H

#include <stdarg.h>
#include <stdint.h>

#include <iosfwd>

#include "byteCodeBuffer.h"
#include "errorMsg.h"
#include "linkList.h"
#include "opcodeType.h"
#include "pooledClass.h"

class ByteCodeIStream;
class ByteCodeOStream;
class FixedSizeHeap;
class HY_Code;
class HY_ConstantPool;
class HY_Signature;

#define HY_INSTR_HEADER "classInfo\\include\\instruction"

/* The category of an opcode. */
enum HY_InstructionType {
    IT_NOP = 0,
    IT_CONSTANT = 1,
    IT_WIDE = 2,
    IT_LOAD = 3,
    IT_STORE = 4,
    IT_STACK = 5,
    IT_ARITHMETIC = 6,
    IT_LOGICAL = 7,
    IT_CONVERSION = 8,
    IT_COMPARISON = 9,
    IT_CONDITIONAL = 10,
    IT_UNCONDITIONAL = 11,
    IT_JSR = 12,
    IT_RET = 13,
    IT_SWITCH = 14,
    IT_INVOKE = 15,
    IT_RETURN = 16,
    IT_FIELD = 17,
    IT_NEW = 18,
    IT_ARRAY = 19,
    IT_TYPE_CHECK = 20,
    IT_THROW = 21,
    IT_MONITOR = 22,
    IT_INVALID = 23
};

static const uint32_t HY_INSTRUCTION_TYPE_COUNT = 24;

/* One row of the opcode table: the mnemonic, the category, the operand fields
 * and what the instruction does to the operand stack, counted in stack words
 * (long and double take two). Operand 0 is the opcode byte itself; a negative
 * operand length marks a signed operand. The two switches have no fixed length
 * (-1). A stack count of STACK_VARIES depends on the instruction's operands
 * (field and method references, the dimensions of multianewarray). */
class OpcodeInfo {
public:
    static const int MAX_NUM_OPERAND = 3;
    static const int STACK_VARIES = -1;

    constexpr OpcodeInfo(const char *n, HY_InstructionType t, int total, int count, int len1,
                         int len2, int len3, int pop, int push)
        : name(n), type(uint8_t(t)), totalOperandLength(int8_t(total)),
          numOperand(int8_t(count)), operandLength{1, int8_t(len1), int8_t(len2), int8_t(len3)},
          stackPop(int8_t(pop)), stackPush(int8_t(push))
    {
        // A row whose total is not the sum of its fields cannot be built.
        (void)(abs(total) == abs(len1) + abs(len2) + abs(len3)
                   ? 0
                   : (HY_AssertFailed("abs(totaloplen) == abs(oplen1) + abs(oplen2) + abs(oplen3)",
                                      HY_INSTR_HEADER, __LINE__),
                      0));
    }

    const char *getOpcodeName() const { return name; }
    HY_InstructionType getInstructionType() const { return HY_InstructionType(type); }
    int getTotalOperandLength() const { return totalOperandLength; }
    int getNumOperand() const { return numOperand; }
    uint8_t getOperandLength(unsigned operandNum) const
    {
        HY_CHECK_INTERNAL(operandNum < MAX_NUM_OPERAND, "operandNum < MAX_NUM_OPERAND",
                          HY_INSTR_HEADER);
        return uint8_t(abs(operandLength[operandNum]));
    }
    bool isSigned(unsigned operandNum) const
    {
        HY_CHECK_INTERNAL(operandNum < MAX_NUM_OPERAND, "operandNum < MAX_NUM_OPERAND",
                          HY_INSTR_HEADER);
        return operandLength[operandNum] < 0;
    }
    /* Byte offset of operand n counted in units of width 1: 0 for the opcode, 1
   * for the first operand, 1 + its length for the second. */
    uint8_t getOperandOffset(unsigned operandNum) const
    {
        HY_CHECK_ASSERT(operandNum < MAX_NUM_OPERAND, "operandNum < MAX_NUM_OPERAND",
                        HY_INSTR_HEADER);
        uint8_t offset = 0;
        for (unsigned i = 0; i < operandNum; ++i)
            offset = uint8_t(offset + abs(operandLength[i]));
        return offset;
    }
    int getStackPop() const { return stackPop; }
    int getStackPush() const { return stackPush; }

private:
    static constexpr int abs(int v) { return v < 0 ? -v : v; }

    const char *name;
    uint8_t type;
    int8_t totalOperandLength;
    int8_t numOperand;
    int8_t operandLength[4];
    int8_t stackPop;
    int8_t stackPush;
};

/* One bytecode instruction: its bytes (the opcode, then the operands) and its
 * place. A parsed instruction borrows its bytes from the method's code and keeps
 * the pc at which it was read; an instruction built by a client, or copied for
 * insertion, owns a content chunk of CONTENT_CHUNK_SIZE bytes and has no pc
 * (NO_PC) until the code is laid out anew. Code to emit right before and right
 * after the instruction hangs off its before- and after-lists. */
class HY_CLASS HY_Instruction : public HY_ByteCodeBuffer {
    HY_POOLED_CLASS(10000, 2500)
public:
    static const OpcodeInfo opcInfo[256];
    /* The pc of an instruction that is not placed in a code. */
    static const uint32_t NO_PC = 0xFFFFFFFFu;
    static const uint32_t OPCODE_OFFSET = 0;
    static const uint32_t CONTENT_CHUNK_SIZE = 5;
    static const uint32_t CONTENT_HEAP_CAPACITY = 1000;
    static const uint32_t CONTENT_HEAP_INCREMENT = 1000;
    static char DEFAULT_OPCODE;
    static FixedSizeHeap *contentHeap;

    HY_Instruction();
    /* An owned instruction of that opcode; the caller sets the operand bytes. */
    explicit HY_Instruction(OpcodeType op);
    /* Owned copies of the bytes and the width, not placed, no code, empty lists. A
   * switch cannot be copied: its bytes do not fit a content chunk. */
    HY_Instruction(const HY_Instruction &other);
    /* Copies the bytes, pc, code and width; not the lists or the line. */
    HY_Instruction &operator=(const HY_Instruction &other);
    virtual void initialize();
    virtual void finalize();
    virtual ~HY_Instruction();
    /* Reads the operands after the opcode (the stream stands after the opcode). */
    virtual bool readOperand(ByteCodeIStream &bcs, OpcodeType opcode, const HY_Instruction *prev);

    OpcodeType getOpcode() const { return OpcodeType(static_cast<unsigned char>(filebuf[0])); }
    void setOpcode(OpcodeType op);
    const char *getOpcodeName() const { return opcInfo[getOpcode()].getOpcodeName(); }
    HY_InstructionType getType() const { return opcInfo[getOpcode()].getInstructionType(); }
    int getNumOperand() const { return opcInfo[getOpcode()].getNumOperand(); }
    /* Operand bytes at the instruction's width (as an unsigned byte: 255 for a
   * switch, whose length the table does not fix). */
    uint8_t getTotalOperandLength() const
    {
        return uint8_t(operandWidth * uint8_t(opcInfo[getOpcode()].getTotalOperandLength()));
    }
    bool isSignedOperand(unsigned n) const { return opcInfo[getOpcode()].isSigned(n); }
    bool isSwitch() const { return getType() == IT_SWITCH; }
    bool isBranch() const
    {
        HY_InstructionType t = getType();
        return t == IT_CONDITIONAL || t == IT_UNCONDITIONAL || t == IT_JSR;
    }
    bool isWide() const { return operandWidth > 1; }
    /* Whether control can go on to the next instruction (false for goto, the
   * returns, athrow, ret and the switches). */
    bool fallsThrough() const;

    uint32_t getWriteLength() const;
    uint32_t getNextPC() const { return pc + getWriteLength(); }
    uint32_t getPC() const { return pc; }
    void setPC(uint32_t p) { pc = p; }
    uint16_t getLineNumber() const { return lineNumber; }
    void setLineNumber(uint16_t n) { lineNumber = n; }
    uint8_t getOperandWidth() const { return operandWidth; }
    HY_Code *getCode() const { return attr; }
    bool ownsContent() const { return isContentFromPool; }

    uint32_t getUnsignedOperand(unsigned n) const;
    int32_t getSignedOperand(unsigned n) const;
    void setUnsignedOperand(unsigned n, uint32_t v);
    void setSignedOperand(unsigned n, int32_t v);
    void setWide(bool wide);

    /* Stack words the instruction takes and leaves; for field and method
   * references and multianewarray from its operands and the pool of its code
   * (internal error "pool != NULL" without one). */
    uint32_t getStackPop() const;
    uint32_t getStackPush() const;

    /* Parses one instruction at the stream position for code; prev is the
   * instruction before it (a wide prefix doubles the widths). */
    bool read(ByteCodeIStream &bcs, HY_Code *code, const HY_Instruction *prev);
    static bool nextIsBranch(const ByteCodeIStream &bcs);
    static bool nextIsSwitch(const ByteCodeIStream &bcs);
    void write(ByteCodeOStream &bcs) const;
    /* Binds a free instruction to a code, once. */
    void setCode(HY_Code *code);
    void setModified();
    void setModified0();

    /* Code to emit right before this instruction (a copy appended to the end of
   * the before-list) and right after it (a copy put at the front of the
   * after-list): successive insertions nest around the instruction. The
   * instruction must be one of a code (internal error "attr != NULL"); the
   * static-call forms are those of HY_Code. */
    void addBefore(const HY_Instruction &instruction);
    void addBefore(const HY_LinkList &instructions);
    void addBefore(const char *className, const char *methodName, HY_Signature *signature, ...);
    void addBefore(const char *className, const char *methodName, HY_Signature *signature,
                   va_list &args);
    void addAfter(const HY_Instruction &instruction);
    void addAfter(const HY_LinkList &instructions);
    void addAfter(const char *className, const char *methodName, HY_Signature *signature, ...);
    void addAfter(const char *className, const char *methodName, HY_Signature *signature,
                  va_list &args);

    const HY_LinkList &getBeforeList() const { return beforeList; }
    const HY_LinkList &getAfterList() const { return afterList; }

protected:
    friend class HY_Code;
    friend class CodeChangeTable;
    friend HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_Instruction &i);

    /* Gives an owned chunk back and points at the default content. */
    void releaseContent();
    /* An owned chunk for n bytes (at most CONTENT_CHUNK_SIZE). */
    void takeContent(uint32_t n);
    /* Byte offset and byte length of operand n at this width. */
    void operandPlace(unsigned n, int32_t &offset, int32_t &length) const;
    uint32_t readRaw(int32_t offset, int32_t length) const;
    void writeRaw(int32_t offset, int32_t length, uint32_t v);
    void checkInvariant() const;
    HY_Code *requireCode() const;
    /* The instruction whose list takes code inserted before (or after) this one:
   * a wide prefix and the instruction it widens are one instruction of the
   * JVM, so code before the widened instruction goes before its prefix and
   * code after the prefix goes after the instruction it widens. */
    HY_Instruction *insertionPoint(bool before);
    void insertCopies(const HY_LinkList &instructions, bool before);
    void insertCall(const char *className, const char *methodName, HY_Signature *signature,
                    va_list &args, bool before);
    void initialize0();
    void finalize0();

    uint32_t pc;
    uint16_t lineNumber;
    uint8_t operandWidth;
    bool isContentFromPool;
    HY_Code *attr;
    HY_ConstantPool *pool;
    HY_LinkList beforeList;
    HY_LinkList afterList;
};

HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_Instruction &i);

#endif
