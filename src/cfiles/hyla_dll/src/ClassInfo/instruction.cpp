// One bytecode instruction: its content (borrowed from the code, owned in a
// chunk of the content heap, or the default nop), its operands at width 1 or
// 2, and its parse.

#include "instruction.h"

#include <string.h>

#include <iomanip>
#include <ostream>

#include "byteCodeIStream.h"
#include "byteCodeOStream.h"
#include "classInfo.h"
#include "instructionBranch.h"
#include "pooledClassDef.h"
#include "recovery.h"

// Represents an instruction as a small byte buffer plus the pc, code and constant pool it belongs
// to. Parsing points the buffer into the method's code, while building, copying or widening puts
// the bytes in a chunk of a static heap. Operand accessors check the opcode's row in opcInfo,
// compute the operand's place from the row and the current width, and then read or write raw
// bytes. Setters also mark the owning class as modified, once a code is attached. class_init must
// run before any instruction takes a chunk.
#define HY_INSTR_SOURCE "ClassInfo\\instruction"

using hyla::guarded;

const uint32_t HY_Instruction::NO_PC;
const uint32_t HY_Instruction::OPCODE_OFFSET;
const uint32_t HY_Instruction::CONTENT_CHUNK_SIZE;
const uint32_t HY_Instruction::CONTENT_HEAP_CAPACITY;
const uint32_t HY_Instruction::CONTENT_HEAP_INCREMENT;
const int OpcodeInfo::MAX_NUM_OPERAND;
const int OpcodeInfo::STACK_VARIES;
// Shared by the instructions that have no content of their own and recognised by its address, so
// it must not be written: a change here would show in all of them.
char HY_Instruction::DEFAULT_OPCODE = 0;
// Null outside the span from class_init to class_fini; releaseContent relies on this after the
// tear-down.
FixedSizeHeap *HY_Instruction::contentHeap = nullptr;

HY_POOLED_CLASS_DEF_BASE(HY_Instruction, HY_INSTR_HEADER, true)

void HY_Instruction::class_init()
{
    // Two heaps: this one for the bytes, fsHeap for the instruction objects themselves.
    contentHeap =
        new FixedSizeHeap(CONTENT_CHUNK_SIZE, CONTENT_HEAP_CAPACITY, CONTENT_HEAP_INCREMENT);
    fsHeap = new FixedSizeHeap(sizeof(HY_Instruction), HEAP_CAPACITY, HEAP_INCREMENT);
}

void HY_Instruction::class_fini()
{
    delete fsHeap;
    fsHeap = nullptr;
    delete contentHeap;
    contentHeap = nullptr;
}

namespace {

// The twelve opcodes that a wide prefix may precede.
bool isWidenable(unsigned opcode)
{
    // iinc is the only one of these with two operands, which setWide counts on.
    switch (opcode) {
    case opc_iload:
    case opc_lload:
    case opc_fload:
    case opc_dload:
    case opc_aload:
    case opc_istore:
    case opc_lstore:
    case opc_fstore:
    case opc_dstore:
    case opc_astore:
    case opc_iinc:
    case opc_ret: return true;
    default: return false;
    }
}

const char *const WIDENABLE_TEXT =
    "opcode == opc_iload || opcode == opc_lload || opcode == opc_fload || opcode == opc_dload || "
    "opcode == opc_aload || opcode == opc_istore || opcode == opc_lstore || opcode == opc_fstore "
    "|| opcode == opc_dstore || opcode == opc_astore || opcode == opc_iinc || opcode == opc_ret";

const char *const INVARIANT_TEXT =
    "getType() == IT_SWITCH || buflen == 1 + getTotalOperandLength()";

} // namespace

// ---- life

HY_Instruction::HY_Instruction()
    : pc(NO_PC), lineNumber(0), operandWidth(1), isContentFromPool(false), attr(nullptr),
      pool(nullptr)
{
    filebuf = &DEFAULT_OPCODE;
    buflen = 1;
}

