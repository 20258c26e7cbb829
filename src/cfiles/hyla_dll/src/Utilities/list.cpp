// The list of 256-slot nodes and its enumeration.

#include "list.h"

#include "fixedSizeHeap.h"
#include "recovery.h"

#define HY_LIST_HEADER "utilities\\include\\list"

using hyla::guarded;

FixedSizeHeap *HY_List::Node::fsHeap = nullptr;
const uint32_t HY_List::NODE_SIZE;
const uint32_t HY_List::Node::HEAP_CAPACITY;
const uint32_t HY_List::Node::HEAP_INCREMENT;

namespace hyla {
// List enumerations come from the general heap; counted for HY_CountLiveObjects.
unsigned long liveListEnumerations = 0;
} // namespace hyla

// ---- nodes

HY_List::Node::~Node() {}

void *HY_List::Node::operator new(size_t size)
{
    return hyla::heapNew(fsHeap, size, HY_LIST_HEADER);
}

void HY_List::Node::operator delete(void *p)
{
    hyla::heapDelete(fsHeap, p);
}

void HY_List::Node::class_init()
{
    fsHeap = new FixedSizeHeap(sizeof(Node), HEAP_CAPACITY, HEAP_INCREMENT);
}

void HY_List::Node::class_fini()
{
    delete fsHeap;
    fsHeap = nullptr;
}

// ---- enumerations

HY_List::Enumeration::Enumeration(HY_List *list)
    : HY_Enumeration(list), current(nullptr), position(0), last(0)
{
    ++hyla::liveListEnumerations;
    setToStart();
}

HY_List::Enumeration::~Enumeration()
{
    --hyla::liveListEnumerations;
}

HY_List *HY_List::Enumeration::getList() const
{
    return static_cast<HY_List *>(collection);
}

// last is the final used slot of the current node. With headIndex 250 and 3 elements, position
// runs from 250 to 252; with 10 elements the first node ends at 255 and the tail node at (10 + 250
// - 1) % 256 = 3.
void HY_List::Enumeration::setToStart()
{
    HY_List *list = getList();
    if (list->isEmpty()) {
        current = nullptr;
        position = last = 0;
        return;
    }
    current = list->headListNode();
    position = list->getHeadIndex();
    last = list->head == list->tail ? list->getTailIndex() : NODE_SIZE - 1;
}

bool HY_List::Enumeration::hasMoreElements()
{
    return current != nullptr;
}

void *HY_List::Enumeration::peekNextElement()
{
    return current != nullptr ? current->get(position) : nullptr;
}

// Returns the current element and steps ahead, moving to slot 0 of the next node once position
// passes last. last is set on entering a node and not refreshed, so the list should stay unchanged
// during a walk.
void *HY_List::Enumeration::nextElement()
{
    return guarded([&]() -> void * {
        if (current == nullptr)
            return nullptr;
        void *p = current->get(position);
        ++position;
        if (position > last) {
            HY_List *list = getList();
            if (current == list->tail) {
                current = nullptr;
            } else {
                current = current->getNextNode();
                position = 0;
                last = current == list->tail ? list->getTailIndex() : NODE_SIZE - 1;
            }
        }
        return p;
    });
}

// ---- the list

void HY_List::initialize()
{
    HY_AbstractList::initialize();
    headIndex = 0;
}

void HY_List::finalize()
{
    guarded([&] {
        finalize0();
        enumerations.finalize();
    });
}

HY_List::~HY_List()
{
    finalize0();
}

void HY_List::finalize0()
{
    guarded([&] {
        removeAll();
        for (;;) {
            if (hyla::libraryTornDown())
                break;
            Enumeration *e = static_cast<Enumeration *>(enumerations.removeHead());
            if (e == nullptr)
                break;
            delete e;
        }
    });
}

void HY_List::removeAll()
{
    HY_AbstractList::removeAll();
    headIndex = 0;
}

