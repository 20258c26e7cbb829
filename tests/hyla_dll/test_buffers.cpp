// The dynamic buffer, the bit set and its two-way enumeration, and the chunked
// memory buffer.

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitSet.h"
#include "dynamicBuffer.h"
#include "hyla_test_support.h"
#include "memoryBuffer.h"

using hyla_test::failureText;
using hyla_test::internalError;

namespace {

// Checks three storage classes through their public calls, comparing sizes, contents and failure
// texts. Each failure check runs the call through failureText and wants the expected message at
// position 0, so a call that does not fail, giving "<no failure>", fails the check too. Within a
// test the steps share one object and build on each other, so their order matters. The bit set's
// refusals carry the dynamic buffer header's path, and its contents are read through its two-way
// enumeration.
const char *const kDynHeader = "utilities\\include\\dynamicBuffer";
const char *const kDynSource = "Utilities\\dynamicBuffer";

// Takes the length from getSize(), so zero bytes inside the buffer are compared too.
std::string bytes(const HY_DynamicBuffer &b)
{
    return std::string(b.getBuffer(), b.getSize());
}

TEST(HylaDynamicBuffer, GrowingReplacingAndTrimming)
{
    HY_DynamicBuffer b;
    EXPECT_EQ(0u, b.getSize());
    // With no capacity set yet, both ensureCapacity and the growing operator[] are refused;
    // setCapacity has to come first.
    EXPECT_EQ(0u,
              failureText([&] { b.ensureCapacity(4); }).find(internalError("buffer", kDynSource)));
    EXPECT_EQ(0u, failureText([&] { b[0]; }).find(internalError("buffer", kDynSource)));
    b.setCapacity(8);
    EXPECT_EQ(8u, b.getSize());
    EXPECT_EQ(8u, b.getCapacity());
    b.copyFrom(3, "abc");
    // The explicit length keeps the zeros after "abc", which a plain literal would lose at the
    // first one.
    EXPECT_EQ(std::string("abc\0\0\0\0\0", 8), bytes(b));
    b.ensureCapacity(10); // keeps the content, zeroes the new bytes
    EXPECT_EQ(std::string("abc\0\0\0\0\0\0\0", 10), bytes(b));
    b[11] = 'z'; // grows to hold byte 11
    EXPECT_EQ(12u, b.getSize());
    EXPECT_EQ('z', b.get(11));
    // Unlike the non-const operator[], get and the const operator[] do not grow: index 12 is one
    // past the 12 bytes and fails.
    EXPECT_EQ(0u,
              failureText([&] { b.get(12); }).find(internalError("index < getSize()", kDynHeader)));
    const HY_DynamicBuffer &cb = b;
    EXPECT_EQ(0u,
              failureText([&] { cb[12]; }).find(internalError("index < getSize()", kDynHeader)));
    b.trimToSize(2);
    EXPECT_EQ("ab", bytes(b));
    b.trimToSize(5); // never grows
    EXPECT_EQ(2u, b.getSize());
    char out[2];
    b.copyBuffer(out);
    EXPECT_EQ(0, memcmp(out, "ab", 2));
    b.finalize();
    EXPECT_EQ(nullptr, b.getBuffer());
    EXPECT_EQ(0u, b.getSize());
    // Trimming after finalize, with a null buffer, must be accepted.
    EXPECT_EQ(0u, failureText([&] { b.trimToSize(0); }).find("<no failure>"));
}

// Rewinds first, so the result covers the whole set wherever the enumeration stood. Each element
// is a pointer to a byte holding 0 or 1.
std::vector<int> forward(HY_BiDirEnumeration *e)
{
    std::vector<int> v;
    e->setToStart();
    while (e->hasMoreElements())
        v.push_back(*static_cast<unsigned char *>(e->nextElement()));
    return v;
}

TEST(HylaBitSet, SizesBitsAndGrowth)
{
    HY_BitSet nine(9);
    // Sizes round up to whole bytes: 9 bits need 2 bytes, hence 16. Bit 9 lies in byte 9 / 8 = 1
    // under mask 1 << (9 % 8) = 0x02.
    EXPECT_EQ(16u, nine.getSize()); // two storage bytes
    EXPECT_EQ(2u, HY_BitSet::numSlots(9));
    EXPECT_EQ(1u, HY_BitSet::index(9));
    EXPECT_EQ(0x02, HY_BitSet::mask(9));

    HY_BitSet eight(8);
    eight.clearAll();
    EXPECT_EQ(0u, failureText([&] {
                      eight.get(8);
                  }).find(internalError("index < getSize()", kDynHeader)));
    EXPECT_FALSE(eight[8]); // grows the set to 16 bits, the new byte zeroed
    EXPECT_EQ(16u, eight.getSize());
    eight.set(0);
    eight.set(9);
    eight.set(15);
    EXPECT_TRUE(eight.get(9));
    eight.clear(9);
    EXPECT_FALSE(eight.get(9));
    std::vector<int> expected(16, 0);
    expected[0] = expected[15] = 1;
    EXPECT_EQ(expected, forward(eight.getEnumeration()));
    EXPECT_EQ(0u, failureText([&] {
                      eight.set(16);
                  }).find(internalError("index < getSize()", kDynHeader)));
    eight.setAll();
    EXPECT_EQ(std::vector<int>(16, 1), forward(eight.getEnumeration()));
    // 3 bits still need one whole byte, so 8 remain.
    eight.trimToSize(3);
    EXPECT_EQ(8u, eight.getSize());
    eight.finalize();
    EXPECT_EQ(0u, eight.getSize());
}

TEST(HylaBitSet, EnumerationWalksBothWays)
{
    HY_BitSet s(8);
    s.clearAll();
    s.set(1);
    s.set(7);
    HY_BiDirEnumeration *e = s.getEnumeration();
    EXPECT_FALSE(e->hasPreviousElements());
    EXPECT_EQ(nullptr, e->peekPreviousElement());
    EXPECT_EQ(nullptr, e->previousElement());
    // Peeking does not move the position: bit 0 is seen here and again by the next call.
    EXPECT_EQ(0, *static_cast<unsigned char *>(e->peekNextElement()));
    EXPECT_EQ(0, *static_cast<unsigned char *>(e->nextElement()));
    EXPECT_EQ(1, *static_cast<unsigned char *>(e->nextElement()));
    EXPECT_TRUE(e->hasPreviousElements());
    EXPECT_EQ(1, *static_cast<unsigned char *>(e->peekPreviousElement()));
    e->setToEnd();
    EXPECT_FALSE(e->hasMoreElements());
    EXPECT_EQ(nullptr, e->nextElement());
    std::vector<int> back;
    while (e->hasPreviousElements())
        back.push_back(*static_cast<unsigned char *>(e->previousElement()));
    // Bits come from 7 down to 0, so bit 7 is first and bit 1 next to last.
    EXPECT_EQ(std::vector<int>({1, 0, 0, 0, 0, 0, 1, 0}), back);
}

TEST(HylaMemoryBuffer, PiecesAlignmentAndChunks)
{
    struct Row {
        bool align;
        intptr_t gap;
    };
    // After a 1-byte piece, the next one starts 4 bytes on when aligned and 1 byte on when not.
    for (Row r : {Row{true, 4}, Row{false, 1}}) {
        HY_MemoryBuffer m(r.align);
        char *a = static_cast<char *>(m.get(1));
        char *b = static_cast<char *>(m.get(4));
        EXPECT_EQ(r.gap, b - a) << r.align;
        if (r.align) {
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b) % 4);
        }
    }
    HY_MemoryBuffer m;
    EXPECT_EQ(nullptr, m.get(0)); // no chunk yet, nothing asked
    char *first = static_cast<char *>(m.get(65000));
    memset(first, 1, 65000);
    char *rest = static_cast<char *>(m.get(536)); // exactly fills the chunk
    EXPECT_EQ(first + 65000, rest);
    char *next = static_cast<char *>(m.get(1)); // the rest of a chunk is not reused
    EXPECT_NE(rest + 536, next);
    // A full chunk is the largest request accepted; one byte more is refused.
    char *whole = static_cast<char *>(m.get(HY_MemoryBuffer::CHUNK_SIZE));
    memset(whole, 2, HY_MemoryBuffer::CHUNK_SIZE);
    EXPECT_EQ(0u, failureText([&] {
                      m.get(HY_MemoryBuffer::CHUNK_SIZE + 1);
                  }).find(internalError("size <= CHUNK_SIZE", "utilities\\include\\memoryBuffer")));
    // Filling a later chunk with 2 must leave the first piece's last byte at 1.
    EXPECT_EQ(1, first[64999]);
}

} // namespace
