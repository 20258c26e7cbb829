// The Code attribute: its fixed part, the parse of its tail (the exception
// table and the nested attributes), of its instructions and of its basic
// blocks.

#include "code.h"

#include <string.h>

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <vector>

#include "basicBlock.h"
#include "byteCodeIStream.h"
#include "classInfo.h"
#include "instructionBranch.h"
#include "lineNumberTable.h"
#include "pooledClassDef.h"
#include "listWalk.h"
#include "recovery.h"

#define HY_CODE_SOURCE "ClassInfo\\code"

using hyla::eachNode;
using hyla::guarded;
using hyla::releaseEach;

// The name a class file gives this attribute; nextIs hands it to nextIsNamed.
const char *const HY_Code::ATTRIBUTE_NAME = "Code";
// The constants from here to CODE_BROKEN have their values in the class; these lines give them
// storage, so that they can also be bound to a reference.
const uint32_t HY_Code::MAX_STACK_OFFSET;
const uint32_t HY_Code::MAX_LOCALS_OFFSET;
const uint32_t HY_Code::CODE_LENGTH_OFFSET;
const uint32_t HY_Code::CODE_OFFSET;
const uint32_t HY_Code::CODE_HEADER_LENGTH;
const uint32_t HY_Code::ATTRIBUTE_COUNT_FIELD_SIZE;
const uint32_t HY_Code::numBranchInstrType;
const uint32_t HY_Code::numJumpInstrType;
const uint32_t HY_Code::PARSED;
const uint32_t HY_Code::PARSED_CODE;
const uint32_t HY_Code::PARSED_BASIC_BLOCK;
const uint32_t HY_Code::CODE_MODIFIED;
const uint32_t HY_Code::CHANGED_CODE;
const uint32_t HY_Code::CHANGE_TABLE_STALE;
const uint32_t HY_Code::CODE_BROKEN;
// Null before class_init and again after class_fini. The release code tests for null because a
// code can be finalized when the pools are already gone.
ObjectPool *HY_Code::codeAttrPool = nullptr;
ObjectPool *HY_Code::instrPool = nullptr;
ObjectPool *HY_Code::instrBranchPool = nullptr;
ObjectPool *HY_Code::instrSwitchPool = nullptr;
ObjectPool *HY_Code::lineNumberTablePool = nullptr;
// Types whose instructions carry targets inside the code. checkTargets and parseBasicBlocks0 cast
// objects of these types to HY_InstructionBranch, so a type may join the list only if its objects
// come from the branch or switch pool. The loops run to numBranchInstrType, which must match the
// number of entries.
const HY_InstructionType HY_Code::branchInstrType[] = {IT_CONDITIONAL, IT_UNCONDITIONAL, IT_JSR,
                                                       IT_SWITCH};
// Types that end a basic block without adding a target to the leaders. IT_INVOKE is among them, so
// the instruction after a call starts a new block. numJumpInstrType must match the number of
// entries.
const HY_InstructionType HY_Code::jumpInstrType[] = {IT_RET, IT_THROW, IT_RETURN, IT_INVOKE};

HY_POOLED_CLASS_DEF_BASE(HY_Code, HY_CODE_HEADER, true)

void HY_Code::class_init()
{
    // Must run before the first parse: parse0 and parseInstruction take objects from these pools
    // without testing for null.
    fsHeap = new FixedSizeHeap(sizeof(HY_Code), HEAP_CAPACITY, HEAP_INCREMENT);
    instrPool = HY_Instruction::createObjectPool();
    instrBranchPool = HY_InstructionBranch::createObjectPool();
    instrSwitchPool = HY_InstructionSwitch::createObjectPool();
    codeAttrPool = HY_CodeAttribute::createObjectPool();
    lineNumberTablePool = HY_LineNumberTable::createObjectPool();
}

// Undoes class_init in reverse order and nulls each pointer, so a later finalize0 sees that there
// is no pool to return objects to.
void HY_Code::class_fini()
{
    delete lineNumberTablePool;
    lineNumberTablePool = nullptr;
    delete codeAttrPool;
    codeAttrPool = nullptr;
    delete instrSwitchPool;
    instrSwitchPool = nullptr;
    delete instrBranchPool;
    instrBranchPool = nullptr;
    delete instrPool;
    instrPool = nullptr;
    delete fsHeap;
    fsHeap = nullptr;
}

