// The byte-code buffer: big-endian reads and writes of every width at both edges,
// each out-of-range access ending in its documented check; the streams over it,
// borrowing bytes by mark and unmark; the dumps.

#include <string.h>

#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "byteCodeBuffer.h"
#include "byteCodeIStream.h"
#include "byteCodeOStream.h"
#include "hyla_test_support.h"

using hyla_test::assertFailed;
using hyla_test::failureText;
using hyla_test::internalError;

namespace {

// Names under which a failed check reports its place: the reads and writes tested here report
// under kHeader, the constructor and unmark under kSource.
const char *const kHeader = "classInfo\\include\\byteCodeBuffer";
const char *const kSource = "ClassInfo\\byteCodeBuffer";

// Bytes with the high bit set sit among the others so that sign extension and byte order both
// show: the first four read big-endian as 0x018203FE, the last four as 0xFF80007F.
const unsigned char kPattern[8] = {0x01, 0x82, 0x03, 0xFE, 0xFF, 0x80, 0x00, 0x7F};

struct ReadRow {
    const char *name;
    int width;
    // The result is widened to long long so that 0xFF80007F from u4bytes stays positive while
    // s4bytes gives -8388481, and both compare in one type.
    std::function<long long(HY_ByteCodeBuffer &, int32_t)> read;
    const char *check;
    bool internal; // internal error (always printed) rather than an assertion
};

TEST(HylaByteCodeBuffer, ReadsOfEveryWidthAtBothEdges)
{
    const char *one = "offset >= 0 && offset < buflen";
    const char *two = "offset >= 0 && offset + 2 <= buflen";
    const char *four = "offset >= 0 && offset + 4 <= buflen";
    // uNbytes and sNbytes return a pointer and check the single offset, hence width 1 and a
    // dereference. u4bytes is the one row whose check is an internal error.
    const ReadRow rows[] = {
        {"u1byte", 1, [](HY_ByteCodeBuffer &b, int32_t o) { return b.u1byte(o); }, one, false},
        {"s1byte", 1, [](HY_ByteCodeBuffer &b, int32_t o) { return b.s1byte(o); }, one, false},
        {"u2bytes", 2, [](HY_ByteCodeBuffer &b, int32_t o) { return b.u2bytes(o); }, two, false},
        {"s2bytes", 2, [](HY_ByteCodeBuffer &b, int32_t o) { return b.s2bytes(o); }, two, false},
        {"u4bytes", 4, [](HY_ByteCodeBuffer &b, int32_t o) { return b.u4bytes(o); }, four, true},
        {"s4bytes", 4, [](HY_ByteCodeBuffer &b, int32_t o) { return b.s4bytes(o); }, four, false},
        {"uNbytes", 1, [](HY_ByteCodeBuffer &b, int32_t o) { return *b.uNbytes(o); }, one, false},
        {"sNbytes", 1, [](HY_ByteCodeBuffer &b, int32_t o) { return *b.sNbytes(o); }, one, false},
    };
    unsigned char bytes[8];
    memcpy(bytes, kPattern, 8);
    HY_ByteCodeBuffer b(8, reinterpret_cast<char *>(bytes), false);
    // Expected values at the first and at the last offset of each width.
    const long long first[] = {0x01, 0x01, 0x0182, 0x0182, 0x018203FE, 0x018203FE, 0x01, 0x01};
    const long long last[] = {0x7F, 0x7F, 0x007F, 0x007F, 0xFF80007F, -8388481, 0x7F, 0x7F};
    // Without a raised debug level a failed assertion leaves an empty text, and the comparisons
    // below would have nothing to match.
    hyla_test::DebugLevel debug(1);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const ReadRow &r = rows[i];
        EXPECT_EQ(first[i], r.read(b, 0)) << r.name;
        EXPECT_EQ(last[i], r.read(b, 8 - r.width)) << r.name;
        std::string expected =
            r.internal ? internalError(r.check, kHeader) : assertFailed(r.check, kHeader);
        // The first offset is one too far: width 2 gives 7, whose second byte would lie at 8.
        // INT32_MAX is there because offset + width no longer fits in 32 bits, yet the check must
        // still refuse it.
        for (int32_t bad : {8 - r.width + 1, -1, 8, INT32_MAX}) {
            std::string text = failureText([&] { r.read(b, bad); });
            EXPECT_EQ(0u, text.find(expected)) << r.name << " at " << bad << ": " << text;
        }
    }
    // Signed reads see two's complement.
    EXPECT_EQ(-1, b.s1byte(4));
    EXPECT_EQ(255, b.u1byte(4));
    // 0xFEFF is 65279, and 65279 - 65536 = -257.
    EXPECT_EQ(-257, b.s2bytes(3)); // FE FF
    unsigned char fffe[2] = {0xFF, 0xFE};
    HY_ByteCodeBuffer neg(2, reinterpret_cast<char *>(fffe), false);
    EXPECT_EQ(-2, neg.s2bytes(0));
    EXPECT_EQ(0xFFFE, neg.u2bytes(0));
}

