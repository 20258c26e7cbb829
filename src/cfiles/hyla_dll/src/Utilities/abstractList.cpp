// The node chain under every list.

#include "abstractList.h"

#include "errorMsg.h"
#include "recovery.h"

using hyla::guarded;

HY_AbstractList::Node::~Node() {}

// Links n directly after this node. Only the chain changes, so a caller that inserts after the
// last node has to move the list's tail itself.
void HY_AbstractList::Node::insertNext(Node *n)
{
    HY_CHECK_INTERNAL(n != nullptr, "node != NULL", HY_ABSTRACTLIST_HEADER);
    n->next = next;
    next = n;
}

HY_AbstractList::Node *HY_AbstractList::Node::removeNext()
{
    Node *n = next;
    if (n != nullptr) {
        // The removed node's link is cleared so that it no longer leads into the list.
        next = n->next;
        n->next = nullptr;
    }
    return n;
}

void HY_AbstractList::initialize()
{
    HY_Collection::initialize();
    head = tail = nullptr;
}

void HY_AbstractList::finalize()
{
    if (head == nullptr && tail == nullptr && count == 0)
        return; // nothing to delete
    guarded([&] { removeAll(); });
}

HY_AbstractList::~HY_AbstractList()
{
    if (head != nullptr)
        HY_AbstractList::removeAll();
}

void HY_AbstractList::removeAll()
{
    // After the library is torn down the nodes' memory is gone with their heaps.
    if (!hyla::libraryTornDown()) {
        Node *n = head;
        while (n != nullptr) {
            // The link is read first, since n's memory is gone after the delete.
            Node *next = n->getNext();
            delete n;
            if (n == tail)
                break;
            n = next;
        }
    }
    // Reset even when the nodes were skipped, so a later finalize or destructor finds an empty
    // list.
    head = tail = nullptr;
    count = 0;
}

// Unlinks n without deleting it and returns it, or null when the walk reaches the end without
// meeting it.
HY_AbstractList::Node *HY_AbstractList::removeNode(Node *n)
{
    if (head == nullptr || n == nullptr)
        return nullptr;
    if (n == head)
        return removeHeadNode();
    Node *prev = head;
    while (prev != tail && prev->getNext() != nullptr) {
        if (prev->getNext() == n) {
            prev->removeNext();
            if (n == tail)
                tail = prev;
            return n;
        }
        prev = prev->getNext();
    }
    return nullptr;
}

// Nodes have no backward link, so this walks from the head: with A, B, C it stops at B, which
// becomes the tail.
HY_AbstractList::Node *HY_AbstractList::removeTailNode()
{
    if (tail == nullptr)
        return nullptr;
    if (head == tail)
        return removeHeadNode();
    Node *prev = head;
    while (prev->getNext() != tail)
        prev = prev->getNext();
    Node *n = tail;
    prev->setNext(nullptr);
    tail = prev;
    return n;
}