// One set is shared by all codes. Its bits have meaning just within one run of parseBasicBlocks0,
// which must size and clear it before setting anything.
HY_BitSet &HY_Code::bits()
{
    // Never destroyed: JVM threads may still parse while the process exits.
    static HY_BitSet *set = new HY_BitSet();
    return *set;
}

namespace {

// Class files are big-endian: the bytes 0x01 0x2C give 300. The unsigned view matters, as a plain
// char of 0x80 or more could be negative and spoil the upper bits.
uint16_t getU2(const char *p)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    return uint16_t((b[0] << 8) | b[1]);
}

uint32_t getU4(const char *p)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    // Each byte is widened before its shift; a first byte of 0x80 or more, shifted by 24 as an
    // int, would run into the sign bit.
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

void putU2(char *p, uint16_t v)
{
    p[0] = char(v >> 8);
    p[1] = char(v);
}

} // namespace

// Calls finalize0 directly, as finalize does, so the same release can run twice on one object. The
// second run finds codeFlags zero and lineNumberTable null, and so skips the parsed instructions
// and passes the line table check.
HY_Code::~HY_Code()
{
    finalize0();
}

void HY_Code::initialize()
{
    HY_MemberAttribute::initialize();
    // Zero means nothing is parsed yet; the tail, the instructions and the blocks are each parsed
    // at the first request that needs them.
    codeFlags = 0;
    initialOffset = 0;
    lineNumberTable = nullptr;
    insertedLength = 0;
    cc = nullptr;
    tables = nullptr;
    catchAll = nullptr;
    throwableClass = 0;
}

void HY_Code::finalize()
{
    finalize0();
}

// Every parsed instruction goes back to the pool of its kind, every block to
// its heap.
void HY_Code::releaseInstructions()
{
    for (uint32_t t = 0; t < HY_INSTRUCTION_TYPE_COUNT; ++t) {
        // This choice must stay the same as in parseInstruction, or an object would go back to a
        // pool for another class.
        ObjectPool *p = t == IT_SWITCH ? instrSwitchPool
                        : (t == IT_CONDITIONAL || t == IT_UNCONDITIONAL || t == IT_JSR)
                            ? instrBranchPool
                            : instrPool;
        // The release goes through the by-type lists because each parsed instruction is entered in
        // one of them, and the list's type tells its pool.
        releaseEach(opcByType[t], [p](void *i) {
            if (p != nullptr)
                p->putObject(static_cast<HY_Instruction *>(i));
        });
        opcByType[t].finalize();
    }
    releaseEach(basicBlocks, [](void *b) {
        if (HY_BasicBlock::fsHeap != nullptr)
            delete static_cast<HY_BasicBlock *>(b);
    });
    // These lists name the same instructions that were just released, so they are only emptied;
    // releasing through them as well would return an object twice.
    opc.finalize();
    opcByLine.finalize();
    basicBlocks.finalize();
}

void HY_Code::finalize0()
{
    releaseLayout();
    // Instructions and blocks exist, and enumerations over them, only once the
    // instructions were parsed (a new body clears the mark after releasing them).
    if (isCodeParsed())
        releaseInstructions();
    // Inserted instructions have lists of their own and are not reached by releaseInstructions, so
    // they are released here whether or not the code was parsed.
    releaseEach(insertedInstructions, [](void *i) {
        if (instrPool != nullptr)
            instrPool->putObject(static_cast<HY_Instruction *>(i));
    });
    releaseEach(insertedBranches, [](void *b) {
        if (instrBranchPool != nullptr)
            instrBranchPool->putObject(static_cast<HY_Instruction *>(b));
    });
    insertedInstructions.finalize();
    insertedBranches.finalize();
    insertedLength = 0;
    catchAll = nullptr;
    // Line-number tables go back to their own pool, every other attribute to
    // the code attributes' pool; the code's own line table must be among them.
    bool lineTableFound = lineNumberTable == nullptr;
    if (codeAttrPool != nullptr && lineNumberTablePool != nullptr) {
        releaseEach(codeAttributes, [&](void *a) {
            HY_CodeAttribute *ca = static_cast<HY_CodeAttribute *>(a);
            if (ca == lineNumberTable)
                lineTableFound = true;
            if (ca->isLineNumberTable())
                lineNumberTablePool->putObject(ca);
            else
                codeAttrPool->putObject(ca);
        });
    } else if (!lineTableFound) {
        // Without the pools no attribute is released, but the line table must still be found in
        // the list for the check below.
        lineTableFound = codeAttributes.contains(lineNumberTable);
    }
    HY_CHECK_INTERNAL(lineTableFound, "retval != false", HY_CODE_SOURCE);
    lineNumberTable = nullptr;
    // The enumerations go too: the code goes back to its pool.
    codeAttributes.finalize0();
    exceptionTable.finalize();
    // Clears the parse marks and CODE_BROKEN together, so the object can serve for another body.
    codeFlags = 0;
}

