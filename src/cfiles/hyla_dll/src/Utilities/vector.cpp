// The indexed list: nodes reached through an index vector of nodes.

#include "vector.h"

#include "fixedSizeHeap.h"
#include "recovery.h"

// Gives a chained list access by position through a second HY_Vector that holds the addresses of
// its nodes in chain order. The index exists only while the list has two or more nodes, and being
// a HY_Vector itself it gains its own index once it outgrows one node. The node hooks below keep
// chain and index in step: each lets HY_List change the chain first and then repeats the change in
// the index.
#define HY_VECTOR_HEADER "utilities\\include\\vector"

using hyla::guarded;

FixedSizeHeap *HY_Vector::fsHeap = nullptr;
const uint32_t HY_Vector::HEAP_CAPACITY;
const uint32_t HY_Vector::HEAP_INCREMENT;

HY_Vector *HY_Vector::Enumeration::getVector() const
{
    return static_cast<HY_Vector *>(collection);
}

void *HY_Vector::operator new(size_t size)
{
    return hyla::heapNew(fsHeap, size, HY_VECTOR_HEADER);
}

void HY_Vector::operator delete(void *p)
{
    hyla::heapDelete(fsHeap, p);
}

void HY_Vector::class_init()
{
    fsHeap = new FixedSizeHeap(sizeof(HY_Vector), HEAP_CAPACITY, HEAP_INCREMENT);
}

void HY_Vector::class_fini()
{
    delete fsHeap;
    fsHeap = nullptr;
}

HY_Vector::~HY_Vector()
{
    // The index is unknown to HY_List, so it has to be released before the base destructor runs.
    HY_Vector::removeAll();
}

void HY_Vector::removeAll()
{
    guarded([&] {
        // Deleting the index runs this method again for each deeper level. After teardown the
        // index's memory belongs to a heap that is no longer valid, so the pointer is only
        // dropped.
        if (indexes != nullptr && !hyla::libraryTornDown())
            delete indexes;
        indexes = nullptr;
        HY_List::removeAll();
    });
}

// A leaf: its one check leaves through the caller's recovery point directly.
HY_List::Node *HY_Vector::nodeBeyondHead(unsigned long j)
{
    // j counts slots from the start of the head node, not elements. If NODE_SIZE were 8, j = 19
    // would be slot 3 of node 2. The index is read even when high is 0, so the list must have one.
    unsigned long high = j / NODE_SIZE;
    HY_CHECK_INTERNAL(high == 0 || indexes != nullptr, "high == 0 || indexes != NULL",
                      HY_VECTOR_HEADER);
    return static_cast<Node *>(indexes->getIndex(high));
}

void *HY_Vector::getIndexBeyondHead(unsigned long j)
{
    return nodeBeyondHead(j)->get(static_cast<uint32_t>(j % NODE_SIZE));
}

void *HY_Vector::operator[](unsigned long i)
{
    if (i >= count)
        return nullptr;
    return getIndex(i);
}

HY_Vector::Enumeration *HY_Vector::getEnumeration()
{
    return guarded([&]() -> Enumeration * {
        Enumeration *e = new Enumeration(this);
        // The list's enumerations must record each one handed out; if that fails, nobody else
        // holds it.
        try {
            enumerations.append(static_cast<HY_List::Enumeration *>(e));
        } catch (...) {
            delete e;
            throw;
        }
        return e;
    });
}

void HY_Vector::newHeadNode()
{
    guarded([&] {
        HY_List::newHeadNode();
        // count does not yet include the element that needs the node, so 0 means this is the only
        // node.
        if (count == 0)
            return; // the first node: no index yet
        if (indexes != nullptr) {
            indexes->prepend(head);
            return;
        }
        // A second node has just appeared: the index starts with both, new head first. It is
        // stored in indexes only when complete, so a failure leaves no half-filled index behind.
        HY_Vector *ix = new HY_Vector();
        try {
            ix->append(head);
            ix->append(head->getNext());
        } catch (...) {
            delete ix;
            throw;
        }
        indexes = ix;
    });
}

void HY_Vector::newTailNode()
{
    guarded([&] {
        HY_List::newTailNode();
        if (count == 0)
            return;
        if (indexes == nullptr) {
            HY_Vector *ix = new HY_Vector();
            try {
                // Only the old node goes in here; the new tail follows in the append shared with
                // the case of an existing index.
                ix->append(head);
            } catch (...) {
                delete ix;
                throw;
            }
            indexes = ix;
        }
        indexes->append(tail);
    });
}

void HY_Vector::deleteHeadNode()
{
    guarded([&] {
        HY_List::deleteHeadNode();
        if (indexes == nullptr)
            return;
        indexes->removeHead();
        // From three nodes to two the index keeps 2 entries and stays; from two to one it would
        // hold 1, and the head alone needs no index.
        if (indexes->getSize() <= 1) {
            HY_CHECK_INTERNAL(head == tail, "head == tail", HY_VECTOR_HEADER);
            delete indexes;
            indexes = nullptr;
        }
    });
}

void HY_Vector::deleteTailNode()
{
    guarded([&] {
        HY_List::deleteTailNode();
        if (indexes == nullptr)
            return;
        indexes->removeTail();
        if (indexes->getSize() <= 1) {
            HY_CHECK_INTERNAL(head == tail, "head == tail", HY_VECTOR_HEADER);
            delete indexes;
            indexes = nullptr;
        }
    });
}

void HY_Vector::movePrepend(HY_List &other)
{
    guarded([&] {
        // Without this test a list moved into itself would end up empty, as the last step clears
        // other.
        if (&other == this)
            return;
        prepend(other);
        other.removeAll();
    });
}

void HY_Vector::moveAppend(HY_List &other)
{
    guarded([&] {
        if (&other == this)
            return;
        append(other);
        // Emptied only after append() has returned, so a failure there does not reach this step.
        other.removeAll();
    });
}