// Builds the instruction at width 1 with zeroed operands. For opc_goto the operands take 2 bytes,
// so buflen becomes 3: the opcode and two zero bytes.
HY_Instruction::HY_Instruction(OpcodeType op)
    : pc(NO_PC), lineNumber(0), operandWidth(1), isContentFromPool(false), attr(nullptr),
      pool(nullptr)
{
    filebuf = &DEFAULT_OPCODE;
    buflen = 1;
    guarded([&] {
        // A switch has no fixed length: its bytes would not fit a chunk.
        int total = opcInfo[op & 0xff].getTotalOperandLength();
        HY_CHECK_INTERNAL(total >= 0, "opcInfo[opcode].getTotalOperandLength() >= 0",
                          HY_INSTR_SOURCE);
        takeContent(uint32_t(1 + total));
        memset(filebuf, 0, size_t(buflen));
        filebuf[0] = char(op);
    });
}

// Takes over only the bytes and the width. The copy has no pc, code or pool, so it counts as a
// free instruction that can be inserted elsewhere.
HY_Instruction::HY_Instruction(const HY_Instruction &other)
    : HY_ByteCodeBuffer(other), pc(NO_PC), lineNumber(0), operandWidth(1), isContentFromPool(false),
      attr(nullptr), pool(nullptr)
{
    // The copy shares nothing with the other: it starts from the default content.
    owned = false;
    // Replaces whatever the base class copied, so that no chunk ends up with two holders that both
    // give it back.
    filebuf = &DEFAULT_OPCODE;
    buflen = 1;
    guarded([&] {
        // checkInvariant exempts switches from this equation, but a copy does not: the length must
        // follow from the opcode and the width.
        HY_CHECK_ASSERT(other.buflen == other.getTotalOperandLength() + 1,
                        "other.buflen == other.getTotalOperandLength() + 1", HY_INSTR_SOURCE);
        takeContent(uint32_t(other.buflen));
        memcpy(filebuf, other.filebuf, size_t(other.buflen));
        operandWidth = other.operandWidth;
    });
}

// Unlike the copy constructor, this also takes the pc, code and pool, so the target stands for the
// same place in the same method. The line number and the lists of inserted code stay as they were.
HY_Instruction &HY_Instruction::operator=(const HY_Instruction &other)
{
    guarded([&] {
        // Must come before releaseContent, which would drop the very bytes to be copied.
        if (this == &other)
            return;
        HY_CHECK_ASSERT(other.buflen == other.getTotalOperandLength() + 1,
                        "other.buflen == other.getTotalOperandLength() + 1", HY_INSTR_SOURCE);
        releaseContent();
        takeContent(uint32_t(other.buflen));
        memcpy(filebuf, other.filebuf, size_t(other.buflen));
        pc = other.pc;
        attr = other.attr;
        pool = other.pool;
        operandWidth = other.operandWidth;
    });
    return *this;
}

HY_Instruction::~HY_Instruction()
{
    finalize0();
}

void HY_Instruction::initialize()
{
    initialize0();
}

void HY_Instruction::finalize()
{
    finalize0();
}

// Overwrites the content pointer without giving a chunk back, so a used instruction must go
// through finalize0 first.
void HY_Instruction::initialize0()
{
    pc = NO_PC;
    lineNumber = 0;
    operandWidth = 1;
    isContentFromPool = false;
    attr = nullptr;
    pool = nullptr;
    owned = false;
    filebuf = &DEFAULT_OPCODE;
    buflen = 1;
}

void HY_Instruction::finalize0()
{
    releaseContent();
    // After the library's tear-down the list nodes are gone with their heap.
    beforeList.finalize();
    afterList.finalize();
}

// Leaves a valid one-byte nop behind. Only a chunk is given back: a window belongs to the code it
// was read from and the default byte to all. When the heap is already deleted, the chunk went with
// it.
void HY_Instruction::releaseContent()
{
    if (isContentFromPool && contentHeap != nullptr)
        contentHeap->putElement(filebuf);
    isContentFromPool = false;
    filebuf = &DEFAULT_OPCODE;
    buflen = 1;
}

