#ifndef HY_EXCEPTIONTABLE_H
#define HY_EXCEPTIONTABLE_H

#include <stdint.h>

#include <iosfwd>
#include <vector>

#include "byteCodeBuffer.h"
#include "linkList.h"

class ByteCodeIStream;
class ByteCodeOStream;
class CodeChangeTable;
class FixedSizeHeap;

#define HY_EXTABLE_HEADER "classInfo\\include\\exceptionTable"

/* The exception table of a Code attribute. After reading, the byte buffer is a
 * view of the table's bytes inside the class bytes. Its pcs are those of the
 * code as read, also those of added entries; when the code is laid out anew
 * the table is moved as it is written, so writing twice writes the same. */
class HY_CLASS HY_ExceptionTable : public HY_ByteCodeBuffer {
public:
    struct Entry {
        uint16_t startPC;
        uint16_t endPC;
        uint16_t handlerPC;
        uint16_t catchType;
    };
    static const uint16_t LENGTH_FIELD_SIZE = 2;
    static const uint16_t LENGTH_FIELD_OFFSET = 0;
    static const uint16_t ENTRY_SIZE = 8;

    HY_ExceptionTable() : changed(false) {}
    HY_ExceptionTable(const HY_ExceptionTable &) = default;
    HY_ExceptionTable &operator=(const HY_ExceptionTable &) = default;
    virtual void finalize();
    virtual ~HY_ExceptionTable();

    bool read(ByteCodeIStream &bcs);
    void write(ByteCodeOStream &bcs) const;
    /* With a change table, start, end and handler pcs moved as jump targets;
   * extra, a further entry of the new layout, after all of them. */
    void write(ByteCodeOStream &bcs, const CodeChangeTable *table,
               const Entry *extra = nullptr) const;
    uint32_t getWriteLength() const { return LENGTH_FIELD_SIZE + ENTRY_SIZE * entries.getSize(); }
    uint32_t getSize() const { return entries.getSize(); }
    HY_LinkList::Enumeration *getEnumeration() const;
    /* Placed before the first entry that ends later, or ends at the same pc and
   * starts at or before the new start. */
    void addEntry(uint16_t start, uint16_t end, uint16_t handler, uint16_t catchType);
    const HY_LinkList &getEntries() const { return entries; }
    /* Entries were added: the code must be written anew to hold them. */
    bool isChanged() const { return changed; }
    /* The index now held by the entry that was read at index n. */
    uint16_t currentIndexOf(uint16_t n) const;

    /* The entry heap: 200 entries first, then 100 at a time. */
    static void entry_heap_init();
    static void entry_heap_fini();
    static void class_init();
    static void class_fini();
    static FixedSizeHeap *entryHeap;

protected:
    void finalize0();
    Entry *newEntry();
    HY_LinkList entries;
    std::vector<const Entry *> readOrder;
    bool changed;
};

HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_ExceptionTable &t);

#endif
