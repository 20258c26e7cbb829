// Branches and switches: their targets as pcs of the code as read, their parse
// and their text form.

#include "instructionBranch.h"

#include <string.h>

#include <iomanip>
#include <ostream>

#include "byteCodeIStream.h"
#include "pooledClassDef.h"
#include "recovery.h"

#define HY_BRANCH_SOURCE "ClassInfo\\instructionBranch"

using hyla::guarded;

const uint8_t HY_InstructionSwitch::TABLE_SWITCH_FIELD_SIZE;
const uint8_t HY_InstructionSwitch::LOOKUP_SWITCH_FIELD_SIZE;
const uint8_t HY_InstructionSwitch::DEFAULT_FIELD_OFFSET;
const uint8_t HY_InstructionSwitch::DEFAULT_FIELD_SIZE;
const uint8_t HY_InstructionSwitch::LOW_FIELD_OFFSET;
const uint8_t HY_InstructionSwitch::LOW_FIELD_SIZE;
const uint8_t HY_InstructionSwitch::HIGH_FIELD_OFFSET;
const uint8_t HY_InstructionSwitch::HIGH_FIELD_SIZE;
const uint8_t HY_InstructionSwitch::NPAIRS_FIELD_OFFSET;
const uint8_t HY_InstructionSwitch::NPAIRS_FIELD_SIZE;
const uint8_t HY_InstructionSwitch::TABLE_SWITCH_ENTRY_OFFSET;
const uint8_t HY_InstructionSwitch::LOOKUP_SWITCH_ENTRY_OFFSET;
const uint8_t HY_InstructionSwitch::SWITCH_FIRST_TARGET_OFFSET;
const uint8_t HY_InstructionSwitch::MAX_PADDING;

HY_POOLED_CLASS_DEF(HY_InstructionBranch, HY_BRANCH_HEADER, true)
HY_POOLED_CLASS_DEF(HY_InstructionSwitch, HY_BRANCH_HEADER, true)

// ---- branches

HY_InstructionBranch::HY_InstructionBranch() : targetPC(0), targetIsOffset(false) {}

HY_InstructionBranch::HY_InstructionBranch(OpcodeType op)
    : HY_Instruction(op), targetPC(0), targetIsOffset(false)
{
    guarded([&] { HY_CHECK_ASSERT(isBranch(), "isBranch()", HY_BRANCH_SOURCE); });
}

HY_InstructionBranch::HY_InstructionBranch(const HY_InstructionBranch &other)
    : HY_Instruction(other), targetPC(other.targetPC), targetIsOffset(other.targetIsOffset)
{}

HY_InstructionBranch &HY_InstructionBranch::operator=(const HY_InstructionBranch &other)
{
    HY_Instruction::operator=(other);
    targetPC = other.targetPC;
    targetIsOffset = other.targetIsOffset;
    return *this;
}

HY_InstructionBranch &HY_InstructionBranch::assign(const HY_Instruction &other)
{
    return guarded([&]() -> HY_InstructionBranch & {
        const HY_InstructionBranch *b = dynamic_cast<const HY_InstructionBranch *>(&other);
        if (b != nullptr)
            return *this = *b;
        HY_Instruction::operator=(other);
        // A plain instruction built with a branch opcode: its bytes hold the offset.
        targetPC = isBranch() ? uint32_t(getSignedOperand(1)) : 0;
        targetIsOffset = true;
        return *this;
    });
}

HY_InstructionBranch::~HY_InstructionBranch() {}

void HY_InstructionBranch::initializeBranch()
{
    initialize0();
    targetPC = 0;
    targetIsOffset = false;
}

void HY_InstructionBranch::initialize()
{
    initializeBranch();
}

void HY_InstructionBranch::finalize()
{
    finalize0();
}

bool HY_InstructionBranch::isConditionBranch() const
{
    OpcodeType op = getOpcode();
    return (op >= opc_ifeq && op <= opc_if_acmpne) || op == opc_ifnull || op == opc_ifnonnull;
}