// Makes the content a chunk with n bytes in use. A chunk already held is kept along with its
// bytes; a new one gets no values here and nothing from the old content, so the caller must fill
// it. Chunks have the full CONTENT_CHUNK_SIZE whatever n is, which lets an instruction grow later
// without moving.
void HY_Instruction::takeContent(uint32_t n)
{
    HY_CHECK_INTERNAL(n <= CONTENT_CHUNK_SIZE, "size <= CONTENT_CHUNK_SIZE", HY_INSTR_SOURCE);
    if (!isContentFromPool) {
        filebuf =
            static_cast<char *>(hyla::heapNew(contentHeap, CONTENT_CHUNK_SIZE, HY_INSTR_HEADER));
        isContentFromPool = true;
    }
    buflen = int32_t(n);
}

// ---- the opcode

void HY_Instruction::setOpcode(OpcodeType op)
{
    guarded([&] {
        setModified();
        int total = opcInfo[op & 0xff].getTotalOperandLength();
        HY_CHECK_INTERNAL(total >= 0, "opcInfo[opcode].getTotalOperandLength() >= 0",
                          HY_INSTR_SOURCE);
        // The present width still counts: an opcode with one operand byte takes 1 + 1 * 1 = 2
        // bytes at width 1 and 1 + 2 * 1 = 3 at width 2.
        int32_t n = 1 + operandWidth * total;
        if (filebuf == &DEFAULT_OPCODE) {
            takeContent(uint32_t(n));
            memset(filebuf, 0, size_t(n));
        } else if (isContentFromPool) {
            HY_CHECK_INTERNAL(uint32_t(n) <= CONTENT_CHUNK_SIZE, "size <= CONTENT_CHUNK_SIZE",
                              HY_INSTR_SOURCE);
            // Operand bytes that both lengths share keep their values; only the added ones are
            // cleared. Going from 2 bytes to 3 clears just the last.
            if (n > buflen)
                memset(filebuf + buflen, 0, size_t(n - buflen));
        } else {
            // The bytes are a window into the method's code, which cannot grow.
            HY_CHECK_ASSERT(n == buflen, "buflen == 1 + getTotalOperandLength()", HY_INSTR_SOURCE);
        }
        buflen = n;
        // For a window this changes the opcode in the method's code itself, in place.
        filebuf[0] = char(op);
    });
}

// False where control cannot reach the next instruction in sequence. jsr and jsr_w give true,
// since the subroutine's ret may come back to the instruction after them.
bool HY_Instruction::fallsThrough() const
{
    switch (getOpcode()) {
    case opc_goto:
    case opc_goto_w:
    case opc_ret:
    case opc_tableswitch:
    case opc_lookupswitch:
    case opc_athrow:
    case opc_ireturn:
    case opc_lreturn:
    case opc_freturn:
    case opc_dreturn:
    case opc_areturn:
    case opc_return: return false;
    default: return true;
    }
}

// A switch is exempt because its length depends on its padding and number of cases, not on the
// opcode alone.
void HY_Instruction::checkInvariant() const
{
    HY_CHECK_ASSERT(getType() != IT_INVALID, "getType() != IT_INVALID", HY_INSTR_SOURCE);
    HY_CHECK_ASSERT(getType() == IT_SWITCH || buflen == 1 + getTotalOperandLength(), INVARIANT_TEXT,
                    HY_INSTR_SOURCE);
}

// Counts this instruction's own bytes only, not the code inserted before or after it.
uint32_t HY_Instruction::getWriteLength() const
{
    return guarded([&]() -> uint32_t {
        checkInvariant();
        return uint32_t(buflen);
    });
}

// ---- operands

