#ifndef HY_ABSTRACTLIST_H
#define HY_ABSTRACTLIST_H

#include <stddef.h>

#include "collection.h"
#include "errorMsg.h"

#define HY_ABSTRACTLIST_HEADER "utilities\\include\\abstractList"

/* A chain of nodes with a head and a tail. The node operations do not change the
 * count; the derived lists keep it. */
class HY_CLASS HY_AbstractList : public HY_Collection {
public:
    class HY_CLASS Node {
    public:
        Node() : next(nullptr) {}
        virtual ~Node();
        Node *getNext() const { return next; }
        void setNext(Node *n) { next = n; }
        /* n follows this node; the old successor follows n. */
        void insertNext(Node *n);
        /* Unlinks and returns the successor, NULL when there is none. */
        Node *removeNext();

    protected:
        Node *next;
    };

    HY_AbstractList() : head(nullptr), tail(nullptr) {}
    virtual void initialize();
    virtual void finalize();
    virtual ~HY_AbstractList();
    /* Deletes every node, then head, tail and count are 0. */
    virtual void removeAll();

    Node *getHeadNode() const { return head; }
    Node *getTailNode() const { return tail; }

    void prependNode(Node *n) { prependNodeList(n, n); }
    void appendNode(Node *n) { appendNodeList(n, n); }
    void prependNodeList(Node *h, Node *t)
    {
        HY_CHECK_INTERNAL(h != nullptr && t != nullptr, "h != NULL && t != NULL",
                          HY_ABSTRACTLIST_HEADER);
        t->setNext(head);
        head = h;
        if (tail == nullptr)
            tail = t;
    }
    void appendNodeList(Node *h, Node *t)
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
    Node *removeHeadNode()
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
    /* Searches from the head; the removed node, or NULL when n is not here. */
    Node *removeNode(Node *n);
    Node *removeTailNode();

protected:
    Node *head;
    Node *tail;
};

#endif
