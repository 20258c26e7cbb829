// The new layout of a code with inserted instructions: the change table, the
// offset check with widening, and the writer of the Code attribute, which emits
// the old code in runs with the inserted code and the changed branches,
// switches and padding between them, and every table moved through the change
// table.

#include <limits.h>
#include <string.h>

#include "byteCodeIStream.h"
#include "byteCodeOStream.h"
#include "classInfo.h"
#include "code.h"
#include "codeChangeTable.h"
#include "codeTables.h"
#include "instructionBranch.h"
#include "lineNumberTable.h"
#include "listWalk.h"
#include "recovery.h"

// Turns the insertions into the final bytes in two stages. checkOffsets() rebuilds the change
// table and widens branches until the layout settles, and write() then emits the attribute from
// that table. The change table and the moved tables are built on demand, kept between calls, and
// dropped together when an insertion makes them stale. Lengths are worked out ahead of the bytes
// and compared with what was written, so the sizing and writing paths have to change together.
#define HY_LAYOUT_SOURCE "ClassInfo\\codeLayout"

using hyla::eachNode;
using hyla::guarded;

namespace {

uint32_t codeLengthOf(const char *data)
{
    // Skips max_stack and max_locals. The bytes are read as unsigned, since a plain char of 0x80
    // or more could be negative and spoil the sum.
    const unsigned char *b = reinterpret_cast<const unsigned char *>(data) + 4;
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

} // namespace

// The moved tables are derived from the change table, so one must not outlive the other.
void HY_Code::releaseLayout()
{
    delete cc;
    cc = nullptr;
    delete tables;
    tables = nullptr;
}

// A changed exception table alone also forces a rebuild of the attribute, though its code bytes
// are then copied as they are.
bool HY_Code::isRebuilt() const
{
    return (codeFlags & CODE_MODIFIED) != 0 || exceptionTable.isChanged();
}

void HY_Code::updateCodeChangeTable()
{
    guarded([&] {
        HY_CHECK_INTERNAL((codeFlags & CHANGED_CODE) != 0, "changedCode", HY_LAYOUT_SOURCE);
        requireCode();
        if (cc != nullptr && (codeFlags & CHANGE_TABLE_STALE) == 0)
            return;
        releaseLayout();
        cc = new CodeChangeTable(opc, codeLengthOf(data), initialOffset);
        // Cleared after the build has succeeded; if the constructor throws, cc is null and the
        // flag still set, so the next call tries again.
        codeFlags &= ~CHANGE_TABLE_STALE;
    });
}

const CodeChangeTable *HY_Code::getChangeTable()
{
    return guarded([&]() -> const CodeChangeTable * {
        if ((codeFlags & CHANGED_CODE) == 0)
            return nullptr;
        updateCodeChangeTable();
        return cc;
    });
}

const HY_CodeTables &HY_Code::movedTables()
{
    // This comes first because a rebuild deletes the moved tables; testing the pointer before it
    // could return tables of an older layout.
    updateCodeChangeTable();
    if (tables == nullptr)
        tables = moveTables();
    return *tables;
}

bool HY_Code::layoutFits()
{
    return movedTables().fits;
}

// What a write needs of the layout: the code within the limit of a Code
// attribute and every table placeable. A caller that did not ask checkOffsets
// gets the library's error here, never a class that the JVM refuses.
void HY_Code::requireLayout()
{
    updateCodeChangeTable();
    // The length is tested before the tables are moved, so code that is too long is reported as
    // such and not as a table problem.
    HY_CHECK_ASSERT(cc->getNewLength() <= MAX_CODE_LENGTH, "code_length <= 65535",
                    HY_LAYOUT_SOURCE);
    HY_CHECK_ASSERT(movedTables().fits, movedTables().problem, HY_LAYOUT_SOURCE);
}

bool HY_Code::checkOffsets()
{
    return guarded([&] {
        if ((codeFlags & CHANGED_CODE) == 0)
            return true;
        HY_CHECK_INTERNAL(isCodeParsed(), "parsedCode", HY_LAYOUT_SOURCE);
        // Repeats until a pass widens nothing, because the bytes added for one branch can push
        // another out of its range. The limit is tested on each pass, as widening can also carry
        // the code past 65535.
        for (;;) {
            updateCodeChangeTable();
            if (cc->getNewLength() > MAX_CODE_LENGTH)
                return false;
            bool changed = false;
            bool tooFar = false;
            auto check = [&](void *p) {
                HY_InstructionBranch *b = static_cast<HY_InstructionBranch *>(p);
                // Widening in this pass added it: the next pass places and checks it.
                if (b->attr == nullptr && b->pc == HY_Instruction::NO_PC)
                    return;
                switch (b->checkOffset(*cc)) {
                case HY_InstructionBranch::OFFSET_TOO_FAR: tooFar = true; break;
                case HY_InstructionBranch::OFFSET_EXPANDED: changed = true; break;
                default: break;
                }
            };
            // A branch that is too far ends the search at the end of its list; the remaining lists
            // are then skipped.
            for (uint32_t k = 0; k < numBranchInstrType && !tooFar; ++k)
                eachNode(opcByType[branchInstrType[k]], check);
            if (!tooFar)
                eachNode(insertedBranches, check);
            if (tooFar)
                return false;
            // Widening inserted code: the next pass works on the layout it made.
            if (!changed)
                break;
        }
        return layoutFits();
    });
}

void HY_Code::adjustOffsets()
{
    guarded([&] {
        HY_CHECK_INTERNAL(isCodeParsed(), "parsedCode", HY_LAYOUT_SOURCE);
        updateCodeChangeTable();
        // Parsed branches are found through the lists by type, inserted ones through their own
        // list; both are needed to reach every branch that gets written.
        for (uint32_t k = 0; k < numBranchInstrType; ++k)
            eachNode(opcByType[branchInstrType[k]],
                     [&](void *p) { static_cast<HY_InstructionBranch *>(p)->adjustOffset(*cc); });
        eachNode(insertedBranches,
                 [&](void *p) { static_cast<HY_InstructionBranch *>(p)->adjustOffset(*cc); });
    });
}

// ---- the writer

// A branch with its offset of the new layout, a switch with its new padding and
// offsets, any other instruction as its bytes.
void HY_Code::writeInstruction(ByteCodeOStream &bcs, const HY_Instruction &i, bool parsed)
{
    if (parsed && i.isSwitch()) {
        const HY_InstructionSwitch &s = static_cast<const HY_InstructionSwitch &>(i);
        uint32_t own = cc->newPC(s.pc);
        // Brings the table to a multiple of four after the opcode: at new pc 9 the padding is 2
        // and the table starts at 12, at pc 11 it is 0, at pc 8 it is 3.
        uint32_t padding = ((own + 4) & ~3u) - own - 1;
        // Fields that do not move are read from the instruction's old bytes, so their position
        // counts the old padding, not the new.
        int32_t old = 1 + s.getNumPadding();
        bcs.curr_writeu1byte(uint8_t(s.getOpcode()));
        bcs.curr_writesNbytes(int32_t(padding), PADDING_CHARS);
        bcs.curr_writes4bytes(int32_t(s.getNewOffset(*cc, -1)));
        if (s.getOpcode() == opc_tableswitch) {
            bcs.curr_writes4bytes(s.s4bytes(old + HY_InstructionSwitch::LOW_FIELD_OFFSET));
            bcs.curr_writes4bytes(s.s4bytes(old + HY_InstructionSwitch::HIGH_FIELD_OFFSET));
            for (uint32_t k = 0; k < s.nbrCases; ++k)
                bcs.curr_writes4bytes(int32_t(s.getNewOffset(*cc, k)));
        } else {
            bcs.curr_writeu4bytes(s.nbrCases);
            for (uint32_t k = 0; k < s.nbrCases; ++k) {
                bcs.curr_writes4bytes(s.getCase(k));
                bcs.curr_writes4bytes(int32_t(s.getNewOffset(*cc, k)));
            }
        }
        return;
    }
    if (i.isBranch()) {
        const HY_InstructionBranch &b = static_cast<const HY_InstructionBranch &>(i);
        int64_t offset = b.getNewOffset(*cc);
        unsigned length = HY_Instruction::opcInfo[b.getOpcode()].getOperandLength(1);
        bcs.curr_writeu1byte(uint8_t(b.getOpcode()));
        // The operand is 2 bytes, or 4 for the wide forms. The cast would cut an offset beyond 16
        // bits, so widening has to be finished before the write.
        if (length == 2)
            bcs.curr_writes2bytes(int16_t(offset));
        else
            bcs.curr_writes4bytes(int32_t(offset));
        return;
    }
    bcs.curr_writesNbytes(i.buflen, i.filebuf);
}

void HY_Code::writeInserted(ByteCodeOStream &bcs, const HY_LinkList *list)
{
    if (list == nullptr)
        return;
    eachNode(*list, [&](void *p) {
        // Passed as not parsed; a switch cannot turn up here because checkInsertable() refuses it.
        writeInstruction(bcs, *static_cast<const HY_Instruction *>(p), false);
    });
}

void HY_Code::writeCode(ByteCodeOStream &bcs)
{
    guarded([&] {
        adjustOffsets();
        const char *code = data + CODE_OFFSET;
        uint32_t length = codeLengthOf(data);
        const std::vector<CodeChangeTable::Entry> &entries = cc->getEntries();
        size_t next = 0;
        // The first old byte not yet written. Unchanged instructions just let the run grow, and
        // flush() copies it in one piece when something else has to come between. With 3 bytes
        // inserted at pc 4 of an 8-byte code, the output is old 0 to 3, the insertion, then old 4
        // to 7.
        uint32_t run = 0;
        int32_t start = bcs.getCurrPos();
        auto flush = [&](uint32_t upTo) {
            if (upTo > run)
                bcs.curr_writesNbytes(int32_t(upTo - run), code + run);
            run = upTo;
        };
        eachNode(opc, [&](void *p) {
            const HY_Instruction *x = static_cast<const HY_Instruction *>(p);
            // Entries and instructions both rise by pc, so one index is enough to keep them in
            // step. The after-list goes first, the order in which place() gave out the pcs.
            if (next < entries.size() && entries[next].pc == x->pc &&
                !entries[next].isSwitchPadding) {
                flush(x->pc);
                writeInserted(bcs, entries[next].afterList);
                writeInserted(bcs, entries[next].beforeList);
                ++next;
            }
            // These can differ from the bytes as read, so they are written from the instruction,
            // and the run restarts behind the old bytes they replace.
            if (x->isSwitch() || x->isBranch() || x->isContentFromPool) {
                flush(x->pc);
                writeInstruction(bcs, *x, true);
                run = x->pc + uint32_t(x->buflen);
            }
            // The new padding went out with the switch, so its entry is stepped over; left
            // standing, it would block the entries behind it.
            if (x->isSwitch() && next < entries.size() && entries[next].isSwitchPadding)
                ++next;
        });
        flush(length);
        // After-code of the last instruction has no instruction following it, so its entry at the
        // code's end is handled here.
        if (next < entries.size() && entries[next].pc == length) {
            writeInserted(bcs, entries[next].afterList);
            ++next;
        }
        HY_CHECK_INTERNAL(next == entries.size(), "every change written", HY_LAYOUT_SOURCE);
        HY_CHECK_INTERNAL(uint32_t(bcs.getCurrPos() - start) == cc->getNewLength(),
                          "code_length == old code_length + totalShift", HY_LAYOUT_SOURCE);
    });
}

uint32_t HY_Code::getWriteLength() const
{
    return guarded([&]() -> uint32_t {
        // The length depends on a layout that is built on demand, hence the cast in a const
        // method.
        HY_Code *self = const_cast<HY_Code *>(this);
        if (!isParsed() || !isRebuilt())
            return HEADER_LENGTH + attributeLength;
        bool changed = (codeFlags & CHANGED_CODE) != 0;
        // The fixed fields are name 2, length 4, max_stack 2, max_locals 2, code_length 4 and
        // attribute count 2, together 16. The exception table counts the rest of its own bytes.
        uint32_t n = 16 + exceptionTable.getWriteLength();
        if (changed && catchAll != nullptr)
            n += HY_ExceptionTable::ENTRY_SIZE;
        if (changed) {
            self->requireLayout();
            n += cc->getNewLength();
        } else {
            n += codeLengthOf(data);
        }
        eachNode(codeAttributes, [&](void *p) {
            const HY_CodeAttribute *a = static_cast<const HY_CodeAttribute *>(p);
            const std::string *moved = changed ? tables->bytesOf(a) : nullptr;
            n += moved != nullptr ? HEADER_LENGTH + uint32_t(moved->size()) : a->getWriteLength();
        });
        return n;
    });
}

void HY_Code::write(ByteCodeOStream &bcs)
{
    guarded([&] {
        if (!isParsed() || !isRebuilt()) {
            writeAttribute(bcs, *this);
            return;
        }
        bool changed = (codeFlags & CHANGED_CODE) != 0;
        // Settles the layout before the first byte goes out, so a code that does not fit leaves
        // nothing half written in the stream.
        if (changed)
            requireLayout();
        int32_t start = bcs.getCurrPos();
        uint32_t total = getWriteLength();
        bcs.curr_writeu2bytes(nameIndex);
        // The attribute's length field leaves out its own 6-byte header.
        bcs.curr_writeu4bytes(total - HEADER_LENGTH);
        bcs.curr_writeu2bytes(getMaxStack());
        bcs.curr_writeu2bytes(getMaxLocals());
        if (changed) {
            bcs.curr_writeu4bytes(cc->getNewLength());
            writeCode(bcs);
        } else {
            HY_CHECK_ASSERT(cc == nullptr, "code.cc == NULL", HY_LAYOUT_SOURCE);
            uint32_t length = codeLengthOf(data);
            bcs.curr_writeu4bytes(length);
            bcs.curr_writesNbytes(int32_t(length), data + CODE_OFFSET);
        }
        if (changed && catchAll != nullptr) {
            // Last in the table, so every handler of the method comes first.
            HY_ExceptionTable::Entry all = {uint16_t(cc->newTargetPC(0)), uint16_t(catchAll->pc),
                                            uint16_t(catchAll->pc), 0};
            exceptionTable.write(bcs, cc, &all);
        } else {
            exceptionTable.write(bcs, changed ? cc : nullptr);
        }
        HY_CHECK_ASSERT(codeAttributes.getSize() <= USHRT_MAX,
                        "code.attributes.getSize() <= USHRT_MAX", HY_LAYOUT_SOURCE);
        bcs.curr_writeu2bytes(uint16_t(codeAttributes.getSize()));
        eachNode(codeAttributes, [&](void *p) {
            const HY_CodeAttribute *a = static_cast<const HY_CodeAttribute *>(p);
            const std::string *moved = changed ? tables->bytesOf(a) : nullptr;
            const HY_LineNumberTable *lines = dynamic_cast<const HY_LineNumberTable *>(a);
            // Line numbers have their own writer, which moves the pcs as it goes, so this test
            // comes before the one for moved bytes.
            if (lines != nullptr) {
                writeLineNumberTable(bcs, *lines, changed ? cc : nullptr);
            } else if (moved != nullptr) {
                bcs.curr_writeu2bytes(a->getNameIndex());
                bcs.curr_writeu4bytes(uint32_t(moved->size()));
                bcs.curr_writesNbytes(int32_t(moved->size()), moved->data());
            } else {
                writeAttribute(bcs, *a);
            }
        });
        // A mismatch would give the attribute a wrong length field and shift everything read after
        // it.
        HY_CHECK_INTERNAL(uint32_t(bcs.getCurrPos() - start) == total,
                          "the Code attribute's write length", HY_LAYOUT_SOURCE);
    });
}
