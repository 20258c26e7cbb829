// Branches and switches: their targets as pcs of the code as read, their parse
// and their text form.

#include "instructionBranch.h"

#include <stdint.h>
#include <string.h>

#include <iomanip>
#include <ostream>

#include "byteCodeIStream.h"
#include "code.h"
#include "codeChangeTable.h"
#include "pooledClassDef.h"
#include "recovery.h"

// Adds jump targets to instructions and works out their offsets when the code around them grows.
// Parsing turns relative offsets into absolute pcs of the code as read, and a CodeChangeTable
// later maps these to the new layout. checkOffset comes first, since it may insert wide jumps that
// change the layout again; adjustOffset then makes the final range checks and fills in inserted
// branches. In targetPC lies a pc or, when targetIsOffset is set, a ready offset that no table
// changes.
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

// The base copy has no pc or code, but the target is kept, so the copy still aims at the same
// instruction of the method.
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

// Also accepts a plain instruction that merely has a branch opcode. A goto with the bytes FF FD
// gets targetPC = uint32_t(-3), which getNewOffset casts back to -3. For an opcode that is no
// branch the target is 0.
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
    // The opcodes from ifeq to if_acmpne are consecutive; the two null tests lie apart from them.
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
    // The offset is read without moving the stream; the base method called at the end steps over
    // it.
    int32_t at = bcs.getCurrPos();
    int length = opcInfo[opcode].getOperandLength(1) * operandWidth;
    int32_t offset;
    if (length == 2)
        offset = bcs.s2bytes(at);
    else if (length == 4)
        offset = bcs.s4bytes(at);
    else
        HY_InternalError("length == 2 || length == 4", HY_BRANCH_SOURCE, __LINE__);
    // Offsets count from the opcode's own pc, and a negative one works through unsigned wrap: pc
    // 20 with offset -5 gives 15.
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
    // Both vectors hold plain numbers cast to pointers, so there is nothing to free behind them.
    targets.removeAll();
    cases.removeAll();
}

bool HY_InstructionSwitch::readOperand(ByteCodeIStream &bcs, OpcodeType opcode,
                                       const HY_Instruction *prev)
{
    HY_CHECK_ASSERT(prev == nullptr || prev->getOpcode() != opc_wide,
                    "lastInstr == NULL || lastInstr->getOpcode() != opc_wide", HY_BRANCH_SOURCE);
    // The first field must begin at a multiple of four from the start of the code. At pc 5 the
    // operands would start at 6, so 2 bytes are skipped to reach 8. This needs the pc, which read
    // has set before.
    uint8_t padding = getNumPadding();
    HY_CHECK_ASSERT(int64_t(bcs.getCurrPos()) + padding <= bcs.getBufferLength(),
                    "currpos <= buflen", HY_BCIS_HEADER);
    bcs.setCurrPos(bcs.getCurrPos() + padding);
    // The default target goes to targetPC and is not among the targets of the cases. Like those,
    // it is relative to the opcode's pc, not to the field.
    targetPC = pc + uint32_t(bcs.curr_s4bytes());
    targetIsOffset = false;
    int64_t remaining;
    if (opcode == opc_tableswitch) {
        entrySize = TABLE_SWITCH_FIELD_SIZE;
        int32_t low = bcs.curr_s4bytes();
        int32_t high = bcs.curr_s4bytes();
        // A table whose bounds are the wrong way round has no size.
        HY_CHECK_ASSERT(low <= high, "low <= high", HY_BRANCH_SOURCE);
        // Computed in 64 bits, since the full int range has 2^32 values. Bounds 3 and 5 give n = 3
        // and the cases 3, 4 and 5.
        int64_t n = int64_t(high) - low + 1;
        remaining = int64_t(bcs.getBufferLength()) - bcs.getCurrPos();
        // Checked before the loop, so a huge count fails at once instead of filling the vectors
        // first; it also ensures that n fits nbrCases.
        HY_CHECK_ASSERT(n * 4 <= remaining, "offset >= 0 && offset + 4 <= buflen", HY_BCB_HEADER);
        nbrCases = uint32_t(n);
        for (int64_t i = 0; i < n; ++i) {
            cases.append(reinterpret_cast<void *>(intptr_t(int32_t(low + i))));
            targets.append(reinterpret_cast<void *>(uintptr_t(pc + uint32_t(bcs.curr_s4bytes()))));
        }
    } else {
        HY_CHECK_ASSERT(opcode == opc_lookupswitch, "opcode == opc_lookupswitch", HY_BRANCH_SOURCE);
        entrySize = LOOKUP_SWITCH_FIELD_SIZE;
        // Read as unsigned, so a count with the top bit set is huge and fails the size check. 0 is
        // accepted and leaves just the default.
        uint32_t npairs = bcs.curr_u4bytes();
        remaining = int64_t(bcs.getBufferLength()) - bcs.getCurrPos();
        HY_CHECK_ASSERT(int64_t(npairs) * 8 <= remaining, "offset >= 0 && offset + 4 <= buflen",
                        HY_BCB_HEADER);
        nbrCases = npairs;
        for (uint32_t i = 0; i < npairs; ++i) {
            // Each pair is the value and then its offset. Both vectors grow together, so index k
            // means the same case in each.
            cases.append(reinterpret_cast<void *>(intptr_t(bcs.curr_s4bytes())));
            targets.append(reinterpret_cast<void *>(uintptr_t(pc + uint32_t(bcs.curr_s4bytes()))));
        }
    }
    return true;
}

