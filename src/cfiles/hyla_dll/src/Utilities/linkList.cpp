// The singly linked list, its nodes, its enumerations and the free-node list.

#include "linkList.h"

#include "fixedSizeHeap.h"
#include "recovery.h"

#define HY_LINKLIST_HEADER "utilities\\include\\linkList"
#define HY_LINKLIST_SOURCE "Utilities\\linkList"

using hyla::guarded;

// Null before class_init and after class_fini; finalize0 takes null as the sign that the library
// is torn down.
FixedSizeHeap *HY_LinkList::Node::fsHeap = nullptr;
FixedSizeHeap *HY_LinkList::Enumeration::fsHeap = nullptr;
// Shared by all HY_LinkList objects: nodes released by one list are reused by the next that needs
// one.
HY_AbstractList *HY_LinkList::unused = nullptr;
const uint32_t HY_LinkList::Node::HEAP_CAPACITY;
const uint32_t HY_LinkList::Node::HEAP_INCREMENT;
const uint32_t HY_LinkList::Enumeration::HEAP_CAPACITY;
const uint32_t HY_LinkList::Enumeration::HEAP_INCREMENT;

namespace hyla {
// Nodes parked on the free-node list (the list itself keeps no count).
unsigned long unusedNodes = 0;
} // namespace hyla

// ---- nodes

HY_LinkList::Node::~Node() {}

void *HY_LinkList::Node::operator new(size_t size)
{
    return hyla::heapNew(fsHeap, size, HY_LINKLIST_HEADER);
}

void HY_LinkList::Node::operator delete(void *p)
{
    hyla::heapDelete(fsHeap, p);
}

void HY_LinkList::Node::class_init()
{
    fsHeap = new FixedSizeHeap(sizeof(Node), HEAP_CAPACITY, HEAP_INCREMENT);
}

// Frees the memory of all nodes at once, including those still linked into lists. The null pointer
// then turns operator delete into a no-op.
void HY_LinkList::Node::class_fini()
{
    delete fsHeap;
    fsHeap = nullptr;
}

// ---- enumerations

HY_LinkList::Enumeration::Enumeration(HY_LinkList *list)
    : HY_Enumeration(list), current(list->getHeadLinkNode())
{}

HY_LinkList::Enumeration::~Enumeration() {}

bool HY_LinkList::Enumeration::hasMoreElements()
{
    return current != nullptr;
}

void *HY_LinkList::Enumeration::peekNextElement()
{
    return current != nullptr ? current->getContent() : nullptr;
}

void *HY_LinkList::Enumeration::nextElement()
{
    if (current == nullptr)
        return nullptr;
    void *p = current->getContent();
    HY_LinkList *list = getLinkList();
    // The end is found by comparing with the tail, not by a null link. The step is taken before
    // returning, so the caller may remove the node just passed, but not the one current now points
    // to.
    current = current == list->getTailNode() ? nullptr : current->getNextNode();
    return p;
}

void HY_LinkList::Enumeration::setToStart()
{
    current = getLinkList()->getHeadLinkNode();
}

HY_LinkList *HY_LinkList::Enumeration::getLinkList() const
{
    return static_cast<HY_LinkList *>(collection);
}

void *HY_LinkList::Enumeration::operator new(size_t size)
{
    return hyla::heapNew(fsHeap, size, HY_LINKLIST_HEADER);
}

void HY_LinkList::Enumeration::operator delete(void *p)
{
    hyla::heapDelete(fsHeap, p);
}

void HY_LinkList::Enumeration::class_init()
{
    fsHeap = new FixedSizeHeap(sizeof(Enumeration), HEAP_CAPACITY, HEAP_INCREMENT);
}

void HY_LinkList::Enumeration::class_fini()
{
    delete fsHeap;
    fsHeap = nullptr;
}

// ---- the free-node list

void HY_LinkList::class_init()
{
    unused = new HY_AbstractList();
    hyla::unusedNodes = 0;
}

// Has to run before Node::class_fini, because the parked nodes live in that heap.
void HY_LinkList::class_fini()
{
    delete unused; // its nodes go back to the node heap
    unused = nullptr;
    hyla::unusedNodes = 0;
}

