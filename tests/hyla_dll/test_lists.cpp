// The library's lists: HY_List and HY_Vector against a std::deque model under
// long mixed operation sequences, their slot arithmetic, the vector's index, the
// linked list's operations and its free-node list, and the enumerations.

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hyla_test_support.h"
#include "linkList.h"
#include "list.h"
#include "vector.h"

using hyla_test::failureText;
using hyla_test::internalError;

namespace {

// Elements are plain numbers carried in pointers, and no test here dereferences them. item(0) is
// the null pointer, the same value an empty list hands back, so the walk below counts from 1 to
// keep the two apart.
void *item(uintptr_t i)
{
    return reinterpret_cast<void *>(i);
}
uintptr_t num(void *p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// A vector that shows whether its index exists.
class PeekVector : public HY_Vector {
public:
    bool hasIndexes() const { return indexes != nullptr; }
};

template <class L>
std::deque<uintptr_t> contents(L &list)
{
    // The enumeration belongs to the list and is released with it, so it is not deleted here; each
    // call adds one more live object until then.
    std::deque<uintptr_t> out;
    auto *e = list.getEnumeration();
    while (e->hasMoreElements())
        out.push_back(num(e->nextElement()));
    // Reading past the last element has to give null rather than run on into unused slots.
    EXPECT_EQ(nullptr, e->nextElement());
    return out;
}

// The return type must be void because ASSERT macros return from the function they stand in. That
// return leaves this helper alone, so a caller that loops has to ask for a fatal failure itself.
template <class L>
void expectSame(L &list, const std::deque<uintptr_t> &model, const std::string &where)
{
    ASSERT_EQ(model.size(), list.getSize()) << where;
    ASSERT_EQ(model, contents(list)) << where;
    // An empty list is settled here because getTailIndex fails on it with an internal error, as
    // the slot test below shows.
    if (model.empty()) {
        EXPECT_EQ(nullptr, list.getHead()) << where;
        EXPECT_EQ(0u, list.getHeadIndex()) << where;
        return;
    }
    EXPECT_EQ(model.front(), num(list.getHead())) << where;
    EXPECT_EQ(model.back(), num(list.getTail())) << where;
    // Elements fill consecutive slots of 256-slot nodes, so the tail slot follows from the head
    // slot and the size. With the head in slot 255 and two elements, (255 + 2 - 1) % 256 gives
    // slot 0 of the next node.
    EXPECT_EQ((list.getHeadIndex() + model.size() - 1) % 256, list.getTailIndex()) << where;
}

// A fixed pseudo-random walk (same every run) over every operation.
template <class L>
void walk(bool vectorMoves)
{
    // Both lists live through the whole walk, so other is filled again after having been moved
    // from, which checks that a move leaves it usable.
    L list, other;
    std::deque<uintptr_t> model, otherModel;
    uint32_t seed = 12345;
    // A linear congruential step on 32 bits, where the unsigned overflow is intended. The result
    // takes bits 16 to 30, as the low bits of such a generator repeat after short periods.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    uintptr_t counter = 1;
    for (int step = 0; step < 4000; ++step) {
        // op is drawn before n, and that order is part of the fixed sequence. n runs from 0 to
        // 299, so a step may do nothing or add more than one full node.
        unsigned op = next() % 100, n = next() % 300;
        std::string where = "step " + std::to_string(step) + " op " + std::to_string(op);
        if (op < 15) {
            for (unsigned i = 0; i < n; ++i)
                list.append(item(counter)), model.push_back(counter++);
        } else if (op < 30) {
            // The same appends in one batch, which fills the tail node's free
            // slots in one go and makes nodes as they fill.
            std::vector<void *> batch;
            for (unsigned i = 0; i < n; ++i)
                batch.push_back(item(counter)), model.push_back(counter++);
            // When n is 0 the batch is empty and its data pointer may be null; the call must then
            // leave the list as it was.
            list.appendAllInPlace(batch.data(), uint32_t(batch.size()));
        } else if (op < 55) {
            for (unsigned i = 0; i < n; ++i)
                list.prepend(item(counter)), model.push_front(counter++);
        } else if (op < 70) {
            for (unsigned i = 0; i < n; ++i) {
                // The removal runs before the model is checked, so a list that has run dry is
                // asked once more and must answer null before the loop stops.
                void *p = list.removeHead();
                if (model.empty()) {
                    EXPECT_EQ(nullptr, p);
                    break;
                }
                EXPECT_EQ(model.front(), num(p)) << where;
                model.pop_front();
            }
        } else if (op < 85) {
            for (unsigned i = 0; i < n; ++i) {
                void *p = list.removeTail();
                if (model.empty()) {
                    EXPECT_EQ(nullptr, p);
                    break;
                }
                EXPECT_EQ(model.back(), num(p)) << where;
                model.pop_back();
            }
        } else {
            // Fill the other list from either end, then move it in.
            for (unsigned i = 0; i < n; ++i) {
                // Filling from both ends leaves other's first and last nodes partly used in
                // varying ways, so the moves meet many slot alignments.
                if (next() % 2)
                    other.append(item(counter)), otherModel.push_back(counter++);
                else
                    other.prepend(item(counter)), otherModel.push_front(counter++);
            }
            // Of the 15 values left for op, 85 to 92 append the other list and 93 to 99 prepend
            // it.
            if (op < 93) {
                list.moveAppend(other);
                model.insert(model.end(), otherModel.begin(), otherModel.end());
            } else {
                list.movePrepend(other);
                // The vector copies one at a time to the front: other's elements stand
                // there in reverse order.
                if (vectorMoves)
                    model.insert(model.begin(), otherModel.rbegin(), otherModel.rend());
                else
                    model.insert(model.begin(), otherModel.begin(), otherModel.end());
            }
            otherModel.clear();
            EXPECT_TRUE(other.isEmpty()) << where;
            EXPECT_EQ(nullptr, other.getHead()) << where;
        }
        // Additions outweigh removals, so the list grows long, and comparing it whole at each step
        // would be slow. Short lists are still compared after every step, since the edge cases
        // around empty and few nodes lie there.
        if (step % 50 == 0 || model.size() < 600)
            expectSame(list, model, where);
        // A failed ASSERT in expectSame has returned from that helper alone; without this check
        // the walk would go on and report the same mismatch again and again.
        if (testing::Test::HasFatalFailure())
            return;
    }
    expectSame(list, model, "end");
}

TEST(HylaList, MixedOperationsAgreeWithADeque)
{
    walk<HY_List>(false);
}
TEST(HylaVector, MixedOperationsAgreeWithADeque)
{
    walk<HY_Vector>(true);
}

// Appends are made before prepends, and the counts fix the slots. For 100 appended and 7
// prepended, the appended ones take slots 0 to 99 of one node and the prepended ones slots 255
// down to 249 of the node before it, so the head slot is 249 and the tail slot 99.
struct MoveRow {
    unsigned thisAppended, thisPrepended, otherAppended, otherPrepended;
    bool append; // moveAppend, else movePrepend
};

// setIndex replaces the element getIndex finds, in the head node and beyond
// it, with a head index that does not start the head node.
TEST(HylaVector, SetIndexReplacesTheElementGetIndexFinds)
{
    HY_Vector v;
    std::deque<uintptr_t> model;
    for (uintptr_t i = 1; i <= 700; ++i)
        v.append(item(i)), model.push_back(i);
    // Removing 40 moves the head to slot 40, so the first node holds positions 0 to 215, the
    // second 216 to 471 and the third 472 to 659. The positions tried next are the first and last
    // of each node.
    for (int i = 0; i < 40; ++i)
        (void)v.removeHead(), model.pop_front();
    for (unsigned long at : {0ul, 215ul, 216ul, 471ul, 472ul, 659ul}) {
        // The new values start at 10000, clear of the original 1 to 700, so a write to the wrong
        // position shows up in the final comparison.
        v.setIndex(at, item(10000 + at));
        model[at] = 10000 + at;
        EXPECT_EQ(10000 + at, num(v.getIndex(at))) << at;
    }
    EXPECT_EQ(model, contents(v));
}

TEST(HylaList, MovesKeepOrderAndSpliceWholeNodesWhereTheSlotsLineUp)
{
    const MoveRow rows[] = {
        {256, 0, 300, 0, true}, // full last node, other starts at slot 0: splice
        {512, 0, 1, 0, true},
        {10, 0, 0, 256, false}, // first node at slot 0, other's last node full: splice
        {0, 3, 200, 56, false}, // other's last node full, this list's head mid-node
        {100, 7, 50, 9, true},  // nothing lines up: element by element
        {0, 0, 70, 3, true},    // an empty list takes the other's nodes over
        {0, 0, 70, 3, false},
    };
    for (const MoveRow &r : rows) {
        // Counted before the inner scope opens, so that once both lists are destroyed the count
        // must return to this value.
        unsigned long live = HY_CountLiveObjects();
        {
            HY_List list, other;
            std::deque<uintptr_t> a, b;
            uintptr_t c = 1;
            for (unsigned i = 0; i < r.thisAppended; ++i)
                list.append(item(c)), a.push_back(c++);
            for (unsigned i = 0; i < r.thisPrepended; ++i)
                list.prepend(item(c)), a.push_front(c++);
            for (unsigned i = 0; i < r.otherAppended; ++i)
                other.append(item(c)), b.push_back(c++);
            for (unsigned i = 0; i < r.otherPrepended; ++i)
                other.prepend(item(c)), b.push_front(c++);
            if (r.append) {
                list.moveAppend(other);
                a.insert(a.end(), b.begin(), b.end());
            } else {
                // Unlike the vector, HY_List keeps the other's order here, whether nodes are
                // spliced or elements are copied one by one.
                list.movePrepend(other);
                a.insert(a.begin(), b.begin(), b.end());
            }
            std::string where =
                std::to_string(r.thisAppended) + "/" + std::to_string(r.otherAppended);
            expectSame(list, a, where);
            EXPECT_TRUE(other.isEmpty()) << where;
            // No node is lost or left over: the elements' nodes (the first and the last
            // may be partly filled) plus the enumeration expectSame made and its link.
            EXPECT_LE(HY_CountLiveObjects() - live, (a.size() + 255) / 256 + 1 + 2) << where;
        }
        EXPECT_EQ(live, HY_CountLiveObjects());
    }
}

TEST(HylaList, SlotArithmeticAtTheNodeEdges)
{
    HY_List l;
    l.prepend(item(1)); // the first prepended element sits in slot 255 of a node
    EXPECT_EQ(255u, l.getHeadIndex());
    EXPECT_EQ(255u, l.getTailIndex());
    l.append(item(2)); // a second node, slot 0
    EXPECT_EQ(0u, l.getTailIndex());
    EXPECT_EQ(1u, num(l.removeHead()));
    // Slot 255 was the last of its node, so taking its element moves the head on to slot 0 of the
    // second node.
    EXPECT_EQ(0u, l.getHeadIndex()); // the emptied head node is gone
    EXPECT_EQ(2u, num(l.removeTail()));
    EXPECT_TRUE(l.isEmpty());
    EXPECT_EQ(nullptr, l.removeHead());
    EXPECT_EQ(nullptr, l.removeTail());
    // An empty list has no tail slot to report. Finding the expected text at position 0 means the
    // failure message begins with it.
    EXPECT_EQ(0u, failureText([&] {
                      l.getTailIndex();
                  }).find(internalError("count != 0", "utilities\\include\\list")));
    EXPECT_FALSE(l.contains(item(1)));
    l.append(item(7));
    EXPECT_TRUE(l.contains(item(7)));
    EXPECT_EQ(256u, HY_List::Node::getNodeSize());
}

TEST(HylaVector, IndexExistsExactlyWhileThereIsMoreThanOneNode)
{
    unsigned long live = HY_CountLiveObjects();
    {
        PeekVector v;
        for (uintptr_t i = 0; i < 256; ++i)
            v.append(item(i + 1));
        // 256 appends from slot 0 fill one node exactly; the 257th needs a second node, and with
        // it the index.
        EXPECT_FALSE(v.hasIndexes());
        v.append(item(257));
        EXPECT_TRUE(v.hasIndexes());
        for (unsigned long i = 0; i < 257; ++i) {
            ASSERT_EQ(i + 1, num(v[i]));
            ASSERT_EQ(v[i], v.getIndex(i));
        }
        // One past the end gives null, not a failure.
        EXPECT_EQ(nullptr, v[257]);
        // This was the second node's sole element, so the node goes and the index with it.
        EXPECT_EQ(257u, num(v.removeTail()));
        EXPECT_FALSE(v.hasIndexes());
        // Prepending across the head node keeps every index right.
        for (uintptr_t i = 0; i < 600; ++i)
            v.prepend(item(1000 + i));
        EXPECT_TRUE(v.hasIndexes());
        // Prepending 1000 to 1599 leaves them in reverse: 1599 at position 0 and 1000 at 599. The
        // older 1 to 256 shift by 600, to positions 600 to 855.
        EXPECT_EQ(1599u, num(v[0]));
        EXPECT_EQ(1000u, num(v[599]));
        EXPECT_EQ(1u, num(v[600]));
        EXPECT_EQ(256u, num(v[855]));
        v.removeAll();
        EXPECT_FALSE(v.hasIndexes());
        EXPECT_EQ(nullptr, v[0]);
    }
    EXPECT_EQ(live, HY_CountLiveObjects());
}

std::vector<uintptr_t> linked(HY_LinkList &l)
{
    std::vector<uintptr_t> out;
    HY_LinkList::Enumeration *e = l.getEnumeration();
    while (e->hasMoreElements())
        out.push_back(num(e->nextElement()));
    return out;
}

HY_LinkList &fill(HY_LinkList &l, std::initializer_list<uintptr_t> items)
{
    for (uintptr_t i : items)
        l.append(item(i));
    return l;
}

TEST(HylaLinkList, CopyingAndMovingOperations)
{
    using V = std::vector<uintptr_t>;
    {
        HY_LinkList abc, x;
        fill(abc, {1, 2, 3});
        fill(x, {9});
        // Prepending a list copies its elements to the front one at a time, which reverses them
        // and leaves the source as it was. The move variant below keeps their order and empties
        // the source.
        x.prepend(abc);
        EXPECT_EQ(V({3, 2, 1, 9}), linked(x));
        EXPECT_EQ(V({1, 2, 3}), linked(abc));
        x.append(abc);
        EXPECT_EQ(V({3, 2, 1, 9, 1, 2, 3}), linked(x));
    }
    {
        HY_LinkList abc, x;
        fill(abc, {1, 2, 3});
        fill(x, {9});
        x.movePrepend(abc);
        EXPECT_EQ(V({1, 2, 3, 9}), linked(x));
        EXPECT_TRUE(abc.isEmpty());
        EXPECT_EQ(nullptr, abc.getHead());
    }
    {
        HY_LinkList abc, empty;
        fill(abc, {1, 2, 3});
        // Moving into an empty list must set its tail too; the append that follows depends on it
        // to put 4 after 3.
        empty.movePrepend(abc);
        EXPECT_EQ(3u, num(empty.getTail()));
        empty.append(item(4));
        EXPECT_EQ(V({1, 2, 3, 4}), linked(empty));
        HY_LinkList more;
        fill(more, {5, 6});
        empty.moveAppend(more);
        empty.moveAppend(more); // moving an empty list changes nothing
        EXPECT_EQ(V({1, 2, 3, 4, 5, 6}), linked(empty));
        EXPECT_EQ(6u, empty.getSize());
    }
}

TEST(HylaLinkList, RemovingAndInserting)
{
    using V = std::vector<uintptr_t>;
    HY_LinkList l;
    l.append(item(1));
    // Removing the sole element has to clear both ends of the list, and a second attempt finds
    // nothing and returns false.
    EXPECT_TRUE(l.remove(item(1)));
    EXPECT_TRUE(l.isEmpty());
    EXPECT_FALSE(l.remove(item(1)));
    fill(l, {1, 2, 3, 4});
    EXPECT_FALSE(l.remove(item(8)));
    EXPECT_TRUE(l.remove(item(3)));
    EXPECT_TRUE(l.remove(item(4))); // the tail
    EXPECT_EQ(V({1, 2}), linked(l));
    EXPECT_EQ(2u, num(l.getTail()));
    // A null node means the front. From {1, 2} the three inserts give {0, 1, 2}, then {0, 1, 2, 9}
    // with 9 as the new tail, then {0, 5, 1, 2, 9}.
    l.insertNext(nullptr, item(0));
    l.insertNext(static_cast<HY_LinkList::Node *>(l.getTailNode()), item(9));
    l.insertNext(l.getHeadLinkNode(), item(5));
    EXPECT_EQ(V({0, 5, 1, 2, 9}), linked(l));
    EXPECT_EQ(9u, num(l.removeTail()));
    EXPECT_EQ(0u, num(l.removeHead()));
    EXPECT_TRUE(l.contains(item(2)));
    EXPECT_FALSE(l.contains(item(9)));
    EXPECT_EQ(3u, l.getSize());
    l.removeAll();
    EXPECT_EQ(nullptr, l.removeHead());
    EXPECT_EQ(nullptr, l.removeTail());
    EXPECT_EQ(nullptr, l.getTail());
}

TEST(HylaLinkList, FreedNodesAreHandedOutInTheOrderTheyWereReturned)
{
    // Empty the free-node list first, keeping its nodes aside.
    std::vector<HY_LinkList::Node *> parked;
    // The free-node list is shared by all linked lists, and nodes left there would be handed out
    // ahead of the ones returned below, hiding their order.
    while (HY_LinkList::unused->getHeadNode() != nullptr)
        parked.push_back(HY_LinkList::getEmptyNode());
    HY_LinkList l;
    fill(l, {1, 2, 3});
    HY_LinkList::Node *first = l.getHeadLinkNode();
    HY_LinkList::Node *second = first->getNextNode();
    unsigned long live = HY_CountLiveObjects();
    l.removeAll(); // the whole chain goes to the free-node list in one splice
    // Nodes waiting on the free-node list do not count as live, so the count falls by the three
    // returned.
    EXPECT_EQ(live - 3, HY_CountLiveObjects());
    EXPECT_EQ(first, HY_LinkList::getEmptyNode());
    EXPECT_EQ(second, HY_LinkList::getEmptyNode());
    // The two nodes taken out and the parked ones go back, so later lists can use them; the third
    // node was not taken out.
    HY_LinkList::putEmptyNode(first);
    HY_LinkList::putEmptyNode(second);
    for (HY_LinkList::Node *n : parked)
        HY_LinkList::putEmptyNode(n);
}

TEST(HylaEnumeration, EmptyListsAndRefusedCopies)
{
    HY_LinkList l;
    HY_LinkList::Enumeration *e = l.getEnumeration();
    EXPECT_FALSE(e->hasMoreElements());
    EXPECT_EQ(nullptr, e->nextElement());
    EXPECT_EQ(nullptr, e->peekNextElement());
    HY_List list;
    HY_List::Enumeration *le = list.getEnumeration();
    EXPECT_FALSE(le->hasMoreElements());
    EXPECT_EQ(nullptr, le->nextElement());
    // Enumerations see later changes once set to the start again.
    fill(l, {4, 5});
    e->setToStart();
    EXPECT_EQ(2u, e->getSize());
    // Peeking does not advance, so the next call returns the same 4.
    EXPECT_EQ(4u, num(e->peekNextElement()));
    EXPECT_EQ(4u, num(e->nextElement()));
    EXPECT_EQ(5u, num(e->nextElement()));
    EXPECT_FALSE(e->hasMoreElements());

    const std::string refused = internalError("false", "utilities\\include\\enumeration");
    // Copying and comparing enumerations compile but are refused at run time with an internal
    // error.
    EXPECT_EQ(0u, failureText([&] { HY_LinkList::Enumeration copy(*e); }).find(refused));
    EXPECT_EQ(0u, failureText([&] { (void)(*e == *e); }).find(refused));
    EXPECT_EQ(0u, failureText([&] {
                      HY_AbstractList::Node n;
                      n.insertNext(nullptr);
                  }).find(internalError("node != NULL", "utilities\\include\\abstractList")));
}

TEST(HylaEnumeration, ListsReleaseTheirEnumerations)
{
    unsigned long live = HY_CountLiveObjects();
    {
        HY_LinkList l;
        HY_List list;
        HY_Vector v;
        for (int i = 0; i < 3; ++i) {
            l.getEnumeration();
            list.getEnumeration();
            v.getEnumeration();
        }
        EXPECT_LT(live, HY_CountLiveObjects());
        // Two of the lists are finalized by hand and then destroyed as well, while the vector
        // relies on its destructor alone. Both ways must release each enumeration exactly once for
        // the count to come out even.
        l.finalize();
        list.finalize();
    }
    EXPECT_EQ(live, HY_CountLiveObjects());
}

} // namespace