// Drops the chain without deleting it, for when another list has taken the nodes over; removeAll
// is for nodes this list still owns.
void HY_List::forgetNodes()
{
    head = tail = nullptr;
    count = 0;
    headIndex = 0;
}

// Only the first and last nodes may be partly filled, so the last used slot follows from count and
// headIndex alone. On an empty list with headIndex 0 the subtraction would wrap, hence the check.
uint32_t HY_List::getTailIndex() const
{
    HY_CHECK_INTERNAL(count != 0, "count != 0", HY_LIST_HEADER);
    return (count + headIndex - 1) % NODE_SIZE;
}

bool HY_List::contains(void *p)
{
    Node *node = headListNode();
    uint32_t slot = headIndex;
    for (uint32_t k = 0; k < count; ++k) {
        if (node->get(slot) == p)
            return true;
        if (++slot == NODE_SIZE) {
            slot = 0;
            node = node->getNextNode();
        }
    }
    return false;
}

void *HY_List::getHead()
{
    return count == 0 ? nullptr : headListNode()->get(headIndex);
}

void *HY_List::getTail()
{
    return count == 0 ? nullptr : tailListNode()->get(getTailIndex());
}

// Puts other's elements in front one by one, so they come out reversed; movePrepend keeps their
// order.
void HY_List::prepend(const HY_List &other)
{
    guarded([&] {
        // Read other's elements before changing anything (other may be this list).
        uint32_t n = other.count;
        Node *node = other.headListNode();
        uint32_t slot = other.headIndex;
        for (uint32_t i = 0; i < n; ++i) {
            prepend(node->get(slot));
            if (++slot == NODE_SIZE) {
                slot = 0;
                node = node->getNextNode();
            }
        }
    });
}

void HY_List::prepend(void *p)
{
    guarded([&] {
        // An empty list must have headIndex 0, so that this branch makes its first node. headIndex
        // then drops from NODE_SIZE to slot 255 below, and later prepends fill the node downwards.
        if (headIndex == 0) {
            newHeadNode();
            headIndex = NODE_SIZE;
        }
        ++count;
        --headIndex;
        headListNode()->set(headIndex, p);
    });
}

void HY_List::append(const HY_List &other)
{
    guarded([&] {
        uint32_t n = other.count;
        Node *node = other.headListNode();
        uint32_t slot = other.headIndex;
        for (uint32_t i = 0; i < n; ++i) {
            append(node->get(slot));
            if (++slot == NODE_SIZE) {
                slot = 0;
                node = node->getNextNode();
            }
        }
    });
}

// The next free slot is (count + headIndex) % NODE_SIZE, and 0 means the tail node is full: with
// headIndex 250 and 6 elements, 256 % 256 = 0 starts a new node.
void HY_List::append(void *p)
{
    guarded([&] {
        uint32_t oldCount = count;
        if (count == 0 || (count + headIndex) % NODE_SIZE == 0)
            newTailNode();
        ++count;
        // count is 0 here only if the 32-bit counter wrapped.
        HY_CHECK_INTERNAL(count != 0, "count != 0", HY_LIST_HEADER);
        tailListNode()->set((oldCount + headIndex) % NODE_SIZE, p);
    });
}

// Fills the free slots of the tail node in runs and leaves the making of new nodes to append. With
// headIndex 0, count 250 and n 300, the steps are 6, 1, 255, 1 and 37 elements.
void HY_List::appendAllInPlace(void *const *p, uint32_t n)
{
    while (n != 0) {
        uint32_t slot = (count + headIndex) % NODE_SIZE;
        if (count == 0 || slot == 0) {
            // A new tail node: append makes it.
            HY_List::append(*p++);
            --n;
            continue;
        }
        uint32_t k = NODE_SIZE - slot < n ? NODE_SIZE - slot : n;
        // Tested before writing, as adding k could wrap count.
        HY_CHECK_INTERNAL(count <= UINT32_MAX - k, "count != 0", HY_LIST_HEADER);
        Node *tailNode = tailListNode();
        for (uint32_t i = 0; i < k; ++i)
            tailNode->set(slot + i, p[i]);
        count += k;
        p += k;
        n -= k;
    }
}