void HY_Instruction::operandPlace(unsigned n, int32_t &offset, int32_t &length) const
{
    const OpcodeInfo &row = opcInfo[getOpcode()];
    // Operand 0 is the opcode byte, which keeps its place and size at either width.
    if (n == 0) {
        offset = 0;
        length = 1;
        return;
    }
    length = int32_t(row.getOperandLength(n)) * operandWidth;
    // Table offsets count from the opcode at width 1, so only the part after the opcode is scaled.
    // The second operand of iinc, at table offset 2, moves to 1 + 2 * (2 - 1) = 3 when widened,
    // and the whole instruction takes 5 bytes.
    offset = 1 + int32_t(operandWidth) * (int32_t(row.getOperandOffset(n)) - 1);
}

// The value comes back without sign extension; getSignedOperand and setWide add it where the
// operand is signed.
uint32_t HY_Instruction::readRaw(int32_t offset, int32_t length) const
{
    // The sum is made in 64 bits so that it cannot wrap and pass the test.
    HY_CHECK_ASSERT(offset >= 0 && int64_t(offset) + length <= buflen,
                    "offset >= 0 && offset + len <= buflen", HY_BCB_HEADER);
    switch (length) {
    case 1: return u1byte(offset);
    case 2: return u2bytes(offset);
    case 4: return get4(offset);
    default: HY_AssertFailed("false", HY_INSTR_SOURCE, __LINE__);
    }
}

// Keeps only the low bytes of v and does not test its range: 300 written to one byte is stored as
// 44. Callers whose value may be too large must check first, as adjustOffset does. In a window the
// bytes of the method's code change in place.
void HY_Instruction::writeRaw(int32_t offset, int32_t length, uint32_t v)
{
    HY_CHECK_ASSERT(offset >= 0 && int64_t(offset) + length <= buflen,
                    "offset >= 0 && offset + len <= buflen", HY_BCB_HEADER);
    if (filebuf == &DEFAULT_OPCODE) {
        // The shared default byte is never written: the instruction takes a chunk.
        takeContent(1);
        filebuf[0] = DEFAULT_OPCODE;
    }
    switch (length) {
    case 1: filebuf[offset] = char(v); break;
    case 2: put2(offset, uint16_t(v)); break;
    case 4: put4(offset, v); break;
    default: HY_AssertFailed("false", HY_INSTR_SOURCE, __LINE__);
    }
}

namespace {

// The checks every operand accessor makes, in order.
void checkOperand(const HY_Instruction &i, int32_t buflen, unsigned n, bool wantSigned)
{
    HY_CHECK_ASSERT(buflen > 0, "buflen > 0", HY_INSTR_SOURCE);
    const OpcodeInfo &row = HY_Instruction::opcInfo[i.getOpcode()];
    HY_CHECK_ASSERT(row.getNumOperand() >= int(n),
                    "opcInfo[getOpcode()].getNumOperand() >= operandNum", HY_INSTR_SOURCE);
    HY_CHECK_ASSERT(n < unsigned(OpcodeInfo::MAX_NUM_OPERAND), "operandNum < MAX_NUM_OPERAND",
                    HY_INSTR_SOURCE);
    // The accessor must match the operand's sign in the table. A two-byte offset of -1 would
    // otherwise come back as 65535.
    if (wantSigned)
        HY_CHECK_ASSERT(row.isSigned(n), "opcInfo[getOpcode()].isSigned(operandNum)",
                        HY_INSTR_SOURCE);
    else
        HY_CHECK_ASSERT(!row.isSigned(n), "!opcInfo[getOpcode()].isSigned(operandNum)",
                        HY_INSTR_SOURCE);
}

// Two bytes 0xFFFD become -3; four bytes are only reinterpreted.
int32_t signExtend(uint32_t v, int32_t length)
{
    switch (length) {
    case 1: return int8_t(v);
    case 2: return int16_t(v);
    default: return int32_t(v);
    }
}

} // namespace

