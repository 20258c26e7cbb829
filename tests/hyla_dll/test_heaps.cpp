// The class heaps behind the pooled classes, seen through the classes that draw
// from them: slot arithmetic inside a block, growth past a block, LIFO reuse,
// the size check, and the live-object count.

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitSet.h"
#include "hyla.h"
#include "hyla_test_support.h"
#include "linkList.h"
#include "memoryBuffer.h"
#include "vector.h"

using hyla_test::failureText;
using hyla_test::internalError;

namespace {

intptr_t gap(const void *a, const void *b)
{
    return reinterpret_cast<intptr_t>(b) - reinterpret_cast<intptr_t>(a);
}

// Addresses of n consecutive allocations; the blocks they came from, as the
// number of elements each run of equal steps holds.
std::vector<size_t> runsOf(const std::vector<void *> &p, intptr_t step)
{
    std::vector<size_t> runs(1, 1);
    for (size_t i = 1; i < p.size(); ++i) {
        if (gap(p[i - 1], p[i]) == step)
            ++runs.back();
        else
            runs.push_back(1);
    }
    return runs;
}

// Runs first in the program, while the node heap is untouched.
TEST(HylaHeap, NodesFillTheFirstBlockThenBlocksOfTheIncrement)
{
    const size_t cap = HY_LinkList::Node::HEAP_CAPACITY;
    const size_t inc = HY_LinkList::Node::HEAP_INCREMENT;
    unsigned long live = HY_CountLiveObjects();
    std::vector<void *> nodes;
    for (size_t i = 0; i < cap + inc + 1; ++i)
        nodes.push_back(new HY_LinkList::Node());
    EXPECT_EQ(live + nodes.size(), HY_CountLiveObjects());

    intptr_t step = gap(nodes[0], nodes[1]);
    EXPECT_GE(step, intptr_t(sizeof(HY_LinkList::Node)));
    EXPECT_EQ(0, step % intptr_t(sizeof(void *)));
    std::vector<size_t> runs = runsOf(nodes, step);
    ASSERT_EQ(3u, runs.size());
    EXPECT_EQ(cap, runs[0]);
    EXPECT_EQ(inc, runs[1]);
    EXPECT_EQ(1u, runs[2]);

    // The element freed last comes back first.
    for (void *n : nodes)
        delete static_cast<HY_LinkList::Node *>(n);
    EXPECT_EQ(live, HY_CountLiveObjects());
    EXPECT_EQ(nodes.back(), new HY_LinkList::Node());
    EXPECT_EQ(nodes[nodes.size() - 2], new HY_LinkList::Node());
}

struct HeapRow {
    const char *what;
    size_t capacity, increment;
    void *(*make)();
};

// Every bit-set enumeration is an element of its own small heap.
HY_BitSet heapSet(8);
void *makeBitSetEnumeration()
{
    return heapSet.getEnumeration();
}
void *makeVector()
{
    return new HY_Vector();
}

TEST(HylaHeap, SmallHeapsGrowByTheirIncrement)
{
    const HeapRow rows[] = {
        {"bit-set enumeration", 5, 2, makeBitSetEnumeration},
        {"vector", HY_Vector::HEAP_CAPACITY, HY_Vector::HEAP_INCREMENT, makeVector},
    };
    for (const HeapRow &r : rows) {
        std::vector<void *> p;
        for (size_t i = 0; i < r.capacity + 2 * r.increment; ++i)
            p.push_back(r.make());
        std::vector<size_t> runs = runsOf(p, gap(p[0], p[1]));
        ASSERT_EQ(3u, runs.size()) << r.what;
        EXPECT_EQ(r.capacity, runs[0]) << r.what;
        EXPECT_EQ(r.increment, runs[1]) << r.what;
        EXPECT_EQ(r.increment, runs[2]) << r.what;
    }
}

TEST(HylaHeap, MemoryChunksAreSingleBlocksReusedLastFreedFirst)
{
    void *a, *b;
    {
        HY_MemoryBuffer m;
        a = m.get(HY_MemoryBuffer::CHUNK_SIZE);
        b = m.get(1); // a full chunk leaves no room: a fresh chunk
        EXPECT_NE(a, b);
    }
    HY_MemoryBuffer m;
    EXPECT_EQ(b, m.get(1));
    EXPECT_EQ(a, m.get(HY_MemoryBuffer::CHUNK_SIZE));
}

TEST(HylaHeap, AnElementOfTheWrongSizeIsRefused)
{
    std::string text =
        failureText([] { HY_LinkList::Node::operator new(sizeof(HY_LinkList::Node) + 8); });
    EXPECT_EQ(0u, text.find(internalError("size == fsHeap->getElementSize()",
                                          "utilities\\include\\linkList")))
        << text;
}

TEST(HylaHeap, SetUpAgainAndThePoolHooksChangeNothing)
{
    HY_LinkList::Node *n = new HY_LinkList::Node();
    delete n;
    unsigned long live = HY_CountLiveObjects();
    initialize_hyla_dll();
    HY_clearPools();
    HY_PrintHeaps();
    EXPECT_EQ(live, HY_CountLiveObjects());
    HY_LinkList::Node *again = new HY_LinkList::Node();
    EXPECT_EQ(n, again);
    delete again;
}

} // namespace
