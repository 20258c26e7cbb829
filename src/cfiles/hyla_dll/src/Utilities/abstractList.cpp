// The node chain under every list.

#include "abstractList.h"

#include "errorMsg.h"
#include "recovery.h"

#define HY_ABSTRACTLIST_HEADER "utilities\\include\\abstractList"

using hyla::guarded;

HY_AbstractList::Node::~Node() {}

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
    HY_AbstractList::removeAll();
}

void HY_AbstractList::removeAll()
{
    // After the library is torn down the nodes' memory is gone with their heaps.
    if (!hyla::libraryTornDown()) {
        Node *n = head;
        while (n != nullptr) {
            Node *next = n->getNext();
            delete n;
            if (n == tail)
                break;
            n = next;
        }
    }
    head = tail = nullptr;
    count = 0;
}

void HY_AbstractList::prependNode(Node *n)
{
    prependNodeList(n, n);
}
void HY_AbstractList::appendNode(Node *n)
{
    appendNodeList(n, n);
}

void HY_AbstractList::prependNodeList(Node *h, Node *t)
{
    HY_CHECK_INTERNAL(h != nullptr && t != nullptr, "h != NULL && t != NULL",
                      HY_ABSTRACTLIST_HEADER);
    t->setNext(head);
    head = h;
    if (tail == nullptr)
        tail = t;
}

void HY_AbstractList::appendNodeList(Node *h, Node *t)
{
    HY_CHECK_INTERNAL(h != nullptr && t != nullptr, "h != NULL && t != NULL",
                      HY_ABSTRACTLIST_HEADER);
    t->setNext(nullptr);
    if (tail == nullptr)
        head = h;
    else
        tail->setNext(h);
    tail = t;
}

HY_AbstractList::Node *HY_AbstractList::removeHeadNode()
{
    Node *n = head;
    if (n == nullptr)
        return nullptr;
    if (n == tail)
        head = tail = nullptr;
    else
        head = n->getNext();
    n->setNext(nullptr);
    return n;
}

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