uint32_t HY_Instruction::getUnsignedOperand(unsigned n) const
{
    return guarded([&]() -> uint32_t {
        checkOperand(*this, buflen, n, false);
        int32_t offset, length;
        operandPlace(n, offset, length);
        return readRaw(offset, length);
    });
}

int32_t HY_Instruction::getSignedOperand(unsigned n) const
{
    return guarded([&]() -> int32_t {
        checkOperand(*this, buflen, n, true);
        int32_t offset, length;
        operandPlace(n, offset, length);
        return signExtend(readRaw(offset, length), length);
    });
}

void HY_Instruction::setUnsignedOperand(unsigned n, uint32_t v)
{
    guarded([&] {
        checkOperand(*this, buflen, n, false);
        int32_t offset, length;
        operandPlace(n, offset, length);
        writeRaw(offset, length, v);
        // Comes after the write, so an operand that fails a check does not mark the class.
        setModified();
    });
}

void HY_Instruction::setSignedOperand(unsigned n, int32_t v)
{
    guarded([&] {
        checkOperand(*this, buflen, n, true);
        int32_t offset, length;
        operandPlace(n, offset, length);
        writeRaw(offset, length, uint32_t(v));
        setModified();
    });
}

// Changes the operand size between 1 and 2 bytes and keeps the values. iinc 5, -1 goes from 84 05
// FF to 84 00 05 FF FF. The wide prefix is not added here: it is an instruction of its own. Values
// must fit one byte before going back to width 1, since writeRaw cuts the rest.
void HY_Instruction::setWide(bool wide)
{
    guarded([&] {
        uint8_t width = wide ? 2 : 1;
        if (width == operandWidth)
            return;
        // A window cannot grow, and an instruction with a pc has a fixed place in its code, so
        // only built instructions may change width.
        HY_CHECK_ASSERT(isContentFromPool, "isContentFromPool", HY_INSTR_SOURCE);
        HY_CHECK_ASSERT(pc == NO_PC, "pc == ULONG_MAX", HY_INSTR_SOURCE);
        unsigned opcode = getOpcode();
        HY_CHECK_ASSERT(isWidenable(opcode), WIDENABLE_TEXT, HY_INSTR_SOURCE);
        int numops = getNumOperand();
        HY_CHECK_ASSERT(numops == 1 || (numops == 2 && opcode == opc_iinc),
                        "numops == 1 || (numops == 2 && opcode == opc_iinc)", HY_INSTR_SOURCE);
        int32_t offset, length;
        operandPlace(1, offset, length);
        // Both operands must be read before operandWidth changes, because operandPlace computes
        // from it; after that the old places are lost.
        uint32_t first = readRaw(offset, length);
        int32_t second = 0;
        if (numops == 2) {
            operandPlace(2, offset, length);
            // The constant of iinc is signed, so -1 must become FF FF in two bytes, not 00 FF.
            second = signExtend(readRaw(offset, length), length);
        }
        operandWidth = width;
        // The chunk stays the same and only buflen changes, to a length that already counts the
        // new width.
        takeContent(uint32_t(1 + getTotalOperandLength()));
        operandPlace(1, offset, length);
        writeRaw(offset, length, first);
        if (numops == 2) {
            operandPlace(2, offset, length);
            writeRaw(offset, length, uint32_t(second));
        }
    });
}

// ---- stack effect

namespace {

// The descriptor a field, method or dynamic-call instruction names.
HY_Signature referencedDescriptor(const HY_ConstantPool *pool, uint16_t index)
{
    HY_CHECK_INTERNAL(pool != nullptr, "pool != NULL", HY_INSTR_SOURCE);
    const HY_ConstantPoolEntry &e = pool->existing(index);
    // Dynamic entries carry no descriptor themselves; it sits in the name-and-type entry they
    // refer to.
    if (e.getType() == CPT_InvokeDynamic || e.getType() == CPT_Dynamic) {
        const HY_ConstantDynamicRef &d = static_cast<const HY_ConstantDynamicRef &>(e);
        return pool->existing(d.getNameAndTypeIndex()).getSignature();
    }
    return e.getSignature();
}

} // namespace

