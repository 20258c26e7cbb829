// The exception table of a Code attribute.

#include "exceptionTable.h"

#include <limits.h>

#include <ostream>

#include "byteCodeIStream.h"
#include "byteCodeOStream.h"
#include "codeChangeTable.h"
#include "fixedSizeHeap.h"
#include "listWalk.h"
#include "recovery.h"

// Keeps a method's protected ranges as Entry records from one static heap, strung on a linked
// list. Parsing fills the list and, beside it, readOrder with the same pointers in the order read;
// addEntry changes the list alone, which lets currentIndexOf turn an index as read into a present
// position. Writing walks the list and emits the pcs as stored or mapped through a
// CodeChangeTable. The heap must exist before the first entry is made.
#define HY_EXTABLE_SOURCE "ClassInfo\\exceptionTable"

using hyla::guarded;

// Null before entry_heap_init and after entry_heap_fini; finalize0 takes null to mean that the
// entries' memory is gone.
FixedSizeHeap *HY_ExceptionTable::entryHeap = nullptr;
const uint16_t HY_ExceptionTable::LENGTH_FIELD_SIZE;
const uint16_t HY_ExceptionTable::LENGTH_FIELD_OFFSET;
const uint16_t HY_ExceptionTable::ENTRY_SIZE;

void HY_ExceptionTable::entry_heap_init()
{
    entryHeap = new FixedSizeHeap(sizeof(Entry), 200, 100);
}

void HY_ExceptionTable::entry_heap_fini()
{
    delete entryHeap;
    entryHeap = nullptr;
}

// The entries come straight from their heap; the table class has nothing more.
void HY_ExceptionTable::class_init() {}
void HY_ExceptionTable::class_fini() {}

HY_ExceptionTable::~HY_ExceptionTable()
{
    finalize0();
}

void HY_ExceptionTable::finalize()
{
    finalize0();
    // With the entries, the enumerations over them (the table stays with its
    // pooled code).
    entries.finalize0();
}

void HY_ExceptionTable::finalize0()
{
    if (entryHeap == nullptr)
        return;
    hyla::releaseEach(entries, [](void *e) { entryHeap->putElement(e); });
    // readOrder owns nothing: its pointers are those just given back, so none may stay.
    readOrder.clear();
    changed = false;
    HY_ByteCodeBuffer::initialize0();
}

// The fields get no values here; both callers set all four at once.
HY_ExceptionTable::Entry *HY_ExceptionTable::newEntry()
{
    return static_cast<Entry *>(hyla::heapNew(entryHeap, sizeof(Entry), HY_EXTABLE_HEADER));
}

// Appends to what the list holds. A count of 2 takes 2 + 2 * 8 = 18 bytes from the stream.
bool HY_ExceptionTable::read(ByteCodeIStream &bcs)
{
    mark(bcs);
    uint16_t count = bcs.curr_u2bytes();
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t start = bcs.curr_u2bytes();
        uint16_t end = bcs.curr_u2bytes();
        uint16_t handler = bcs.curr_u2bytes();
        uint16_t type = bcs.curr_u2bytes();
        // Taken only after the four reads, so a read that throws leaves no entry without an owner.
        Entry *e = newEntry();
        e->startPC = start;
        e->endPC = end;
        e->handlerPC = handler;
        e->catchType = type;
        try {
            entries.append(e);
            readOrder.push_back(e);
        } catch (...) {
            entryHeap->putElement(e);
            throw;
        }
    }
    unmark(bcs);
    return true;
}

void HY_ExceptionTable::write(ByteCodeOStream &bcs) const
{
    write(bcs, nullptr);
}

