#ifndef HY_CODECHANGETABLE_H
#define HY_CODECHANGETABLE_H

#include <stdint.h>

#include <vector>

class HY_Instruction;
class HY_LinkList;

#define HY_CCT_SOURCE "ClassInfo\\codeChangeTable"

/* Where every pc of a code as read (an old pc) stands in the code as it will be
 * written. An entry marks an old pc where bytes are inserted: the after-list of
 * the instruction before it and the before-list of the instruction at it, or
 * the change of a switch's padding (at the switch's pc + 1). Building the table
 * gives every inserted instruction its pc in the new layout. Every table of the
 * code that holds pcs is moved through this one map. */
class CodeChangeTable {
public:
    struct Entry {
        uint32_t pc;
        int32_t shift;       // total shift after the whole entry
        int32_t targetShift; // total shift after the first list: where a jump to pc lands
        bool isSwitchPadding;
        const HY_LinkList *afterList;      // of the instruction before pc (or none)
        const HY_LinkList *beforeList;     // of the instruction at pc (or none)
        const HY_Instruction *previous;    // the instruction that ends at pc (or none)
        const HY_Instruction *instruction; // the instruction at pc (none at the end)
        uint32_t getPC() const { return pc; }
    };

    /* Builds the table of the current insertions of a code: its parsed
   * instructions in pc order, its length as read and its initial offset. */
    CodeChangeTable(const HY_LinkList &instructions, uint32_t codeLength, uint32_t initialOffset);

    /* The entry at p, else the greatest one below p; -1 when there is none. */
    int32_t find(uint32_t p) const;
    /* Where the instruction read at old pc p stands now. */
    uint32_t newPC(uint32_t p) const;
    /* Where a jump to old pc p must go: the code inserted before the instruction
   * at p, not the after-code of the one before it; pc 0 goes to the initial
   * offset. */
    uint32_t newTargetPC(uint32_t p) const;
    /* Whether the instruction read at p (a jump to p, with asTarget) has a place
   * within the 65535 pcs of a Code attribute. */
    bool fits(uint32_t p, bool asTarget) const;

    int32_t getTotalShift() const { return totalShift; }
    uint32_t getInitialOffset() const { return initialOffset; }
    uint32_t getOldLength() const { return oldLength; }
    uint32_t getNewLength() const { return uint32_t(int64_t(oldLength) + totalShift); }
    const std::vector<Entry> &getEntries() const { return entries; }

private:
    void addEntry(uint32_t pc, const HY_Instruction *previous, const HY_Instruction *instruction,
                  const HY_LinkList *afterList, const HY_LinkList *beforeList);
    int32_t place(const HY_LinkList *list);

    int32_t totalShift;
    uint32_t initialOffset;
    uint32_t oldLength;
    std::vector<Entry> entries;
};

#endif
