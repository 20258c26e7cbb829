#ifndef HY_BASICBLOCK_H
#define HY_BASICBLOCK_H

#include <stdint.h>

#include <iosfwd>

#include "linkList.h"
#include "pooledClass.h"

class HY_Instruction;

#define HY_BLOCK_HEADER "classInfo\\include\\basicBlock"

/* A basic block of a method's code: its instructions in pc order. The block only
 * refers to them; they belong to the code. */
class HY_CLASS HY_BasicBlock : public HY_LinkList {
    HY_POOLED_CLASS(1000, 500)
public:
    HY_BasicBlock() {}
    virtual ~HY_BasicBlock();

    /* The pc of the first and of the last instruction; an empty block fails the
   * internal check "!instr.isEmpty()". */
    uint32_t getStartPC() const;
    uint32_t getEndPC() const;
    HY_LinkList::Enumeration *getInstructions();
    using HY_LinkList::append;
    void append(HY_Instruction *instruction);
    HY_Instruction *getFirstInstruction() const;
    HY_Instruction *getLastInstruction() const;
};

HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_BasicBlock &b);

#endif
