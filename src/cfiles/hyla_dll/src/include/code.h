#ifndef HY_CODE_H
#define HY_CODE_H

#include <stdarg.h>
#include <stdint.h>

#include <iosfwd>

#include "attribute.h"
#include "bitSet.h"
#include "exceptionTable.h"
#include "instruction.h"
#include "linkList.h"

class ByteCodeOStream;
class CodeChangeTable;
class HY_BasicBlock;
class HY_LineNumberTable;
class HY_MethodInfo;
class HY_Signature;
struct HY_CodeTables;

#define HY_CODE_HEADER "classInfo\\include\\code"

/* The Code attribute of one method, kept over its bytes and parsed as far as a
 * caller asks: first the tail (exception table and nested attributes), then the
 * instructions, then the basic blocks. It owns every instruction it parsed, kept
 * in pc order, by category and by source line, and every copy that insertion
 * placed into it.
 *
 * Insertion never moves the method's own instructions: it hangs copies of the
 * new ones off the before- and after-lists of the instructions where they
 * belong. Everything a caller reads stays in the pcs of the code as read (the
 * instructions, the exception and line tables); the new layout exists while
 * the code is checked and written, when every table that holds pcs (the
 * exception table, the line, local-variable and local-variable-type tables, the
 * stack-map frames and the code's type annotations) is moved through one change
 * table. Writing the code never changes the class bytes it was read from. */
class HY_CLASS HY_Code : public HY_MemberAttribute {
    HY_POOLED_CLASS(500, 250)
public:
    static const char *const ATTRIBUTE_NAME;
    static const char *const JAVA_LANG_STRING;
    static const char PADDING_CHARS[4];
    static const uint32_t MAX_STACK_OFFSET = 0;
    static const uint32_t MAX_LOCALS_OFFSET = 2;
    static const uint32_t CODE_LENGTH_OFFSET = 4;
    static const uint32_t CODE_OFFSET = 8;
    static const uint32_t CODE_HEADER_LENGTH = 8;
    static const uint32_t ATTRIBUTE_COUNT_FIELD_SIZE = 2;
    /* The longest code a Code attribute can hold. */
    static const uint32_t MAX_CODE_LENGTH = 65535;

    HY_Code()
        : codeFlags(0), initialOffset(0), lineNumberTable(nullptr), insertedLength(0), cc(nullptr),
          tables(nullptr), catchAll(nullptr), throwableClass(0)
    {}
    HY_Code(const HY_Code &) = default;
    HY_Code &operator=(const HY_Code &) = default;
    virtual void initialize();
    virtual void finalize();
    virtual ~HY_Code();
    /* The bytes the attribute takes when written (laid out anew when code was
   * inserted). */
    virtual uint32_t getWriteLength() const;

    void parse();
    void parseCode();
    void parseBasicBlocks();
    bool isParsed() const { return (codeFlags & PARSED) != 0; }
    bool isCodeParsed() const { return (codeFlags & PARSED_CODE) != 0; }
    /* Instructions were inserted; the code is laid out anew when written. */
    bool isChanged() const { return (codeFlags & CHANGED_CODE) != 0; }
    bool hasExceptionTable();
    HY_ExceptionTable *getExceptionTable();
    bool hasLineNumberTable();
    HY_LineNumberTable *getLineNumberTable();
    HY_LinkList::Enumeration *getAttributes();
    /* The code's StackMapTable attribute, or null. */
    const HY_CodeAttribute *getStackMapTable();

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
    const HY_LinkList &getInstructionList(HY_InstructionType t);
    const HY_LinkList &getBasicBlockList();
    /* Takes the instruction at the stream position from the pool of its kind and
   * appends it to the lists. */
    HY_Instruction *parseInstruction(ByteCodeIStream &bcs, HY_Instruction *prev);