bool HY_InstructionBranch::readOperand(ByteCodeIStream &bcs, OpcodeType opcode,
                                       const HY_Instruction *prev)
{
    HY_InstructionType t = opcInfo[opcode].getInstructionType();
    HY_CHECK_ASSERT(t == IT_CONDITIONAL || t == IT_UNCONDITIONAL || t == IT_JSR,
                    "opcInfo[opcode].getInstructionType() == IT_CONDITIONAL || "
                    "opcInfo[opcode].getInstructionType() == IT_UNCONDITIONAL || "
                    "opcInfo[opcode].getInstructionType() == IT_JSR",
                    HY_BRANCH_SOURCE);
    int32_t at = bcs.getCurrPos();
    int length = opcInfo[opcode].getOperandLength(1) * operandWidth;
    int32_t offset;
    if (length == 2)
        offset = bcs.s2bytes(at);
    else if (length == 4)
        offset = bcs.s4bytes(at);
    else
        HY_InternalError("length == 2 || length == 4", HY_BRANCH_SOURCE, __LINE__);
    targetPC = pc + uint32_t(offset);
    targetIsOffset = false;
    return HY_Instruction::readOperand(bcs, opcode, prev);
}

std::ostream &operator<<(std::ostream &os, const HY_InstructionBranch &b)
{
    os << std::setw(6) << b.pc << ' ' << b.getOpcodeName();
    int count = b.getNumOperand();
    for (int n = 1; n <= count && n <= 2; ++n) {
        os << ' ';
        if (b.isSignedOperand(unsigned(n)))
            os << b.getSignedOperand(unsigned(n));
        else
            os << b.getUnsignedOperand(unsigned(n));
    }
    return os << " (Target: " << b.targetPC << ") ";
}

// ---- switches

HY_InstructionSwitch::HY_InstructionSwitch() : nbrCases(0), entrySize(0) {}

HY_InstructionSwitch::~HY_InstructionSwitch()
{
    finalizeSwitch();
}

void HY_InstructionSwitch::initialize()
{
    intialize();
}

void HY_InstructionSwitch::intialize()
{
    initializeBranch();
    nbrCases = 0;
    entrySize = 0;
}

void HY_InstructionSwitch::finalize()
{
    finalizeSwitch();
    finalize0();
}

void HY_InstructionSwitch::finalizeSwitch()
{
    targets.removeAll();
    cases.removeAll();
}

bool HY_InstructionSwitch::readOperand(ByteCodeIStream &bcs, OpcodeType opcode,
                                       const HY_Instruction *prev)
{
    HY_CHECK_ASSERT(prev == nullptr || prev->getOpcode() != opc_wide,
                    "lastInstr == NULL || lastInstr->getOpcode() != opc_wide", HY_BRANCH_SOURCE);
    uint8_t padding = getNumPadding();
    HY_CHECK_ASSERT(int64_t(bcs.getCurrPos()) + padding <= bcs.getBufferLength(),
                    "currpos <= buflen", HY_BCIS_HEADER);
    bcs.setCurrPos(bcs.getCurrPos() + padding);
    targetPC = pc + uint32_t(bcs.curr_s4bytes());
    targetIsOffset = false;
    int64_t remaining;
    if (opcode == opc_tableswitch) {
        entrySize = TABLE_SWITCH_FIELD_SIZE;
        int32_t low = bcs.curr_s4bytes();
        int32_t high = bcs.curr_s4bytes();
        // A table whose bounds are the wrong way round has no size.
        HY_CHECK_ASSERT(low <= high, "low <= high", HY_BRANCH_SOURCE);
        int64_t n = int64_t(high) - low + 1;
        remaining = int64_t(bcs.getBufferLength()) - bcs.getCurrPos();
        HY_CHECK_ASSERT(n * 4 <= remaining, "offset >= 0 && offset + 4 <= buflen", HY_BCB_HEADER);
        nbrCases = uint32_t(n);
        for (int64_t i = 0; i < n; ++i) {
            cases.append(reinterpret_cast<void *>(intptr_t(int32_t(low + i))));
            targets.append(reinterpret_cast<void *>(uintptr_t(pc + uint32_t(bcs.curr_s4bytes()))));
        }
    } else {
        HY_CHECK_ASSERT(opcode == opc_lookupswitch, "opcode == opc_lookupswitch", HY_BRANCH_SOURCE);
        entrySize = LOOKUP_SWITCH_FIELD_SIZE;
        uint32_t npairs = bcs.curr_u4bytes();
        remaining = int64_t(bcs.getBufferLength()) - bcs.getCurrPos();
        HY_CHECK_ASSERT(int64_t(npairs) * 8 <= remaining, "offset >= 0 && offset + 4 <= buflen",
                        HY_BCB_HEADER);
        nbrCases = npairs;
        for (uint32_t i = 0; i < npairs; ++i) {
            cases.append(reinterpret_cast<void *>(intptr_t(bcs.curr_s4bytes())));
            targets.append(reinterpret_cast<void *>(uintptr_t(pc + uint32_t(bcs.curr_s4bytes()))));
        }
    }
    return true;
}