void HY_Code::reinitialize(HY_ConstantPool *p, HY_MethodInfo *m)
{
    HY_MemberAttribute::reinitialize(p, m);
}

bool HY_Code::nextIs(const ByteCodeIStream &bcs, const HY_ConstantPool *pool)
{
    return nextIsNamed(bcs, pool, ATTRIBUTE_NAME);
}

// The fixed part and the code must lie inside the attribute.
void HY_Code::checkHeader() const
{
    // Comes first because the next check reads the length field, which lies in the fixed part.
    HY_CHECK_ASSERT(attributeLength >= CODE_HEADER_LENGTH,
                    "getAttributeLength() >= CODE_HEADER_LENGTH", HY_CODE_SOURCE);
    // The sum is taken in 64 bits. In 32 bits a code length of 0xFFFFFFFF plus the header would
    // wrap to one less than the header length and pass.
    HY_CHECK_ASSERT(uint64_t(CODE_HEADER_LENGTH) + getU4(data + CODE_LENGTH_OFFSET) <=
                        attributeLength,
                    "CODE_HEADER_LENGTH + code_length <= getAttributeLength()", HY_CODE_SOURCE);
}

// The length is read from the attribute's bytes at each call and not cached, so it follows
// setCodeLength0 at once. The other header getters work the same way.
uint32_t HY_Code::getCodeLength() const
{
    return guarded([&]() -> uint32_t {
        checkHeader();
        return getU4(data + CODE_LENGTH_OFFSET);
    });
}

uint16_t HY_Code::getMaxStack() const
{
    return guarded([&]() -> uint16_t {
        checkHeader();
        return getU2(data + MAX_STACK_OFFSET);
    });
}

uint16_t HY_Code::getMaxLocals() const
{
    return guarded([&]() -> uint16_t {
        checkHeader();
        return getU2(data + MAX_LOCALS_OFFSET);
    });
}

// Points into the attribute's own buffer, not at a copy, so the result is good only as long as
// that buffer stays in place.
const char *HY_Code::getCode0() const
{
    return guarded([&]() -> const char * {
        checkHeader();
        return data + CODE_OFFSET;
    });
}

// The setters ending in 0 change just the bytes; setMaxStack and setMaxLocals also mark the class
// as modified.
void HY_Code::setMaxStack0(uint16_t v)
{
    guarded([&] {
        checkHeader();
        putU2(data + MAX_STACK_OFFSET, v);
    });
}

void HY_Code::setMaxLocals0(uint16_t v)
{
    guarded([&] {
        checkHeader();
        putU2(data + MAX_LOCALS_OFFSET, v);
    });
}

void HY_Code::setCodeLength0(uint32_t v)
{
    guarded([&] {
        // Only the fixed part is checked, not the old code length, which is about to be replaced.
        // The new value is not compared with attributeLength here; the next checkHeader does that.
        HY_CHECK_ASSERT(attributeLength >= CODE_HEADER_LENGTH,
                        "getAttributeLength() >= CODE_HEADER_LENGTH", HY_CODE_SOURCE);
        char *p = data + CODE_LENGTH_OFFSET;
        p[0] = char(v >> 24);
        p[1] = char(v >> 16);
        p[2] = char(v >> 8);
        p[3] = char(v);
    });
}

void HY_Code::setMaxStack(uint16_t v)
{
    guarded([&] {
        // Tested before the write, so a code without a member is refused with its bytes unchanged.
        HY_CHECK_INTERNAL(member != nullptr, "member != NULL", HY_CODE_HEADER);
        setMaxStack0(v);
        // Marks the class after the write, so a failed header check leaves it unmarked.
        getClass()->setModified();
    });
}