void *HY_List::removeHead()
{
    return guarded([&]() -> void * {
        if (count == 0)
            return nullptr;
        uint32_t oldHeadIndex = headIndex;
        void *p = headListNode()->get(headIndex);
        ++headIndex;
        // The head node goes when its last slot or the list's last element was taken. headIndex
        // returns to 0, which is the next node's first slot and also what an empty list needs.
        if (count == 1 || oldHeadIndex == NODE_SIZE - 1) {
            deleteHeadNode();
            headIndex = 0;
        }
        --count;
        return p;
    });
}

void *HY_List::removeTail()
{
    return guarded([&]() -> void * {
        if (count == 0)
            return nullptr;
        uint32_t ti = getTailIndex();
        void *p = tailListNode()->get(ti);
        if (count == 1) {
            deleteHeadNode();
            headIndex = 0;
        } else if (ti == 0) {
            // Slot 0 held the only element of the tail node, so the node is now empty; a list of
            // one element was handled above.
            deleteTailNode();
        }
        --count;
        return p;
    });
}

void HY_List::moveAppend(HY_List &other)
{
    guarded([&] {
        if (&other == this || other.count == 0)
            return;
        if (count == 0) {
            removeAll();
            head = other.head;
            tail = other.tail;
            count = other.count;
            headIndex = other.headIndex;
            // Without this, both lists would own and delete the same nodes.
            other.forgetNodes();
            return;
        }
        // Elements keep their order. Whole nodes are spliced once this list's last
        // node is full and other's first node starts at slot 0; until then single
        // elements move from other's head.
        while (other.count != 0) {
            // The end slot of this list and other's headIndex advance together, so they reach 0 at
            // the same time only if they were equal at the start. From 254 and 254, two elements
            // move and the rest is spliced; from 254 and 0, all of them move singly.
            if ((count + headIndex) % NODE_SIZE == 0 && other.headIndex == 0) {
                appendNodeList(other.head, other.tail);
                count += other.count;
                other.forgetNodes();
                return;
            }
            append(other.removeHead());
        }
    });
}

void HY_List::movePrepend(HY_List &other)
{
    guarded([&] {
        if (&other == this || other.count == 0)
            return;
        if (count == 0) {
            moveAppend(other);
            return;
        }
        // Mirror of moveAppend: splice once this list's first node starts at slot 0
        // and other's last node is full; until then single elements move from
        // other's tail to the front.
        while (other.count != 0) {
            if (headIndex == 0 && (other.count + other.headIndex) % NODE_SIZE == 0) {
                uint32_t h = other.headIndex;
                prependNodeList(other.head, other.tail);
                count += other.count;
                // The first node now comes from other, so its start slot applies to this list.
                headIndex = h;
                other.forgetNodes();
                return;
            }
            // Taking from other's tail and adding at the front keeps other's order.
            prepend(other.removeTail());
        }
    });
}

HY_List::Enumeration *HY_List::getEnumeration()
{
    return guarded([&]() -> Enumeration * {
        Enumeration *e = new Enumeration(this);
        try {
            enumerations.append(e);
        } catch (...) {
            delete e;
            throw;
        }
        return e;
    });
}

void HY_List::newHeadNode()
{
    guarded([&] { prependNode(new Node()); });
}

void HY_List::newTailNode()
{
    guarded([&] { appendNode(new Node()); });
}

// Unlinks and frees the node only; count and headIndex are left to the caller.
void HY_List::deleteHeadNode()
{
    Node *n = static_cast<Node *>(removeHeadNode());
    delete n;
}

void HY_List::deleteTailNode()
{
    Node *n = static_cast<Node *>(removeTailNode());
    delete n;
}
