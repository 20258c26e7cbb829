#ifndef HY_LINENUMBERTABLE_H
#define HY_LINENUMBERTABLE_H

#include <stdint.h>

#include "attribute.h"
#include "list.h"

class CodeChangeTable;
class FixedSizeHeap;

#define HY_LNT_HEADER "classInfo\\include\\lineNumberTable"

/* The LineNumberTable of a Code attribute, decoded from its data on first use
 * and written by copying its data until its entries change. */
class HY_CLASS HY_LineNumberTable : public HY_CodeAttribute {
    HY_POOLED_CLASS(100, 50)
public:
    struct Entry {
        uint16_t startPC;
        uint16_t lineNumber;
    };
    static const char *const ATTRIBUTE_NAME;
    static const uint16_t TABLE_LENGTH_FIELD_SIZE = 2;
    static const uint16_t TABLE_ENTRY_SIZE = 4;

    HY_LineNumberTable() : tableFlags(0) { flags |= LINE_NUMBER_TABLE; }
    HY_LineNumberTable(const HY_LineNumberTable &) = default;
    HY_LineNumberTable &operator=(const HY_LineNumberTable &) = default;
    virtual void initialize();
    virtual void finalize();
    virtual ~HY_LineNumberTable();
    virtual uint32_t getAttributeLength() const;
    virtual uint32_t getWriteLength() const { return HEADER_LENGTH + getAttributeLength(); }

    void parse() const;
    uint32_t getSize() const;
    HY_List::Enumeration *getEnumeration() const;
    bool isParsed() const { return (tableFlags & 1) != 0; }
    bool isChanged() const { return (tableFlags & 2) != 0; }

    static bool nextIs(const ByteCodeIStream &bcs, const HY_ConstantPool *pool);
    static void entry_heap_init();
    static void entry_heap_fini();
    static FixedSizeHeap *entryHeap;

protected:
    friend class HY_Code;
    friend void writeLineNumberTable(ByteCodeOStream &bcs, const HY_LineNumberTable &t,
                                     const CodeChangeTable *table);
    void reinitialize(HY_ConstantPool *p, HY_Code *c, bool read);
    void parse0();
    void finalize0();

    HY_List entries;
    uint32_t tableFlags;
};

/* Name index, length, then the data as read, or the entries once changed. With a
 * change table every start pc moves to where its instruction now stands, so
 * code inserted before the first instruction of a line counts to the line
 * before it. */
void writeLineNumberTable(ByteCodeOStream &bcs, const HY_LineNumberTable &t,
                          const CodeChangeTable *table = nullptr);

#endif