TEST(HylaByteCodeBuffer, AssertionsPrintOnlyAtDebugLevelButAlwaysFail)
{
    char bytes[4] = {0, 0, 0, 0};
    HY_ByteCodeBuffer b(4, bytes, false);
    // An empty text is not "<no failure>": the read needs bytes 1 to 4 of a 4-byte buffer and
    // fails, but prints nothing because no debug level is raised in this test.
    EXPECT_EQ("", failureText([&] { b.s4bytes(1); }));
    EXPECT_EQ(0u, failureText([&] {
                      b.u4bytes(1);
                  }).find(internalError("offset >= 0 && offset + 4 <= buflen", kHeader)));
}

struct WriteRow {
    const char *name;
    int width;
    std::function<void(HY_ByteCodeBuffer &, int32_t)> write;
    const char *check;
    // The image also covers bytes beyond the written width, so a two-byte write that touched a
    // third byte would be noticed.
    const char *image; // the 4 bytes after writing at offset 0
};

TEST(HylaByteCodeBuffer, WritesOfEveryWidthAtBothEdgesLeaveTheBufferOnFailure)
{
    const WriteRow rows[] = {
        {"writeu1byte", 1, [](HY_ByteCodeBuffer &b, int32_t o) { b.writeu1byte(o, 0xAB); },
         "offset >=0 && offset < buflen", "\xAB\0\0\0"},
        {"writes1byte", 1, [](HY_ByteCodeBuffer &b, int32_t o) { b.writes1byte(o, -2); },
         "offset >= 0 && offset < buflen", "\xFE\0\0\0"},
        {"writeu2bytes", 2, [](HY_ByteCodeBuffer &b, int32_t o) { b.writeu2bytes(o, 0xCAFE); },
         "offset >= 0 && offset + 2 <= buflen", "\xCA\xFE\0\0"},
        {"writes2bytes", 2, [](HY_ByteCodeBuffer &b, int32_t o) { b.writes2bytes(o, -2); },
         "offset >= 0 && offset + 2 <= buflen", "\xFF\xFE\0\0"},
        {"writeu4bytes", 4, [](HY_ByteCodeBuffer &b, int32_t o) { b.writeu4bytes(o, 0xCAFEBABE); },
         "offset >= 0 && offset + 4 <= buflen", "\xCA\xFE\xBA\xBE"},
        {"writes4bytes", 4, [](HY_ByteCodeBuffer &b, int32_t o) { b.writes4bytes(o, -3); },
         "offset >= 0 && offset + 4 <= buflen", "\xFF\xFF\xFF\xFD"},
        {"writesNbytes", 3, [](HY_ByteCodeBuffer &b, int32_t o) { b.writesNbytes(o, 3, "xyz"); },
         "offset >= 0 && len >= 0 && offset + len <= buflen", "xyz\0"},
        {"writeuNbytes", 3,
         [](HY_ByteCodeBuffer &b, int32_t o) {
             b.writeuNbytes(o, 3, reinterpret_cast<const unsigned char *>("xyz"));
         },
         "offset >= 0 && len >= 0 && offset + len <= buflen", "xyz\0"},
    };
    hyla_test::DebugLevel debug(1);
    for (const WriteRow &r : rows) {
        char bytes[8] = {0};
        HY_ByteCodeBuffer b(8, bytes, false);
        r.write(b, 0);
        EXPECT_EQ(0, memcmp(bytes, r.image, 4)) << r.name;
        memset(bytes, 0, 8);
        r.write(b, 8 - r.width);
        EXPECT_EQ(0, memcmp(bytes + 8 - r.width, r.image, r.width)) << r.name;
        // A refused write must leave the bytes alone, so the state after the last good write is
        // kept and compared after each bad offset.
        char before[8];
        memcpy(before, bytes, 8);
        for (int32_t bad : {8 - r.width + 1, -1, INT32_MAX}) {
            std::string text = failureText([&] { r.write(b, bad); });
            EXPECT_EQ(0u, text.find(assertFailed(r.check, kHeader))) << r.name << " at " << bad;
            EXPECT_EQ(0, memcmp(before, bytes, 8)) << r.name;
        }
    }
}