void HY_Code::setMaxLocals(uint16_t v)
{
    guarded([&] {
        HY_CHECK_INTERNAL(member != nullptr, "member != NULL", HY_CODE_HEADER);
        setMaxLocals0(v);
        getClass()->setModified();
    });
}

void HY_Code::parse()
{
    guarded([&] {
        if (!isParsed())
            parse0();
    });
}

// Reads the exception table and the nested attributes but no instructions; those wait for
// parseCode0. Callers test isParsed first, since a second run would add the attributes again.
void HY_Code::parse0()
{
    HY_CHECK_INTERNAL(!isParsed(), "!parsed", HY_CODE_SOURCE);
    codeFlags |= 1;
    lineNumberTable = nullptr;
    checkHeader();
    HY_CHECK_INTERNAL(pool != nullptr, "pool != NULL", HY_CODE_SOURCE);
    // The tail is read from a stream over the attribute's own bytes after the
    // code, so nothing in it can reach past the attribute.
    uint32_t codeLength = getU4(data + CODE_LENGTH_OFFSET);
    // Cannot wrap below zero, because checkHeader has shown that header and code fit in the
    // attribute.
    uint32_t tail = attributeLength - CODE_HEADER_LENGTH - codeLength;
    // Even an empty tail holds two counts, one for the exception table and one for the attributes.
    HY_CHECK_ASSERT(tail >= 2 * ATTRIBUTE_COUNT_FIELD_SIZE, "offset >= 0 && offset + 2 <= buflen",
                    HY_BCB_HEADER);
    ByteCodeIStream bcs(long(tail), data + CODE_HEADER_LENGTH + codeLength);
    // Must come before the attribute count, which follows the exception table in the stream.
    exceptionTable.read(bcs);
    uint16_t count = bcs.curr_u2bytes();
    for (uint16_t i = 0; i < count; ++i) {
        // The kind is settled before an object is taken, because line tables and other attributes
        // come from different pools.
        if (HY_LineNumberTable::nextIs(bcs, pool)) {
            HY_LineNumberTable *t =
                static_cast<HY_LineNumberTable *>(lineNumberTablePool->getObject());
            try {
                t->reinitialize(pool, this, true);
                readAttribute(bcs, *t);
            } catch (...) {
                // The object is not in codeAttributes yet, so finalize0 would not find it; it has
                // to go back here.
                lineNumberTablePool->putObject(t);
                throw;
            }
            // With several tables the last one read is the code's.
            lineNumberTable = t;
            // Line tables go to the front and other attributes keep their file order. Reading T1,
            // A, T2 leaves T2, T1, A, with T2 as the code's table.
            codeAttributes.prepend(t);
        } else {
            HY_CodeAttribute *a = static_cast<HY_CodeAttribute *>(codeAttrPool->getObject());
            try {
                a->reinitialize(pool, this);
                readAttribute(bcs, *a);
            } catch (...) {
                codeAttrPool->putObject(a);
                throw;
            }
            codeAttributes.append(a);
        }
    }
    // The counts must use up the whole tail; leftover bytes are an error.
    HY_CHECK_ASSERT(bcs.atEnd(), "bcs.eos()", HY_CODE_SOURCE);
}

bool HY_Code::hasExceptionTable()
{
    return guarded([&] {
        parse();
        return exceptionTable.getSize() != 0;
    });
}

HY_ExceptionTable *HY_Code::getExceptionTable()
{
    return guarded([&] {
        parse();
        return &exceptionTable;
    });
}

bool HY_Code::hasLineNumberTable()
{
    return guarded([&] {
        parse();
        return lineNumberTable != nullptr;
    });
}

// Gives null when the code has no line table.
HY_LineNumberTable *HY_Code::getLineNumberTable()
{
    return guarded([&] {
        parse();
        return lineNumberTable;
    });
}

HY_LinkList::Enumeration *HY_Code::getAttributes()
{
    return guarded([&] {
        parse();
        return codeAttributes.getEnumeration();
    });
}

// ---- instructions

void HY_Code::requireCode()
{
    // Tested before the parsed mark: after a failed parse that mark stays set, and callers would
    // otherwise take the emptied lists for a code without instructions.
    HY_CHECK_ASSERT((codeFlags & CODE_BROKEN) == 0, "!broken", HY_CODE_SOURCE);
    if (!isCodeParsed())
        parseCode0();
}