// Without a table the pcs go out as stored. The extra entry is not mapped, so its pcs must already
// fit the code being written; being last, it is the last handler the JVM tries.
void HY_ExceptionTable::write(ByteCodeOStream &bcs, const CodeChangeTable *table,
                              const Entry *extra) const
{
    // Counted in 32 bits: 65535 entries and an extra one give 65536, which the check catches where
    // 16 bits would wrap to 0.
    uint32_t count = getSize() + (extra != nullptr ? 1 : 0);
    HY_CHECK_ASSERT(count <= USHRT_MAX, "getSize() <= USHRT_MAX", HY_EXTABLE_SOURCE);
    bcs.curr_writeu2bytes(uint16_t(count));
    // The walk ends at the tail node itself, whatever the tail's next link holds.
    for (HY_LinkList::Node *n = entries.getHeadLinkNode(); n != nullptr;
         n = n == entries.getTailNode() ? nullptr : n->getNextNode()) {
        const Entry *e = static_cast<const Entry *>(n->getContent());
        if (table == nullptr) {
            bcs.curr_writeu2bytes(e->startPC);
            bcs.curr_writeu2bytes(e->endPC);
            bcs.curr_writeu2bytes(e->handlerPC);
        } else {
            // A protected range that began at an instrumented instruction covers
            // its before-code, one that ended there does not; a handler starts
            // with its before-code.
            bcs.curr_writeu2bytes(uint16_t(table->newTargetPC(e->startPC)));
            bcs.curr_writeu2bytes(uint16_t(table->newTargetPC(e->endPC)));
            bcs.curr_writeu2bytes(uint16_t(table->newTargetPC(e->handlerPC)));
        }
        // An index into the constant pool, not a pc, so no table applies.
        bcs.curr_writeu2bytes(e->catchType);
    }
    if (extra != nullptr) {
        bcs.curr_writeu2bytes(extra->startPC);
        bcs.curr_writeu2bytes(extra->endPC);
        bcs.curr_writeu2bytes(extra->handlerPC);
        bcs.curr_writeu2bytes(extra->catchType);
    }
}

// With entries A and B read and one added between them, index 1 gives 2.
uint16_t HY_ExceptionTable::currentIndexOf(uint16_t n) const
{
    HY_CHECK_ASSERT(n < readOrder.size(), "an exception-table index of the table",
                    HY_EXTABLE_SOURCE);
    if (!changed)
        return n;
    // Added entries go between read ones, which keep their order.
    uint16_t index = 0;
    // Compares pointers, so two entries with equal fields are still told apart.
    for (HY_LinkList::Node *node = entries.getHeadLinkNode(); node != nullptr;
         node = node == entries.getTailNode() ? nullptr : node->getNextNode(), ++index)
        if (node->getContent() == readOrder[n])
            return index;
    HY_InternalError("an exception-table index of the table", HY_EXTABLE_SOURCE, __LINE__);
}

HY_LinkList::Enumeration *HY_ExceptionTable::getEnumeration() const
{
    return guarded([&] { return const_cast<HY_LinkList &>(entries).getEnumeration(); });
}

// The JVM takes the first entry that covers the pc, so an inner range must come before the one
// around it. With 10-20 and 0-40 in the list, 5-30 goes between them.
void HY_ExceptionTable::addEntry(uint16_t start, uint16_t end, uint16_t handler, uint16_t catchType)
{
    guarded([&] {
        Entry *e = newEntry();
        e->startPC = start;
        e->endPC = end;
        e->handlerPC = handler;
        e->catchType = catchType;
        HY_LinkList::Node *after = nullptr;
        for (HY_LinkList::Node *n = entries.getHeadLinkNode(); n != nullptr;
             n = n == entries.getTailNode() ? nullptr : n->getNextNode()) {
            const Entry *o = static_cast<const Entry *>(n->getContent());
            // Entries that end earlier, or end together but start later, stay in front. An equal
            // range stops the walk, so the new handler comes before the old one.
            if (o->endPC > end || (o->endPC == end && o->startPC <= start))
                break;
            after = n;
        }
        try {
            // In an empty list after is null and must not pass for the tail.
            if (after == entries.getTailNode() && after != nullptr)
                entries.append(e);
            else
                entries.insertNext(after, e);
        } catch (...) {
            entryHeap->putElement(e);
            throw;
        }
        // Set only once the entry is in; from here on currentIndexOf has to search.
        changed = true;
    });
}

// An empty table prints nothing, not even the heading. The pcs are the stored ones, not those of a
// new layout.
std::ostream &operator<<(std::ostream &os, const HY_ExceptionTable &t)
{
    if (t.getSize() == 0)
        return os;
    os << "Exception Table : " << '\n';
    os << "    StartPC\tEndPC\t    HandlerPC\tCatchType" << '\n';
    const HY_LinkList &l = t.getEntries();
    for (HY_LinkList::Node *n = l.getHeadLinkNode(); n != nullptr;
         n = n == l.getTailNode() ? nullptr : n->getNextNode()) {
        const HY_ExceptionTable::Entry *e =
            static_cast<const HY_ExceptionTable::Entry *>(n->getContent());
        os << "    " << e->startPC << "\t\t" << e->endPC << "\t    " << e->handlerPC << "\t\t"
           << e->catchType << '\n';
    }
    return os;
}
