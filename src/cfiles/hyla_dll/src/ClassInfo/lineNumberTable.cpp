// The LineNumberTable attribute of a Code attribute.

#include "lineNumberTable.h"

#include <limits.h>

#include "byteCodeIStream.h"
#include "byteCodeOStream.h"
#include "classInfo.h"
#include "codeChangeTable.h"
#include "pooledClassDef.h"
#include "recovery.h"

// Holds the pairs of bytecode offset and source line of one method body and decodes them only when
// needed. A table that was read stays as raw bytes until parse() turns them into entries taken
// from a heap shared by all tables. Writing copies the raw bytes if nothing changed, and otherwise
// goes through the entries, moving each offset through the CodeChangeTable if one is given.
// entry_heap_init() must have run before a table is decoded.
#define HY_LNT_SOURCE "ClassInfo\\lineNumberTable"

using hyla::guarded;

const char *const HY_LineNumberTable::ATTRIBUTE_NAME = "LineNumberTable";
const uint16_t HY_LineNumberTable::TABLE_LENGTH_FIELD_SIZE;
const uint16_t HY_LineNumberTable::TABLE_ENTRY_SIZE;
FixedSizeHeap *HY_LineNumberTable::entryHeap = nullptr;

HY_POOLED_CLASS_DEF(HY_LineNumberTable, HY_LNT_HEADER, true)

void HY_LineNumberTable::entry_heap_init()
{
    entryHeap = new FixedSizeHeap(sizeof(Entry), 1000, 500);
}

void HY_LineNumberTable::entry_heap_fini()
{
    delete entryHeap;
    // The null tells finalize0() that a table destroyed later has no heap to return entries to.
    entryHeap = nullptr;
}

HY_LineNumberTable::~HY_LineNumberTable()
{
    finalize0();
}

void HY_LineNumberTable::initialize()
{
    HY_CodeAttribute::initialize();
    flags |= LINE_NUMBER_TABLE;
    tableFlags = 0;
}

void HY_LineNumberTable::finalize()
{
    // The entries must go back to the heap while the list still holds their addresses.
    finalize0();
    entries.finalize();
}

// Empties the list as it goes, so the destructor may run this again after finalize().
void HY_LineNumberTable::finalize0()
{
    if (entryHeap == nullptr)
        return;
    for (;;) {
        void *e = entries.removeHead();
        if (e == nullptr)
            break;
        entryHeap->putElement(e);
    }
}

void HY_LineNumberTable::reinitialize(HY_ConstantPool *p, HY_Code *c, bool read)
{
    HY_CodeAttribute::reinitialize(p, c);
    if (read)
        return;
    // A new table has no raw data, so the bit that parse0() sets is set here at once; a table
    // being read keeps the 0 from initialize().
    tableFlags = 3;
    setName(ATTRIBUTE_NAME);
}

bool HY_LineNumberTable::nextIs(const ByteCodeIStream &bcs, const HY_ConstantPool *pool)
{
    return nextIsNamed(bcs, pool, ATTRIBUTE_NAME);
}

uint32_t HY_LineNumberTable::getAttributeLength() const
{
    return guarded([&]() -> uint32_t {
        if (!isChanged())
            return attributeLength;
        HY_CHECK_INTERNAL(isParsed(), "parsed", HY_LNT_HEADER);
        // A two-byte count, then two bytes each for offset and line: three entries give 2 + 4 * 3
        // = 14.
        return TABLE_LENGTH_FIELD_SIZE + TABLE_ENTRY_SIZE * entries.getSize();
    });
}

void HY_LineNumberTable::parse() const
{
    guarded([&] {
        if (!isParsed())
            const_cast<HY_LineNumberTable *>(this)->parse0();
    });
}

void HY_LineNumberTable::parse0()
{
    HY_CHECK_INTERNAL(!isParsed(), "!parsed", HY_LNT_SOURCE);
    tableFlags |= 1;
    HY_CHECK_ASSERT(attributeLength != 0, "HY_CodeAttribute::getAttributeLength() != 0",
                    HY_LNT_SOURCE);
    // Decoded over the attribute's own data only.
    ByteCodeIStream bcs(long(attributeLength), data);
    uint16_t count = bcs.curr_u2bytes();
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t pc = bcs.curr_u2bytes();
        uint16_t line = bcs.curr_u2bytes();
        Entry *e = static_cast<Entry *>(hyla::heapNew(entryHeap, sizeof(Entry), HY_LNT_HEADER));
        e->startPC = pc;
        e->lineNumber = line;
        try {
            entries.append(e);
        } catch (...) {
            // The entry is not in the list yet, so finalize0() would not find it.
            entryHeap->putElement(e);
            throw;
        }
    }
    // The count must use up the attribute exactly: two entries need a length of 10.
    HY_CHECK_ASSERT(bcs.atEnd(), "bcs.eos()", HY_LNT_SOURCE);
}

uint32_t HY_LineNumberTable::getSize() const
{
    return guarded([&]() -> uint32_t {
        parse();
        return entries.getSize();
    });
}

HY_List::Enumeration *HY_LineNumberTable::getEnumeration() const
{
    return guarded([&] {
        parse();
        return const_cast<HY_List &>(entries).getEnumeration();
    });
}

void writeLineNumberTable(ByteCodeOStream &bcs, const HY_LineNumberTable &t,
                          const CodeChangeTable *table)
{
    bcs.curr_writeu2bytes(t.getNameIndex());
    // The entry count is used below even when the raw bytes are copied, so decoding comes first.
    t.parse();
    bcs.curr_writeu4bytes(table != nullptr
                              ? HY_LineNumberTable::TABLE_LENGTH_FIELD_SIZE +
                                    HY_LineNumberTable::TABLE_ENTRY_SIZE * t.entries.getSize()
                              : t.getAttributeLength());
    HY_CHECK_ASSERT(t.entries.getSize() <= USHRT_MAX, "t.getSize() <= USHRT_MAX", HY_LNT_SOURCE);
    if (!t.isChanged() && table == nullptr) {
        bcs.curr_writesNbytes(int32_t(t.attributeLength), t.data);
        return;
    }
    HY_CHECK_INTERNAL(t.isParsed(), "t.parsed", HY_LNT_SOURCE);
    bcs.curr_writeu2bytes(uint16_t(t.entries.getSize()));
    HY_List &l = const_cast<HY_List &>(t.entries);
    // The list keeps the enumeration until it is finalized, so it is not deleted here.
    HY_List::Enumeration *e = l.getEnumeration();
    while (e->hasMoreElements()) {
        const HY_LineNumberTable::Entry *x =
            static_cast<const HY_LineNumberTable::Entry *>(e->nextElement());
        // Only the offset moves when code is inserted; the source line stays the same.
        bcs.curr_writeu2bytes(uint16_t(table != nullptr ? table->newPC(x->startPC) : x->startPC));
        bcs.curr_writeu2bytes(x->lineNumber);
    }
}
