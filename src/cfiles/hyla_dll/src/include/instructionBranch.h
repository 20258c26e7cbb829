#ifndef HY_INSTRUCTIONBRANCH_H
#define HY_INSTRUCTIONBRANCH_H

#include <stdint.h>

#include <iosfwd>

#include "instruction.h"
#include "vector.h"

class CodeChangeTable;

#define HY_BRANCH_HEADER "classInfo\\include\\instructionBranch"

/* A conditional branch, goto or jsr (and their 32-bit forms). The target is kept
 * as a pc of the code as read, so it survives insertion anywhere in the method;
 * a target given as a relative offset is written as it stands. */
class HY_CLASS HY_InstructionBranch : public HY_Instruction {
    HY_POOLED_CLASS(1000, 1000)
public:
    enum CheckOffsetResult {
        OFFSET_FITS = 0,
        OFFSET_EXPANDED = 1,
        OFFSET_TOO_FAR = 2
    };

    HY_InstructionBranch();
    /* op must be a branch (assertion "isBranch()"). */
    explicit HY_InstructionBranch(OpcodeType op);
    HY_InstructionBranch(const HY_InstructionBranch &other);
    HY_InstructionBranch &operator=(const HY_InstructionBranch &other);
    /* From any instruction: a branch's target is taken along; a plain instruction
   * with a branch opcode carries its relative offset in its bytes. */
    HY_InstructionBranch &assign(const HY_Instruction &other);
    virtual void initialize();
    virtual void finalize();
    virtual ~HY_InstructionBranch();
    virtual bool readOperand(ByteCodeIStream &bcs, OpcodeType opcode, const HY_Instruction *prev);
    /* Checks that the offset of the new layout fits the operand (a branch that
   * does not fit stops the write) and, for an inserted branch, puts it into its
   * bytes. A parsed branch's bytes in the code are never changed: the code
   * writer writes the new offset. */
    virtual void adjustOffset(const CodeChangeTable &table);
    /* Whether the offset of the new layout fits; a 16-bit one that does not
   * widens the branch (OFFSET_EXPANDED). A conditional branch in a method with
   * stack-map frames is not widened (OFFSET_TOO_FAR): its widened form would
   * need two frames of its own. */
    virtual CheckOffsetResult checkOffset(const CodeChangeTable &table);
    /* Widening: a goto or jsr becomes three nops followed by a goto_w or jsr_w
   * to the target; a conditional branch jumps 6 ahead onto a goto_w to the
   * target, which a goto +8 right after it skips. */
    virtual void expand();
    /* The relative offset the branch carries in the new layout. */
    int64_t getNewOffset(const CodeChangeTable &table) const;

    uint32_t getTargetPC() const { return targetPC; }
    void setTargetPC(uint32_t target)
    {
        targetPC = target;
        targetIsOffset = false;
    }
    void setTargetOffset(int32_t offset)
    {
        targetPC = uint32_t(offset);
        targetIsOffset = true;
    }
    bool isTargetOffset() const { return targetIsOffset; }
    /* ifeq to if_acmpne, ifnull and ifnonnull. */
    bool isConditionBranch() const;

protected:
    friend class HY_Code;
    friend HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_InstructionBranch &b);
    void initializeBranch();

    uint32_t targetPC;
    bool targetIsOffset;
};

HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_InstructionBranch &b);

/* tableswitch and lookupswitch, always parsed: the bytes are the window into the
 * code (opcode, 0 to 3 padding bytes, the fixed fields and the table). The
 * default target is the branch's target; the cases' targets and values are kept
 * in table order. */
class HY_CLASS HY_InstructionSwitch : public HY_InstructionBranch {
    HY_POOLED_CLASS(100, 100)
public:
    static const uint8_t TABLE_SWITCH_FIELD_SIZE = 4;
    static const uint8_t LOOKUP_SWITCH_FIELD_SIZE = 8;
    static const uint8_t DEFAULT_FIELD_OFFSET = 0;
    static const uint8_t DEFAULT_FIELD_SIZE = 4;
    static const uint8_t LOW_FIELD_OFFSET = 4;
    static const uint8_t LOW_FIELD_SIZE = 4;
    static const uint8_t HIGH_FIELD_OFFSET = 8;
    static const uint8_t HIGH_FIELD_SIZE = 4;
    static const uint8_t NPAIRS_FIELD_OFFSET = 4;
    static const uint8_t NPAIRS_FIELD_SIZE = 4;
    static const uint8_t TABLE_SWITCH_ENTRY_OFFSET = 12;
    static const uint8_t LOOKUP_SWITCH_ENTRY_OFFSET = 8;
    static const uint8_t SWITCH_FIRST_TARGET_OFFSET = 12;
    static const uint8_t MAX_PADDING = 3;

    HY_InstructionSwitch();
    /* A switch's bytes do not fit a content chunk: it is neither copied nor
   * assigned. */
    HY_InstructionSwitch(const HY_InstructionSwitch &) = delete;
    HY_InstructionSwitch &operator=(const HY_InstructionSwitch &) = delete;
    virtual void initialize();
    virtual void finalize();
    virtual ~HY_InstructionSwitch();
    virtual bool readOperand(ByteCodeIStream &bcs, OpcodeType opcode, const HY_Instruction *prev);
    virtual void adjustOffset(const CodeChangeTable &table);
    /* Switch offsets are 32 bits wide: they always fit. */
    virtual CheckOffsetResult checkOffset(const CodeChangeTable &table);
    virtual void expand();
    /* What initialize does, spelled as it always was. */
    virtual void intialize();

    /* Padding bytes after the opcode at the switch's pc: 3 - (pc mod 4). */
    uint8_t getNumPadding() const { return uint8_t(((pc + 4) & 0xFCu) - pc - 1); }
    HY_Vector::Enumeration *getTargets();
    HY_Vector::Enumeration *getCases();
    uint32_t getNbrCases() const { return nbrCases; }
    uint8_t getEntrySize() const { return entrySize; }
    /* Case k (from 0, in table order): its value and its target pc. */
    int32_t getCase(uint32_t k) const;
    uint32_t getTarget(uint32_t k) const;
    /* The new relative offset of case k's target (the default's for k = -1). */
    int64_t getNewOffset(const CodeChangeTable &table, int64_t k) const;

protected:
    friend class HY_Code;
    friend HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_InstructionSwitch &s);
    void finalizeSwitch();

    HY_Vector targets;
    HY_Vector cases;
    uint32_t nbrCases;
    uint8_t entrySize;
};

HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_InstructionSwitch &s);

#endif