// Takes a parked node first and draws from the node heap only when none is left. The content may
// still be what the last user stored, so callers set it before linking the node.
HY_LinkList::Node *HY_LinkList::getEmptyNode()
{
    return guarded([]() -> Node * {
        if (unused != nullptr) {
            Node *n = static_cast<Node *>(unused->removeHeadNode());
            if (n != nullptr) {
                --hyla::unusedNodes;
                return n;
            }
        }
        return new Node();
    });
}

void HY_LinkList::putEmptyNode(Node *node)
{
    guarded([&] {
        if (node == nullptr)
            return;
        node->setNext(nullptr);
        if (unused == nullptr) { // torn down: the node's memory went with its heap
            return;
        }
        unused->prependNode(node);
        ++hyla::unusedNodes;
    });
}

// ---- the list

HY_LinkList::~HY_LinkList()
{
    if (isBare())
        return; // nothing to give back (a class holds many such lists)
    removeAll();
    finalize0();
}

void HY_LinkList::initialize()
{
    HY_AbstractList::initialize();
}

void HY_LinkList::finalize()
{
    // An empty list that handed out no enumeration holds nothing to give back:
    // the common case of the many lists a class keeps per member and per code.
    if (isBare())
        return;
    guarded([&] {
        removeAll();
        finalize0();
        enumerations.finalize();
    });
}

void HY_LinkList::finalize0()
{
    if (isBare())
        return;
    guarded([&] {
        HY_LinkList::removeAll();
        if (Node::fsHeap == nullptr) { // torn down: the enumerations went with their heap
            enumerations.initialize();
            return;
        }
        for (;;) {
            Node *n = static_cast<Node *>(enumerations.removeHeadNode());
            if (n == nullptr)
                break;
            // The node's content is an Enumeration this list owns; it is read and destroyed before
            // the node is parked for reuse.
            delete static_cast<Enumeration *>(n->getContent());
            putEmptyNode(n);
        }
    });
}

// Empties the list in one splice, handing the whole chain from head to tail to the free-node list.
// The elements themselves are not deleted; they stay with whoever stored them.
void HY_LinkList::removeAll()
{
    guarded([&] {
        if (count == 0) {
            HY_CHECK_INTERNAL(head == nullptr && tail == nullptr, "head == NULL && tail == NULL",
                              HY_LINKLIST_HEADER);
            return;
        }
        if (unused != nullptr && head != nullptr && tail != nullptr) {
            unused->prependNodeList(head, tail);
            // count must equal the number of nodes in the chain, or the total of parked nodes
            // drifts.
            hyla::unusedNodes += count;
        }
        head = tail = nullptr;
        count = 0;
    });
}

bool HY_LinkList::contains(void *p)
{
    for (Node *n = getHeadLinkNode(); n != nullptr; n = n->getNextNode()) {
        if (n->getContent() == p)
            return true;
        if (n == tail)
            break;
    }
    return false;
}

void *HY_LinkList::getHead()
{
    return head != nullptr ? getHeadLinkNode()->getContent() : nullptr;
}

void *HY_LinkList::getTail()
{
    return tail != nullptr ? static_cast<Node *>(tail)->getContent() : nullptr;
}

// Copies other's pointers into nodes of this list, one at a time at the front, so they end up
// reversed: [1, 2] with other [a, b] becomes [b, a, 1, 2]. movePrepend keeps their order.
void HY_LinkList::prepend(const HY_LinkList &other)
{
    guarded([&] {
        uint32_t n = other.count;
        Node *node = other.getHeadLinkNode();
        for (uint32_t i = 0; i < n && node != nullptr; ++i, node = node->getNextNode())
            prepend(node->getContent());
    });
}

void HY_LinkList::prepend(void *p)
{
    guarded([&] {
        Node *n = getEmptyNode();
        n->setContent(p);
        prependNode(n);
        ++count;
    });
}

// Relinks other's nodes in front of this list without copying, in their order: [1, 2] with other
// [a, b] becomes [a, b, 1, 2], and other is left empty. Enumerations handed out by other stay
// owned by other.
void HY_LinkList::movePrepend(HY_LinkList &other)
{
    guarded([&] {
        // Splicing a list into itself would tie the chain to itself and then clear it.
        if (&other == this || other.count == 0)
            return;
        HY_CHECK_INTERNAL(other.head != nullptr && other.tail != nullptr, "h != NULL && t != NULL",
                          HY_ABSTRACTLIST_HEADER);
        prependNodeList(other.head, other.tail);
        count += other.count;
        other.head = other.tail = nullptr;
        other.count = 0;
    });
}

