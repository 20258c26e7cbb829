#ifndef HY_LINKLIST_H
#define HY_LINKLIST_H

#include <stddef.h>
#include <stdint.h>

#include "abstractList.h"
#include "enumeration.h"

class FixedSizeHeap;

/* A singly linked list of untyped pointers. Its nodes come from one process-wide
 * free-node list (unused) and go back to it. */
class HY_CLASS HY_LinkList : public HY_AbstractList {
public:
    class HY_CLASS Node : public HY_AbstractList::Node {
    public:
        Node() : content(nullptr) {}
        virtual ~Node();
        void *getContent() const { return content; }
        void setContent(void *p) { content = p; }
        Node *getNextNode() const { return static_cast<Node *>(next); }

        static void *operator new(size_t size);
        static void operator delete(void *p);
        static void class_init();
        static void class_fini();

        static FixedSizeHeap *fsHeap;
        static const uint32_t HEAP_CAPACITY = 10000;
        static const uint32_t HEAP_INCREMENT = 10000;

    private:
        void *content;
    };

    class HY_CLASS Enumeration : public HY_Enumeration {
    public:
        explicit Enumeration(HY_LinkList *list);
        virtual ~Enumeration();
        virtual bool hasMoreElements();
        virtual void *peekNextElement();
        virtual void *nextElement();
        virtual void setToStart();
        HY_LinkList *getLinkList() const;

        static void *operator new(size_t size);
        static void operator delete(void *p);
        static void class_init();
        static void class_fini();

        static FixedSizeHeap *fsHeap;
        static const uint32_t HEAP_CAPACITY = 10000;
        static const uint32_t HEAP_INCREMENT = 10000;

    private:
        Node *current;
    };

    HY_LinkList() {}
    /* Copies share the nodes of the original: finalize or destroy only one. */
    HY_LinkList(const HY_LinkList &other) = default;
    HY_LinkList &operator=(const HY_LinkList &other) = default;

    virtual void initialize();
    virtual void finalize();
    virtual ~HY_LinkList();
    /* Gives every node to the free-node list in one splice. */
    virtual void removeAll();
    virtual bool contains(void *p);
    virtual void *getHead();
    virtual void *getTail();
    /* Prepends other's elements one at a time, so they stand in reverse order. */
    virtual void prepend(const HY_LinkList &other);
    virtual void prepend(void *p);
    /* Splices other's nodes, in order, in front; other becomes empty. */
    virtual void movePrepend(HY_LinkList &other);
    virtual void append(const HY_LinkList &other);
    virtual void append(void *p);
    virtual void moveAppend(HY_LinkList &other);
    virtual void *removeHead();
    virtual void *removeTail();
    /* Removes the first node holding p; true when one was removed. */
    virtual bool remove(void *p);
    /* p after the node after: at the head when after is NULL. */
    virtual void insertNext(Node *after, void *p);

    void finalize0();
    /* A new enumeration at the head; the list deletes it when finalized. */
    Enumeration *getEnumeration();
    Node *getHeadLinkNode() const { return static_cast<Node *>(head); }

    static Node *getEmptyNode();
    static void putEmptyNode(Node *node);
    static void class_init();
    static void class_fini();

    static HY_AbstractList *unused;

private:
    /* Empty, and no enumeration handed out. */
    bool isBare() const
    {
        return count == 0 && head == nullptr && tail == nullptr &&
               enumerations.getHeadNode() == nullptr;
    }

    HY_AbstractList enumerations;
};

#endif