// Counts stack slots, where a long or double takes two. Opcodes with a fixed effect are answered
// from the table; for the rest the descriptor in the pool decides, so a code must be attached.
// putfield of a long pops 1 + 2 = 3.
uint32_t HY_Instruction::getStackPop() const
{
    return guarded([&]() -> uint32_t {
        OpcodeType op = getOpcode();
        int fixed = opcInfo[op].getStackPop();
        if (fixed != OpcodeInfo::STACK_VARIES)
            return uint32_t(fixed);
        // Pops one int for each dimension, and operand 2 holds their number. It must be answered
        // before the lookup below, as the class named by operand 1 does not give this count.
        if (op == opc_multianewarray)
            return getUnsignedOperand(2);
        HY_Signature s = referencedDescriptor(pool, uint16_t(getUnsignedOperand(1)));
        switch (op) {
        case opc_getstatic: return 0;
        case opc_putstatic: return uint32_t(s.getNumStack());
        case opc_getfield: return 1;
        case opc_putfield: return uint32_t(1 + s.getNumStack());
        case opc_invokestatic:
        case opc_invokedynamic: return uint32_t(s.getNumStack());
        // The other invocations also pop the receiver: for (IJ)V that makes 1 + 3 = 4, against 3
        // for invokestatic.
        default: return uint32_t(1 + s.getNumStack());
        }
    });
}

uint32_t HY_Instruction::getStackPush() const
{
    return guarded([&]() -> uint32_t {
        OpcodeType op = getOpcode();
        int fixed = opcInfo[op].getStackPush();
        if (fixed != OpcodeInfo::STACK_VARIES)
            return uint32_t(fixed);
        HY_Signature s = referencedDescriptor(pool, uint16_t(getUnsignedOperand(1)));
        switch (op) {
        case opc_putstatic:
        case opc_putfield: return 0;
        case opc_getstatic:
        case opc_getfield: return uint32_t(s.getNumStack());
        // Calls push what they return, which is nothing for void and two slots for a long or
        // double.
        default: return uint32_t(s.getReturnType().getNumStack());
        }
    });
}

// ---- reading and writing

bool HY_Instruction::readOperand(ByteCodeIStream &bcs, OpcodeType opcode, const HY_Instruction *)
{
    HY_InstructionType type = opcInfo[opcode].getInstructionType();
    HY_CHECK_INTERNAL(type != IT_SWITCH, "type != IT_SWITCH", HY_INSTR_SOURCE);
    int32_t n = int32_t(operandWidth) * opcInfo[opcode].getTotalOperandLength();
    // Catches an instruction that the end of the code cuts short.
    HY_CHECK_ASSERT(int64_t(bcs.getCurrPos()) + n <= bcs.getBufferLength(), "currpos <= buflen",
                    HY_BCIS_HEADER);
    // Only steps over the operands: they stay in the window and are decoded when an accessor asks
    // for them.
    bcs.setCurrPos(bcs.getCurrPos() + n);
    return true;
}