HY_Vector::Enumeration *HY_InstructionSwitch::getTargets()
{
    return guarded([&] { return targets.getEnumeration(); });
}

HY_Vector::Enumeration *HY_InstructionSwitch::getCases()
{
    return guarded([&] { return cases.getEnumeration(); });
}

int32_t HY_InstructionSwitch::getCase(uint32_t k) const
{
    return guarded([&] {
        HY_CHECK_ASSERT(k < nbrCases, "k < getNbrCases()", HY_BRANCH_SOURCE);
        return int32_t(intptr_t(const_cast<HY_Vector &>(cases).getIndex(k)));
    });
}

uint32_t HY_InstructionSwitch::getTarget(uint32_t k) const
{
    return guarded([&] {
        HY_CHECK_ASSERT(k < nbrCases, "k < getNbrCases()", HY_BRANCH_SOURCE);
        return uint32_t(uintptr_t(const_cast<HY_Vector &>(targets).getIndex(k)));
    });
}

namespace {

void switchLine(std::ostream &os, const char *label, int32_t value, bool isDefault, int32_t offset,
                uint32_t pc)
{
    os << '\n' << std::setw(15) << "";
    if (isDefault)
        os << std::setw(10) << label;
    else
        os << std::setw(10) << value;
    os << " :" << std::setw(4) << offset << " (Target : " << std::setw(4) << pc + uint32_t(offset)
       << ")";
}

} // namespace

std::ostream &operator<<(std::ostream &os, const HY_InstructionSwitch &s)
{
    os << std::setw(6) << s.pc << ' ' << s.getOpcodeName() << ' ' << s.nbrCases;
    // Offsets and values come from the bytes, after the padding of the pc as read.
    int32_t at = 1 + s.getNumPadding();
    switchLine(os, "default", 0, true, s.s4bytes(at + HY_InstructionSwitch::DEFAULT_FIELD_OFFSET),
               s.pc);
    if (s.getOpcode() == opc_tableswitch) {
        int32_t low = s.s4bytes(at + HY_InstructionSwitch::LOW_FIELD_OFFSET);
        for (uint32_t k = 0; k < s.nbrCases; ++k)
            switchLine(os, nullptr, low + int32_t(k), false,
                       s.s4bytes(at + HY_InstructionSwitch::TABLE_SWITCH_ENTRY_OFFSET + 4 * k),
                       s.pc);
    } else {
        for (uint32_t k = 0; k < s.nbrCases; ++k) {
            int32_t e = at + HY_InstructionSwitch::LOOKUP_SWITCH_ENTRY_OFFSET + 8 * int32_t(k);
            switchLine(os, nullptr, s.s4bytes(e), false, s.s4bytes(e + 4), s.pc);
        }
    }
    return os;
}