// Enumerates the case targets only, as pcs of the code as read; the default must be asked for
// separately.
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
        // Undoes the cast made in readOperand; going through intptr_t keeps negative case values.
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

// The value is ignored for the default line and the label for the others, so the label may be null
// there.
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
        // A jump table stores no case values; the value of entry k is low + k.
        for (uint32_t k = 0; k < s.nbrCases; ++k)
            switchLine(os, nullptr, low + int32_t(k), false,
                       s.s4bytes(at + HY_InstructionSwitch::TABLE_SWITCH_ENTRY_OFFSET + 4 * k),
                       s.pc);
    } else {
        for (uint32_t k = 0; k < s.nbrCases; ++k) {
            // A pair takes 8 bytes, the value and 4 bytes later the offset, so pair 2 starts 16
            // bytes after the first.
            int32_t e = at + HY_InstructionSwitch::LOOKUP_SWITCH_ENTRY_OFFSET + 8 * int32_t(k);
            switchLine(os, nullptr, s.s4bytes(e), false, s.s4bytes(e + 4), s.pc);
        }
    }
    return os;
}

// ---- offsets in the new layout

int64_t HY_InstructionBranch::getNewOffset(const CodeChangeTable &table) const
{
    // A distance inside inserted code does not depend on the table. The cast restores the sign of
    // a backward jump.
    if (targetIsOffset)
        return int32_t(targetPC);
    // A parsed branch moves with its code; an inserted one has its new pc already.
    int64_t own = attr != nullptr ? table.newPC(pc) : pc;
    // The jump starts at the branch itself but enters the target at its before-code, hence the two
    // different lookups. With the branch now at 14 and the target at 30, the offset is 16.
    return int64_t(table.newTargetPC(targetPC)) - own;
}

namespace {

// 40000 does not fit two bytes, although it would as an unsigned number: the limit is 32767.
bool fits(int64_t offset, unsigned length)
{
    switch (length) {
    case 1: return offset >= -128 && offset <= 127;
    case 2: return offset >= -32768 && offset <= 32767;
    default: return offset >= INT32_MIN && offset <= INT32_MAX;
    }
}

} // namespace

// OFFSET_EXPANDED means that code was inserted, so the table no longer describes the layout and
// the offsets must be checked again with a new one. An expanded branch then passes: it is either
// nops or a jump over the fixed distance 6.
HY_InstructionBranch::CheckOffsetResult
HY_InstructionBranch::checkOffset(const CodeChangeTable &table)
{
    return guarded([&] {
        if (!isBranch())
            return OFFSET_FITS; // widened: its goto_w or jsr_w is inserted code
        int64_t offset = getNewOffset(table);
        unsigned length = opcInfo[getOpcode()].getOperandLength(1) * operandWidth;
        HY_CHECK_ASSERT(length == 1 || length == 2 || length == 4,
                        "len == 1 || len == 2 || len == 4", HY_BRANCH_SOURCE);
        // No wider form exists for a four-byte offset, so expanding is not an option.
        if (length == 4)
            return offset >= INT32_MIN && offset <= INT32_MAX ? OFFSET_FITS : OFFSET_TOO_FAR;
        if (fits(offset, length))
            return OFFSET_FITS;
        // The expanded form has new jump targets 6 and 11 bytes after the branch. With a
        // StackMapTable each would need a frame, and expand adds none. goto and jsr get no such
        // targets and may still be expanded.
        if (isConditionBranch() && attr != nullptr && attr->getStackMapTable() != nullptr)
            return OFFSET_TOO_FAR;
        expand();
        return OFFSET_EXPANDED;
    });
}