void HY_LinkList::append(const HY_LinkList &other)
{
    guarded([&] {
        // The length is fixed up front, since a list appended to itself grows while it is walked:
        // [a, b] becomes [a, b, a, b] and stops there.
        uint32_t n = other.count;
        Node *node = other.getHeadLinkNode();
        for (uint32_t i = 0; i < n && node != nullptr; ++i, node = node->getNextNode())
            append(node->getContent());
    });
}

void HY_LinkList::append(void *p)
{
    guarded([&] {
        Node *n = getEmptyNode();
        n->setContent(p);
        appendNode(n);
        ++count;
    });
}

void HY_LinkList::moveAppend(HY_LinkList &other)
{
    guarded([&] {
        if (&other == this || other.count == 0)
            return;
        HY_CHECK_INTERNAL(other.head != nullptr && other.tail != nullptr, "h != NULL && t != NULL",
                          HY_ABSTRACTLIST_HEADER);
        appendNodeList(other.head, other.tail);
        count += other.count;
        other.head = other.tail = nullptr;
        other.count = 0;
    });
}

// Null means an empty list or a stored null; the count before the call tells them apart.
void *HY_LinkList::removeHead()
{
    return guarded([&]() -> void * {
        if (count == 0)
            return nullptr;
        Node *n = static_cast<Node *>(removeHeadNode());
        HY_CHECK_INTERNAL(n != nullptr, "node != NULL", HY_LINKLIST_HEADER);
        // Read before putEmptyNode, after which the node may be handed to another list.
        void *p = n->getContent();
        --count;
        putEmptyNode(n);
        return p;
    });
}

void *HY_LinkList::removeTail()
{
    return guarded([&]() -> void * {
        if (count == 0)
            return nullptr;
        Node *n = static_cast<Node *>(removeTailNode());
        HY_CHECK_INTERNAL(n != nullptr, "node != NULL", HY_LINKLIST_HEADER);
        void *p = n->getContent();
        --count;
        putEmptyNode(n);
        return p;
    });
}

// Removes one occurrence per call. The head is tried first, then the tail, then the middle from
// the front, so remove(p) on [a, p, b, p] drops the last p and leaves [a, p, b].
bool HY_LinkList::remove(void *p)
{
    return guarded([&]() -> bool {
        if (count == 0)
            return false;
        if (getHeadLinkNode()->getContent() == p) {
            removeHead();
            return true;
        }
        if (static_cast<Node *>(tail)->getContent() == p) {
            removeTail();
            return true;
        }
        // Neither end matches here. prev trails curr by one node because unlinking a node needs
        // its predecessor.
        Node *prev = getHeadLinkNode();
        for (;;) {
            Node *curr = prev->getNextNode();
            if (curr == tail)
                return false;
            HY_CHECK_INTERNAL(curr != nullptr, "curr != NULL", HY_LINKLIST_SOURCE);
            if (curr->getContent() == p) {
                prev->removeNext();
                --count;
                putEmptyNode(curr);
                return true;
            }
            prev = curr;
        }
    });
}

// after must be a node of this list, or null to insert at the front; with a node of another list,
// count would no longer match the chain.
void HY_LinkList::insertNext(Node *after, void *p)
{
    guarded([&] {
        if (after == nullptr) {
            prepend(p);
            return;
        }
        // append also moves the tail pointer, which a plain insertion after the last node would
        // leave stale.
        if (after == tail) {
            append(p);
            return;
        }
        Node *n = getEmptyNode();
        n->setContent(p);
        after->insertNext(n);
        ++count;
    });
}

// The list keeps the enumeration and deletes it in finalize0, so callers must not delete it.
HY_LinkList::Enumeration *HY_LinkList::getEnumeration()
{
    return guarded([&]() -> Enumeration * {
        Enumeration *e = new Enumeration(this);
        Node *n;
        try {
            // Until a node holds it, nobody owns the enumeration, so a failure here has to delete
            // it.
            n = getEmptyNode();
        } catch (...) {
            delete e;
            throw;
        }
        n->setContent(e);
        enumerations.appendNode(n);
        return e;
    });
}