void HY_Code::parseCode()
{
    guarded([&] { requireCode(); });
}

HY_Instruction *HY_Code::parseInstruction(ByteCodeIStream &bcs, HY_Instruction *prev)
{
    return guarded([&]() -> HY_Instruction * {
        // The opcode is looked up at the current position before an object exists, because its
        // type decides which pool, and so which class, must supply the object that then reads
        // itself.
        HY_InstructionType t =
            HY_Instruction::opcInfo[bcs.u1byte(bcs.getCurrPos())].getInstructionType();
        ObjectPool *p = t == IT_SWITCH ? instrSwitchPool
                        : (t == IT_CONDITIONAL || t == IT_UNCONDITIONAL || t == IT_JSR)
                            ? instrBranchPool
                            : instrPool;
        HY_Instruction *i = static_cast<HY_Instruction *>(p->getObject());
        try {
            i->read(bcs, this, prev);
        } catch (...) {
            // read was given this code, so the link is cut before the object goes back for use by
            // another.
            i->attr = nullptr;
            p->putObject(i);
            throw;
        }
        opc.append(i);
        // releaseInstructions later picks the pool by this list's type, so getType() must name a
        // type that shares the pool chosen above.
        opcByType[i->getType()].append(i);
        return i;
    });
}

void HY_Code::readInstructions()
{
    uint32_t length = getU4(data + CODE_LENGTH_OFFSET);
    // An empty code leaves the lists empty; going on would reach the check below with prev still
    // null.
    if (length == 0)
        return;
    // The stream covers just the code bytes, so an instruction cut off at the end cannot take its
    // operands from the exception table.
    ByteCodeIStream bcs(long(length), data + CODE_OFFSET);
    HY_Instruction *prev = nullptr;
    while (!bcs.atEnd())
        prev = parseInstruction(bcs, prev);
    // A wide prefix needs an instruction to widen.
    HY_CHECK_ASSERT(prev->getOpcode() != opc_wide, "lastInstr->getOpcode() != opc_wide",
                    HY_CODE_SOURCE);
}

// Every branch and switch target and every handler must be the pc of an
// instruction of this code: a target elsewhere would be moved to nowhere.
void HY_Code::checkTargets()
{
    uint32_t length = getU4(data + CODE_LENGTH_OFFSET);
    // Marks the first byte of each instruction. With iload_0 at 0, ifeq at 1 and return at 4, the
    // length is 5 and the marks are 0, 1 and 4: a branch to 4 passes, one to 2 lands inside ifeq
    // and fails, and one to 5 fails the length test.
    std::vector<bool> starts(size_t(length) + 1, false);
    eachNode(opc, [&](void *p) { starts[static_cast<HY_Instruction *>(p)->pc] = true; });
    auto isStart = [&](uint32_t pc) { return pc < length && starts[pc]; };
    for (uint32_t k = 0; k < numBranchInstrType; ++k) {
        eachNode(opcByType[branchInstrType[k]], [&](void *p) {
            HY_InstructionBranch *b = static_cast<HY_InstructionBranch *>(p);
            HY_CHECK_ASSERT(isStart(b->targetPC), "target is an instruction of the code",
                            HY_CODE_SOURCE);
            if (branchInstrType[k] != IT_SWITCH)
                return;
            // A switch has its targetPC tested like a branch, then its cases, which are kept in
            // the list as pcs cast to pointers.
            HY_InstructionSwitch *s = static_cast<HY_InstructionSwitch *>(b);
            for (uint32_t c = 0; c < s->nbrCases; ++c)
                HY_CHECK_ASSERT(isStart(uint32_t(uintptr_t(s->targets.getIndex(c)))),
                                "target is an instruction of the code", HY_CODE_SOURCE);
        });
    }
    eachNode(exceptionTable.getEntries(), [&](void *p) {
        const HY_ExceptionTable::Entry *e = static_cast<const HY_ExceptionTable::Entry *>(p);
        HY_CHECK_ASSERT(isStart(e->handlerPC), "handler is an instruction of the code",
                        HY_CODE_SOURCE);
    });
}

