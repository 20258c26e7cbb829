// Basic blocks: runs of instructions that are entered only at their first and
// left only after their last.

#include "basicBlock.h"

#include <iomanip>
#include <ostream>

#include "instruction.h"
#include "pooledClassDef.h"
#include "recovery.h"

#define HY_BLOCK_SOURCE "ClassInfo\\basicBlock"

using hyla::guarded;

HY_POOLED_CLASS_DEF(HY_BasicBlock, HY_BLOCK_HEADER, true)

HY_BasicBlock::~HY_BasicBlock() {}

HY_Instruction *HY_BasicBlock::getFirstInstruction() const
{
    return guarded([&] {
        HY_CHECK_INTERNAL(!isEmpty(), "!instr.isEmpty()", HY_BLOCK_SOURCE);
        return static_cast<HY_Instruction *>(getHeadLinkNode()->getContent());
    });
}

HY_Instruction *HY_BasicBlock::getLastInstruction() const
{
    return guarded([&] {
        HY_CHECK_INTERNAL(!isEmpty(), "!instr.isEmpty()", HY_BLOCK_SOURCE);
        return static_cast<HY_Instruction *>(
            static_cast<HY_LinkList::Node *>(getTailNode())->getContent());
    });
}

uint32_t HY_BasicBlock::getStartPC() const
{
    return guarded([&] { return getFirstInstruction()->getPC(); });
}

uint32_t HY_BasicBlock::getEndPC() const
{
    return guarded([&] { return getLastInstruction()->getPC(); });
}

HY_LinkList::Enumeration *HY_BasicBlock::getInstructions()
{
    return guarded([&] { return getEnumeration(); });
}

void HY_BasicBlock::append(HY_Instruction *instruction)
{
    guarded([&] { HY_LinkList::append(instruction); });
}

std::ostream &operator<<(std::ostream &os, const HY_BasicBlock &b)
{
    os << "================ BasicBlock Start ========================" << '\n';
    bool first = true;
    uint16_t line = 0;
    for (HY_LinkList::Node *n = b.getHeadLinkNode(); n != nullptr;
         n = n == b.getTailNode() ? nullptr : n->getNextNode()) {
        const HY_Instruction *i = static_cast<const HY_Instruction *>(n->getContent());
        os << '\t';
        if (first || i->getLineNumber() != line)
            os << std::setw(6) << i->getLineNumber();
        else
            os << std::setw(6) << "";
        line = i->getLineNumber();
        first = false;
        os << *i << '\n';
    }
    return os << "================= BasicBlock End =========================" << '\n';
}