TEST(HylaByteCodeBuffer, ZeroLengthAndOverlappingCopies)
{
    char bytes[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    HY_ByteCodeBuffer b(6, bytes, false);
    b.writesNbytes(6, 0, "q"); // nothing to copy, also at the very end
    // One byte at offset 6 would end at 7, past the length of 6. The next call has a valid offset
    // but a negative length.
    EXPECT_NE("<no failure>", failureText([&] { b.writesNbytes(6, 1, "q"); }));
    EXPECT_NE("<no failure>", failureText([&] { b.writesNbytes(0, -1, "q"); }));
    // Four bytes move from index 0 to index 1. A plain forward byte loop would spread the first
    // 'a' and give "aaaaaf"; "aabcdf" needs a copy that allows overlap.
    b.writesNbytes(1, 4, bytes); // overlapping source and target
    EXPECT_EQ(0, memcmp(bytes, "aabcdf", 6));
}

TEST(HylaByteCodeBuffer, ConstructionOwnershipAndRecycling)
{
    hyla_test::DebugLevel debug(1);
    const std::string refused = assertFailed("buflen != 0 && fbuf != NULL", kSource);
    char bytes[3] = {1, 2, 3};
    EXPECT_EQ(0u, failureText([&] { HY_ByteCodeBuffer b(0, bytes, false); }).find(refused));
    EXPECT_EQ(0u, failureText([&] { HY_ByteCodeBuffer b(3, nullptr, true); }).find(refused));
    // A negative length is refused under the same text as zero, even when a copy is asked for.
    EXPECT_EQ(0u, failureText([&] { HY_ByteCodeBuffer b(-3, bytes, true); }).find(refused));
    {
        // With false the buffer points at the caller's array; finalize drops that pointer and
        // leaves the bytes to their owner.
        HY_ByteCodeBuffer borrowed(3, bytes, false);
        EXPECT_EQ(bytes, borrowed.getBuffer());
        borrowed.finalize();
        EXPECT_EQ(nullptr, borrowed.getBuffer());
    }
    EXPECT_EQ(0, memcmp(bytes, "\1\2\3", 3)); // the caller's bytes are untouched
    // With true it holds bytes of its own, so the 9 written below must not reach bytes[0].
    HY_ByteCodeBuffer copy(3, bytes, true);
    EXPECT_NE(bytes, copy.getBuffer());
    copy.writeu1byte(0, 9);
    EXPECT_EQ(1, bytes[0]);
    EXPECT_EQ(3, copy.getBufferLength());
    copy.finalize();
    EXPECT_EQ(nullptr, copy.getBuffer());
    // A finalized buffer can be set up again and then has length 0, not the old 3.
    copy.initialize();
    EXPECT_EQ(0, copy.getBufferLength());
}

TEST(HylaByteCodeBuffer, HexAndDecimalDumps)
{
    // Seventeen bytes give one full row of 16 and a second row with one cell. From i = 9 the
    // values pass 127 (9 * 15 = 135), so a dump that printed plain signed chars would go wrong
    // there.
    char bytes[17];
    for (int i = 0; i < 17; ++i)
        bytes[i] = static_cast<char>(i * 15);
    HY_ByteCodeBuffer b(17, bytes, false);
    std::ostringstream hex;
    hex << std::showpos; // flags the dump must restore (no effect on hex output)
    b.hexdump(hex);
    // This prints "+255" when the dump has put back both the decimal base and showpos; with the
    // hex base left on it would be "ff".
    hex << 255;
    std::string line1 = "       0: ";
    for (int i = 0; i < 16; ++i) {
        char cell[8];
        snprintf(cell, sizeof cell, "%4x", (i * 15) & 0xFF);
        line1 += cell;
    }
    EXPECT_EQ(line1 + "\n      10:   f0\n+255", hex.str());

    std::ostringstream dec;
    b.decdump(dec);
    // Decimal rows show the offset in ten columns without a colon, and the second row starts at 16
    // where the hex dump shows 10.
    std::string expected = "         0";
    for (int i = 0; i < 16; ++i) {
        char cell[8];
        snprintf(cell, sizeof cell, "%4d", (i * 15) & 0xFF);
        expected += cell;
    }
    expected += "\n        16 240\n";
    EXPECT_EQ(expected, dec.str());

    HY_ByteCodeBuffer empty;
    std::ostringstream none;
    EXPECT_NE("<no failure>", failureText([&] { empty.hexdump(none); }));
}

// A buffer that borrows what a stream consumes, as the class-file parts do.
class Item : public HY_ByteCodeBuffer {
public:
    void begin(const ByteCodeIStream &s) { mark(s); }
    void end(const ByteCodeIStream &s) { unmark(s); }
};

TEST(HylaByteCodeStream, ReadsAdvanceAndItemsBorrowTheirBytes)
{
    char bytes[11] = {0x12, 0x34, 0x56, 0x78, char(0x9A), 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    ByteCodeIStream in(11, bytes);
    EXPECT_EQ(0x12, in.curr_u1byte());
    Item item;
    item.begin(in);
    // Reads need no alignment: this one takes bytes 1 and 2, the next one bytes 3 to 6.
    EXPECT_EQ(0x3456, in.curr_u2bytes());
    EXPECT_EQ(0x789A0102u, in.curr_u4bytes());
    item.end(in);
    EXPECT_EQ(bytes + 1, item.getBuffer());
    // The item runs from position 1 at the mark to position 7 at the unmark, hence 6 bytes, and it
    // points into the stream's bytes instead of copying them.
    EXPECT_EQ(6, item.getBufferLength());
    EXPECT_EQ(0x03, *in.curr_uNbytes(4));
    // A zero-length item that ends the bytes (a class file may end so).
    EXPECT_TRUE(in.atEnd());
    Item last;
    last.begin(in);
    EXPECT_EQ(bytes + 11, in.curr_sNbytes(0));
    last.end(in);
    EXPECT_EQ(0, last.getBufferLength());
    // Reading past the end fails, and the position has moved on.
    hyla_test::DebugLevel debug(1);
    EXPECT_EQ(0u, failureText([&] {
                      in.curr_u1byte();
                  }).find(assertFailed("offset >= 0 && offset < buflen", kHeader)));
    // The position advances before the check, so it stands at 12 after the failed read at 11. A
    // caller that goes on after such a failure has to set it back, as the next statement does.
    EXPECT_EQ(12, in.getCurrPos());
    in.setCurrPos(9);
    // 9 + 3 = 12 exceeds the length of 11; here the stream's own check reports, not the one of the
    // buffer.
    EXPECT_EQ(0u,
              failureText([&] {
                  in.curr_sNbytes(3);
              }).find(assertFailed("currpos <= buflen", "classInfo\\include\\byteCodeIStream")));
    // An unmark with no mark before it is refused, since the item has no start to measure from.
    Item never;
    EXPECT_EQ(0u, failureText([&] {
                      never.end(in);
                  }).find(assertFailed("filebuf != NULL && buflen <= 0", kSource)));
}

TEST(HylaByteCodeStream, WritesAdvanceBigEndian)
{
    char bytes[9] = {0};
    // The writes below fill the nine bytes exactly: 1 + 2 + 4 + 2.
    ByteCodeOStream out(9, bytes);
    out.curr_writeu1byte(0xCA);
    out.curr_writeu2bytes(0xFEBA);
    out.curr_writes4bytes(-2);
    out.curr_writesNbytes(2, "hi");
    EXPECT_EQ(9, out.getCurrPos());
    EXPECT_EQ(0, memcmp(bytes, "\xCA\xFE\xBA\xFF\xFF\xFF\xFEhi", 9));
    out.curr_writesNbytes(0, ""); // nothing, at the very end
    EXPECT_NE("<no failure>", failureText([&] { out.curr_writeu1byte(1); }));
}

} // namespace