// Each instruction gets the line of the last line entry that starts at or
// before it; the instructions at which an entry takes effect form the by-line
// list. The entries are taken in pc order (the table's own order for equal
// pcs), so a table that is not sorted gives the lines the JVM gives.
void HY_Code::assignLines()
{
    // Without a table the by-line list stays empty and no line is set.
    if (lineNumberTable == nullptr)
        return;
    lineNumberTable->parse();
    // Sorts pointers to the entries, so the table keeps its own order.
    std::vector<const HY_LineNumberTable::Entry *> entries;
    entries.reserve(lineNumberTable->entries.getSize());
    HY_List::Enumeration *e = lineNumberTable->entries.getEnumeration();
    while (e->hasMoreElements())
        entries.push_back(static_cast<const HY_LineNumberTable::Entry *>(e->nextElement()));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HY_LineNumberTable::Entry *a, const HY_LineNumberTable::Entry *b) {
                         return a->startPC < b->startPC;
                     });
    size_t next = 0;
    uint16_t line = 0;
    eachNode(opc, [&](void *p) {
        HY_Instruction *i = static_cast<HY_Instruction *>(p);
        if (next < entries.size() && entries[next]->startPC <= i->pc) {
            opcByLine.append(i);
            while (next < entries.size() && entries[next]->startPC <= i->pc)
                line = entries[next++]->lineNumber;
        }
        i->lineNumber = line;
    });
}

void HY_Code::parseCode0()
{
    HY_CHECK_INTERNAL(!isCodeParsed(), "!parsedCode", HY_CODE_SOURCE);
    // The tail is needed first: checkTargets reads the exception table and assignLines the line
    // table.
    if (!isParsed())
        parse0();
    codeFlags |= PARSED_CODE;
    try {
        // The order matters, as the two later steps walk the list that this one fills.
        readInstructions();
        checkTargets();
        assignLines();
    } catch (...) {
        // What was read goes back; the code stays as read and cannot be rewritten.
        releaseInstructions();
        // PARSED_CODE stays set beside this mark, so the parse is not tried again and requireCode
        // refuses the code until finalize0 clears the flags.
        codeFlags |= CODE_BROKEN;
        throw;
    }
}

void HY_Code::parseBasicBlocks()
{
    guarded([&] {
        if ((codeFlags & PARSED_BASIC_BLOCK) == 0)
            parseBasicBlocks0();
    });
}

// Works in two passes: first it marks the pcs at which a block starts, then it walks the
// instructions in order and opens a new block at each mark.
void HY_Code::parseBasicBlocks0()
{
    HY_CHECK_INTERNAL((codeFlags & PARSED_BASIC_BLOCK) == 0, "!parsedBasicBlock", HY_CODE_SOURCE);
    requireCode();
    // Set after requireCode, so a code that fails to parse is not marked as having blocks.
    codeFlags |= PARSED_BASIC_BLOCK;
    uint32_t length = getU4(data + CODE_LENGTH_OFFSET);
    HY_BitSet &leaders = bits();
    // Rounds up to a multiple of 8 that leaves room for bit number length, which is set when the
    // last instruction ends a block. A length of 7 gives 8 bits, a length of 8 gives 16.
    leaders.setCapacity((static_cast<unsigned long>(length) + 8) / 8 * 8);
    leaders.clearAll();
    // The first instruction starts a block even if nothing jumps to it; without this bit the check
    // on block below would fail.
    leaders.set(0);
    for (uint32_t k = 0; k < numBranchInstrType; ++k) {
        eachNode(opcByType[branchInstrType[k]], [&](void *p) {
            HY_InstructionBranch *b = static_cast<HY_InstructionBranch *>(p);
            // The instruction after a branch starts a block, just as its target does. With ifeq at
            // 1, three bytes long and aimed at 4, both lines set bit 4.
            leaders.set(b->pc + uint32_t(b->buflen));
            leaders.set(b->targetPC);
            if (branchInstrType[k] != IT_SWITCH)
                return;
            HY_InstructionSwitch *s = static_cast<HY_InstructionSwitch *>(b);
            for (uint32_t c = 0; c < s->nbrCases; ++c)
                leaders.set(uint32_t(uintptr_t(s->targets.getIndex(c))));
        });
    }
    eachNode(exceptionTable.getEntries(), [&](void *p) {
        leaders.set(static_cast<const HY_ExceptionTable::Entry *>(p)->handlerPC);
    });
    for (uint32_t k = 0; k < numJumpInstrType; ++k)
        eachNode(opcByType[jumpInstrType[k]], [&](void *p) {
            HY_Instruction *i = static_cast<HY_Instruction *>(p);
            // For a return at the very end this is the code length. No instruction has that pc, so
            // the bit opens no empty block.
            leaders.set(i->pc + uint32_t(i->buflen));
        });
    HY_BasicBlock *block = nullptr;
    eachNode(opc, [&](void *p) {
        HY_Instruction *i = static_cast<HY_Instruction *>(p);
        if (leaders.get(i->pc)) {
            block = new HY_BasicBlock();
            basicBlocks.append(block);
        }
        HY_CHECK_ASSERT(block != nullptr, "block != NULL", HY_CODE_SOURCE);
        // The qualified name picks the list's own append, whatever HY_BasicBlock declares. The
        // block refers to the same object as opc and does not own it; releaseInstructions returns
        // it through the by-type lists.
        block->HY_LinkList::append(i);
    });
}

