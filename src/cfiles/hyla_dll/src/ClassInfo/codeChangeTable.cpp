// The change table: the one map from the pcs of the code as read to the pcs of
// the code as it will be written.

#include "codeChangeTable.h"

#include <limits.h>

#include "code.h"
#include "recovery.h"

// Walks the parsed instructions once in pc order and records how far the bytes behind each
// insertion or switch move, as a sorted list of entries with a running shift. Lookups then find
// the nearest entry at or below an old pc and add its shift. An instruction and a jump to it can
// get different answers at the same pc. Building also writes pcs into the inserted instructions,
// so the latest table built decides where they stand.
CodeChangeTable::CodeChangeTable(const HY_LinkList &instructions, uint32_t codeLength,
                                 uint32_t initial)
    : totalShift(0), initialOffset(initial), oldLength(codeLength)
{
    const HY_LinkList *pending = nullptr;
    const HY_Instruction *previous = nullptr;
    for (HY_LinkList::Node *n = instructions.getHeadLinkNode(); n != nullptr;
         n = n == instructions.getTailNode() ? nullptr : n->getNextNode()) {
        const HY_Instruction *x = static_cast<const HY_Instruction *>(n->getContent());
        if ((pending != nullptr && !pending->isEmpty()) || !x->beforeList.isEmpty())
            addEntry(x->pc, previous, x, pending, &x->beforeList);
        if (x->isSwitch()) {
            // The padding after the opcode brings the switch's table to a multiple
            // of four in the new layout as in the old.
            int64_t c = int64_t(x->pc) + 1;
            int64_t s = totalShift;
            // A switch at pc 4 has 3 bytes of padding, as its table starts at 8. Shifted by 2, its
            // opcode ends at 7 and 1 byte is enough, so the total shift falls by 2. The entry sits
            // at pc + 1 so that the opcode itself keeps the shift from before this change.
            int64_t oldPadding = ((c + 3) & ~int64_t(3)) - c;
            int64_t newPadding = ((s + c + 3) & ~int64_t(3)) - (s + c);
            totalShift += int32_t(newPadding - oldPadding);
            Entry e = {x->pc + 1, totalShift, totalShift, true, nullptr, nullptr, x, nullptr};
            entries.push_back(e);
        }
        pending = &x->afterList;
        previous = x;
    }
    if (pending != nullptr && !pending->isEmpty())
        addEntry(codeLength, previous, nullptr, pending, nullptr);
}

// Gives each instruction of the list its pc in the new layout.
int32_t CodeChangeTable::place(const HY_LinkList *list)
{
    if (list == nullptr)
        return totalShift;
    for (HY_LinkList::Node *n = list->getHeadLinkNode(); n != nullptr;
         n = n == list->getTailNode() ? nullptr : n->getNextNode()) {
        HY_Instruction *i = static_cast<HY_Instruction *>(n->getContent());
        i->pc = uint32_t(int64_t(entries.back().pc) + totalShift);
        i->checkInvariant();
        totalShift += i->buflen;
    }
    return totalShift;
}

void CodeChangeTable::addEntry(uint32_t pc, const HY_Instruction *previous,
                               const HY_Instruction *instruction, const HY_LinkList *afterList,
                               const HY_LinkList *beforeList)
{
    Entry e = {pc, 0, 0, false, afterList, beforeList, previous, instruction};
    // The entry must be in the vector first, because place() reads its pc from the back. With 3
    // after-bytes and 2 before-bytes at pc 10 and no earlier shift, targetShift is 3 and shift is
    // 5: a jump to 10 lands on 13, the old instruction stands at 15.
    entries.push_back(e);
    entries.back().targetShift = place(afterList);
    entries.back().shift = place(beforeList);
}

int32_t CodeChangeTable::find(uint32_t p) const
{
    int32_t low = 0, high = int32_t(entries.size()) - 1, found = -1;
    while (low <= high) {
        int32_t mid = low + (high - low) / 2;
        if (entries[size_t(mid)].pc == p)
            return mid;
        if (entries[size_t(mid)].pc < p) {
            // Remembers the best entry below p so far; what is left to search lies above it.
            found = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return found;
}

uint32_t CodeChangeTable::newPC(uint32_t p) const
{
    int32_t i = find(p);
    int64_t retval = i < 0 ? p : int64_t(p) + entries[size_t(i)].shift;
    HY_CHECK_ASSERT(retval >= 0 && retval <= USHRT_MAX, "retval <= USHRT_MAX", HY_CCT_SOURCE);
    return uint32_t(retval);
}

uint32_t CodeChangeTable::newTargetPC(uint32_t p) const
{
    if (p == 0)
        return initialOffset;
    int32_t i = find(p);
    if (i < 0)
        return p;
    const Entry &e = entries[size_t(i)];
    // Past the entry's own pc both of its lists lie behind p, so the whole shift counts.
    int64_t retval = int64_t(p) + (e.pc == p ? e.targetShift : e.shift);
    HY_CHECK_ASSERT(retval >= 0 && retval <= USHRT_MAX, "retval <= USHRT_MAX", HY_CCT_SOURCE);
    return uint32_t(retval);
}

// Repeats the arithmetic of newPC() and newTargetPC() without their assertion, so a caller can ask
// before it moves a pc.
bool CodeChangeTable::fits(uint32_t p, bool asTarget) const
{
    if (asTarget && p == 0)
        return initialOffset <= USHRT_MAX;
    int32_t i = find(p);
    if (i < 0)
        return p <= USHRT_MAX;
    const Entry &e = entries[size_t(i)];
    int64_t shift = asTarget && e.pc == p ? e.targetShift : e.shift;
    return int64_t(p) + shift >= 0 && int64_t(p) + shift <= USHRT_MAX;
}