// Parses the instruction at the stream's position. prev is the one just before it and matters only
// when it is a wide prefix. An instruction that already has a code is refused, so one object is
// not read twice without being reinitialised.
bool HY_Instruction::read(ByteCodeIStream &bcs, HY_Code *code, const HY_Instruction *prev)
{
    return guarded([&] {
        releaseContent();
        HY_CHECK_INTERNAL(code != nullptr, "attrCode != NULL", HY_INSTR_SOURCE);
        HY_CHECK_INTERNAL(attr == nullptr, "attr == NULL", HY_INSTR_SOURCE);
        attr = code;
        pool = code->pool;
        HY_CHECK_INTERNAL(pool != nullptr, "pool != NULL", HY_INSTR_SOURCE);
        int32_t start = bcs.getCurrPos();
        // The stream position serves as pc, so the stream must begin at the first byte of the
        // code.
        pc = uint32_t(start);
        unsigned opcode = bcs.curr_u1byte();
        // The bytes are a window into the code, from the opcode on.
        filebuf = bcs.getBuffer() + start;
        buflen = 1;
        HY_CHECK_ASSERT(opcInfo[opcode].getInstructionType() != IT_INVALID,
                        "opcInfo[opcode].getInstructionType() != IT_INVALID", HY_INSTR_SOURCE);
        operandWidth = 1;
        // The prefix is read as an instruction of its own, so its effect is carried over to the
        // next one. A wide iload gives a one-byte prefix at pc p and a three-byte iload at p + 1.
        if (prev != nullptr && prev->getOpcode() == opc_wide) {
            HY_CHECK_ASSERT(isWidenable(opcode), WIDENABLE_TEXT, HY_INSTR_SOURCE);
            operandWidth = 2;
        }
        // Branches and switches compute their targets in this call, from the pc and width, so both
        // must be set by now.
        readOperand(bcs, OpcodeType(opcode), prev);
        // Taken from how far the stream moved, which also covers the padding and cases of a
        // switch.
        buflen = bcs.getCurrPos() - start;
        return true;
    });
}

// Looks at the next opcode without moving the stream, so the right class can be chosen before read
// is called.
bool HY_Instruction::nextIsBranch(const ByteCodeIStream &bcs)
{
    return guarded([&] {
        HY_InstructionType t = opcInfo[bcs.u1byte(bcs.getCurrPos())].getInstructionType();
        return t == IT_CONDITIONAL || t == IT_UNCONDITIONAL || t == IT_JSR;
    });
}

bool HY_Instruction::nextIsSwitch(const ByteCodeIStream &bcs)
{
    return guarded(
        [&] { return opcInfo[bcs.u1byte(bcs.getCurrPos())].getInstructionType() == IT_SWITCH; });
}

// Puts out the bytes as held; jump offsets in them are not adapted to a changed layout here.
void HY_Instruction::write(ByteCodeOStream &bcs) const
{
    guarded([&] { bcs.curr_writesNbytes(buflen, filebuf); });
}

// Can be done once only. It gives a built instruction the pool that getStackPop and getStackPush
// may need, and from then on its changes mark the class.
void HY_Instruction::setCode(HY_Code *code)
{
    guarded([&] {
        HY_CHECK_INTERNAL(attr == nullptr, "attr == NULL", HY_INSTR_SOURCE);
        HY_CHECK_INTERNAL(code != nullptr && code->pool != nullptr, "pool != NULL",
                          HY_INSTR_SOURCE);
        attr = code;
        pool = code->pool;
    });
}

void HY_Instruction::setModified0()
{
    // A free instruction has no class to mark, so changing it is no error.
    if (attr == nullptr)
        return;
    // The member's and the class's own checks: "member != NULL", "clazz != NULL".
    attr->getMember()->getClass()->setModified();
}

void HY_Instruction::setModified()
{
    guarded([&] { setModified0(); });
}

// ---- text form

std::ostream &operator<<(std::ostream &os, const HY_Instruction &i)
{
    // Switches must be tested first: a switch is also a branch, and the test below would take it.
    if (const HY_InstructionSwitch *s = dynamic_cast<const HY_InstructionSwitch *>(&i))
        return os << *s;
    if (const HY_InstructionBranch *b = dynamic_cast<const HY_InstructionBranch *>(&i))
        return os << *b;
    os << std::setw(6) << i.pc << ' ' << i.getOpcodeName();
    int count = i.getNumOperand();
    for (int n = 1; n <= count && n <= 2; ++n) {
        os << ' ';
        if (i.isSignedOperand(unsigned(n)))
            os << i.getSignedOperand(unsigned(n));
        else
            os << i.getUnsignedOperand(unsigned(n));
    }
    return os;
}