HY_LinkList::Enumeration *HY_Code::getInstructions()
{
    return guarded([&] {
        requireCode();
        return opc.getEnumeration();
    });
}

HY_LinkList::Enumeration *HY_Code::getInstructionsByType(HY_InstructionType t)
{
    return guarded([&] {
        // The unsigned cast turns a negative value into a large one, so a single comparison guards
        // the array index at both ends.
        HY_CHECK_ASSERT(unsigned(t) < HY_INSTRUCTION_TYPE_COUNT, "type < IT_INVALID + 1",
                        HY_CODE_SOURCE);
        requireCode();
        return opcByType[t].getEnumeration();
    });
}

HY_LinkList::Enumeration *HY_Code::getInstructionsByLine()
{
    return guarded([&] {
        requireCode();
        return opcByLine.getEnumeration();
    });
}

HY_LinkList::Enumeration *HY_Code::getBasicBlocks()
{
    return guarded([&] {
        if ((codeFlags & PARSED_BASIC_BLOCK) == 0)
            parseBasicBlocks0();
        return basicBlocks.getEnumeration();
    });
}

// Hands out the live list, not a copy; releasing the instructions empties it under the caller.
const HY_LinkList &HY_Code::getInstructionList()
{
    return guarded([&]() -> const HY_LinkList & {
        requireCode();
        return opc;
    });
}

const HY_LinkList &HY_Code::getInstructionList(HY_InstructionType t)
{
    return guarded([&]() -> const HY_LinkList & {
        HY_CHECK_ASSERT(unsigned(t) < HY_INSTRUCTION_TYPE_COUNT, "type < IT_INVALID + 1",
                        HY_CODE_SOURCE);
        requireCode();
        return opcByType[t];
    });
}

const HY_CodeAttribute *HY_Code::getStackMapTable()
{
    // Needs just the tail, so it also works on a code whose instructions failed to parse. The
    // first match in file order wins, and null means there is none.
    return guarded([&]() -> const HY_CodeAttribute * {
        parse();
        const HY_CodeAttribute *found = nullptr;
        eachNode(codeAttributes, [&](void *p) {
            const HY_CodeAttribute *a = static_cast<const HY_CodeAttribute *>(p);
            if (found == nullptr && strcmp(a->getName(), "StackMapTable") == 0)
                found = a;
        });
        return found;
    });
}

const HY_LinkList &HY_Code::getBasicBlockList()
{
    return guarded([&]() -> const HY_LinkList & {
        if ((codeFlags & PARSED_BASIC_BLOCK) == 0)
            parseBasicBlocks0();
        return basicBlocks;
    });
}

// ---- text form

std::ostream &operator<<(std::ostream &os, const HY_Code &c)
{
    // Printing may parse the code, as the accessors used below do their work on demand and so are
    // not const.
    HY_Code &code = const_cast<HY_Code &>(c);
    os << "Method " << *code.getMember() << '\n';
    bool lines = code.hasLineNumberTable();
    uint16_t line = 0;
    eachNode(code.getInstructionList(), [&](void *p) {
        const HY_Instruction *i = static_cast<const HY_Instruction *>(p);
        os << '\t';
        if (lines && i->getLineNumber() != line)
            os << std::setw(6) << i->getLineNumber();
        else
            os << std::setw(6) << "";
        line = i->getLineNumber();
        os << *i << '\n';
    });
    return os << *code.getExceptionTable() << '\n';
}