    /* ---- insertion. addBefore: at the method's entry, before its first
   * instruction; addAfter: before every return instruction (athrow and
   * exception exits get nothing). The static-call forms push one value per
   * parameter of the descriptor from the trailing arguments (an int for B, I
   * and S, a text for java/lang/String) and call className.methodName. */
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
    /* A copy of the instruction owned by the code (free-standing: inserted code
   * has no pc until the code is laid out). */
    HY_Instruction *addInstruction(const HY_Instruction &instruction);
    /* Copies of every instruction of the list, each also appended to out. */
    HY_LinkList &addInstruction(const HY_LinkList &list, HY_LinkList &out);
    HY_Instruction *addInstruction0(const HY_Instruction &instruction);
    void generateMethodCallingInstructions(HY_LinkList &list, uint16_t index, va_list &args);
    void generateParameterPassingInstructions(HY_LinkList &list, const HY_Signature &signature,
                                              va_list &args);
    /* A handler around the whole body for any exception: copies of the
   * instructions go at the very end of the code, after everything else, and an
   * exception entry from the initial offset up to them, placed after every
   * other entry, makes them the handler; they start with the exception on the
   * stack and must end the method (athrow). From class version 50 on the
   * handler gets a frame of its own (no locals, a java/lang/Throwable). Not for
   * a constructor: before its super call the JVM lets no handler leave this
   * uninitialized. */
    void addCatchAll(const HY_LinkList &handler);
    /* The body of a new, empty code. */
    void setInitialInstructions(const HY_Instruction &instruction);
    void setInitialInstructions(const HY_LinkList &instructions);
    /* The new pc that jumps, switch targets and exception-table pcs that pointed
   * at pc 0 receive (0: the first byte of the new code). */
    void setInitialOffset(uint32_t offset);
    uint32_t getInitialOffset() const { return initialOffset; }
    /* 65535 less the code length, 3 per switch and the bytes inserted so far. */
    int32_t getRemainingCapacity();
    uint32_t getInsertedLength() const { return insertedLength; }

    /* ---- the new layout. checkOffsets widens the branches that no longer reach
   * and says whether the code can be written: false when it would pass 65535
   * bytes, when a conditional branch would have to be widened in a method with
   * stack-map frames, or when inserted code lies behind an instruction that
   * does not fall through where no frame can be given to it. */
    void updateCodeChangeTable();
    bool checkOffsets();
    /* Checks that every branch and switch offset fits the new layout (a branch
   * that was not widened and does not reach fails); the offsets themselves are
   * computed when the code is written. */
    void adjustOffsets();
    void writeCode(ByteCodeOStream &bcs);
    void write(ByteCodeOStream &bcs);
    /* The change table of the current insertions, or null before any. */
    const CodeChangeTable *getChangeTable();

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
    friend class HY_InstructionBranch;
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
    void releaseLayout();
    void checkHeader() const;
    void requireCode();
    void markInserted();
    /* The code must be rebuilt when written: instructions inserted, or exception
   * entries added. */
    bool isRebuilt() const;
    /* The moved tables of the current layout (made on first use after a
   * change), and whether the layout can be written. */
    const HY_CodeTables &movedTables();
    /* Moves the stack-map frames, the local-variable tables and the type
   * annotations through the change table (codeTables.cpp). */
    HY_CodeTables *moveTables();
    bool layoutFits();
    void requireLayout();
    void writeInstruction(ByteCodeOStream &bcs, const HY_Instruction &i, bool parsed);
    void writeInserted(ByteCodeOStream &bcs, const HY_LinkList *list);
    HY_Instruction *firstInstruction();
    HY_LinkList &returnInstructions();

    HY_ExceptionTable exceptionTable;
    HY_LinkList codeAttributes;
    uint32_t codeFlags;
    uint32_t initialOffset;
    HY_LineNumberTable *lineNumberTable;
    HY_LinkList insertedInstructions;
    HY_LinkList insertedBranches;
    uint32_t insertedLength;
    CodeChangeTable *cc;
    HY_CodeTables *tables;
    /* The first instruction of the catch-all handler, or null. */
    HY_Instruction *catchAll;
    uint16_t throwableClass;
    /* The parsed instructions last: a body that is copied through never
   * touches them, and what it does touch stays on a few cache lines. */
    HY_LinkList opc;
    HY_LinkList opcByType[HY_INSTRUCTION_TYPE_COUNT];
    HY_LinkList opcByLine;
    HY_LinkList basicBlocks;
};

/* "Method ", the method, then one line per instruction with its line number
 * where it changes, then the exception table. */
HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_Code &c);

/* A count of bytes a client plans to insert, to compare with the remaining
 * capacity before inserting. */
class HY_CLASS HY_CodeSegmentLength {
public:
    HY_CodeSegmentLength() : length(0) {}
    HY_CodeSegmentLength &operator=(const HY_CodeSegmentLength &other) = default;
    operator unsigned long() const { return length; }
    HY_CodeSegmentLength &add(HY_Instruction &instruction);
    HY_CodeSegmentLength &add(HY_LinkList &instructions);
    /* What a static call with these argument values takes at most: 3 for the
   * invokestatic and per parameter 2 or 3 for an int (bipush, sipush or ldc_w),
   * 3 for a text (ldc_w); the count stops at an object of another class. */
    HY_CodeSegmentLength &addMethodCall(HY_Signature *signature, ...);

private:
    uint32_t length;
};

#endif