// For a branch with a code this only checks that the new offset can be written; its bytes stay as
// they are. An inserted one gets the offset stored.
void HY_InstructionBranch::adjustOffset(const CodeChangeTable &table)
{
    guarded([&] {
        if (!isBranch())
            return;
        int64_t offset = getNewOffset(table);
        // Offset 0 would make an inserted branch jump to itself, so it fails here; a real nop has
        // already returned above.
        if (attr == nullptr && offset == 0)
            HY_CHECK_ASSERT(filebuf[0] == opc_nop, "filebuf[0]==opc_nop", HY_BRANCH_SOURCE);
        unsigned length = opcInfo[getOpcode()].getOperandLength(1) * operandWidth;
        // These hold also when assertions print nothing: a branch that does not
        // reach cannot be written.
        switch (length) {
        case 1:
            HY_CHECK_ASSERT(offset <= 0x7FL, "target <= 0x7FL", HY_BRANCH_SOURCE);
            HY_CHECK_ASSERT(offset >= ~0x7FL, "target >= ~0x7FL", HY_BRANCH_SOURCE);
            break;
        case 2:
            HY_CHECK_ASSERT(offset <= 0x7FFFL, "target <= 0x7FFFL", HY_BRANCH_SOURCE);
            // ~0x7FFFL is -32768, the lowest two-byte value.
            HY_CHECK_ASSERT(offset >= ~0x7FFFL, "target >= ~0x7FFFL", HY_BRANCH_SOURCE);
            break;
        case 4:
            HY_CHECK_ASSERT(offset <= 0x7FFFFFFFL, "target <= 0x7FFFFFFFL", HY_BRANCH_SOURCE);
            HY_CHECK_ASSERT(offset >= ~0x7FFFFFFFL, "target >= ~0x7FFFFFFFL", HY_BRANCH_SOURCE);
            break;
        default: HY_AssertFailed("len == 1 || len == 2 || len == 4", HY_BRANCH_SOURCE, __LINE__);
        }
        // Has to follow the range checks, because writeRaw cuts silently: 40000 in two bytes would
        // turn into -25536.
        if (attr == nullptr)
            setSignedOperand(1, int32_t(offset));
    });
}

// Replaces a jump that is too short by a wide one placed after it. A goto or jsr becomes nops
// followed by goto_w or jsr_w. A condition has no wide form, so it stays and hops to a goto_w,
// while the untaken path skips over that.
void HY_InstructionBranch::expand()
{
    guarded([&] {
        OpcodeType op = getOpcode();
        HY_CHECK_ASSERT(op == opc_goto || op == opc_jsr || isConditionBranch(),
                        "getOpcode()==opc_goto || getOpcode()==opc_jsr || isConditionBranch()",
                        HY_BRANCH_SOURCE);
        if (op == opc_goto || op == opc_jsr) {
            HY_InstructionBranch wide(op == opc_goto ? opc_goto_w : opc_jsr_w);
            // The wide jump takes over the absolute pc, so it is still mapped through the table;
            // it must be copied before targetPC is cleared below.
            wide.setTargetPC(targetPC);
            addAfter(wide);
            targetPC = 0;
            targetIsOffset = true;
            // The instruction becomes three nops. They are its own bytes: the code
            // it was read from stays as it was.
            int32_t n = buflen;
            // The length is kept, so the instruction fills the same space as before.
            takeContent(uint32_t(n));
            memset(filebuf, 0, size_t(n));
            return;
        }
        HY_InstructionBranch skip(opc_goto);
        // 3 bytes of this goto plus 5 of the goto_w: from its place at 3 it lands at 11, just
        // behind both.
        skip.setTargetOffset(8);
        HY_InstructionBranch far(opc_goto_w);
        far.setTargetPC(targetPC);
        HY_LinkList both;
        both.append(&skip);
        both.append(&far);
        addAfter(both);
        // 3 bytes of the condition plus 3 of the goto lead to the goto_w. The distance holds only
        // while both directly follow the branch in this order.
        targetPC = 6;
        targetIsOffset = true;
    });
}

// k = -1, like any negative k, stands for the default. Only a switch that was read has the pc and
// targets this needs.
int64_t HY_InstructionSwitch::getNewOffset(const CodeChangeTable &table, int64_t k) const
{
    uint32_t own = table.newPC(pc);
    uint32_t target = k < 0 ? targetPC : getTarget(uint32_t(k));
    return int64_t(table.newTargetPC(target)) - own;
}

HY_InstructionBranch::CheckOffsetResult HY_InstructionSwitch::checkOffset(const CodeChangeTable &)
{
    // Switch offsets always have four bytes, so there is nothing to widen; adjustOffset makes the
    // range check.
    return OFFSET_FITS;
}

void HY_InstructionSwitch::expand()
{
    // Must not be called: a switch has no longer form, and its checkOffset does not ask for one.
    guarded([] { HY_AssertFailed("false", HY_BRANCH_SOURCE, __LINE__); });
}

// Checks the new distances only and leaves the bytes alone.
void HY_InstructionSwitch::adjustOffset(const CodeChangeTable &table)
{
    guarded([&] {
        HY_CHECK_ASSERT(isSwitch() && attr != nullptr, "isSwitch() && attr != NULL",
                        HY_BRANCH_SOURCE);
        HY_CHECK_ASSERT(getOpcode() == opc_tableswitch || getOpcode() == opc_lookupswitch,
                        "getOpcode() == opc_tableswitch || getOpcode() == opc_lookupswitch",
                        HY_BRANCH_SOURCE);
        // Starts at the default. The counter is signed and 64 bits wide, as -1 compared with an
        // unsigned count would be a huge number and skip the loop.
        for (int64_t k = -1; k < int64_t(nbrCases); ++k) {
            int64_t offset = getNewOffset(table, k);
            HY_CHECK_ASSERT(offset >= INT32_MIN && offset <= INT32_MAX, "target <= 0x7FFFFFFFL",
                            HY_BRANCH_SOURCE);
        }
    });
}
