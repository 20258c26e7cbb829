#ifndef HY_BASICBLOCK_H
#define HY_BASICBLOCK_H

#include <stdarg.h>
#include <stdint.h>

#include <iosfwd>

#include "linkList.h"
#include "pooledClass.h"

class HY_Instruction;
class HY_Signature;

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

    /* addBefore: before the block's first instruction; addAfter: before its last
   * instruction (which may transfer control), not after it. An empty block
   * fails the internal check "!instr.isEmpty()". */
    void addBefore(const HY_Instruction &instruction);
    void addBefore(const HY_LinkList &instructions);
    void addBefore(const char *className, const char *methodName, HY_Signature *signature, ...);
    void addAfter(const HY_Instruction &instruction);
    void addAfter(const HY_LinkList &instructions);
    void addAfter(const char *className, const char *methodName, HY_Signature *signature, ...);
};

HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_BasicBlock &b);

#endif
