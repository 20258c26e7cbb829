#ifndef HY_LIST_H
#define HY_LIST_H

#include <stddef.h>
#include <stdint.h>

#include "abstractList.h"
#include "enumeration.h"
#include "linkList.h"

class FixedSizeHeap;

/* A list of 256-slot nodes. Element k (from 0) lies in node (headIndex + k) / 256
 * counted from the head, slot (headIndex + k) mod 256. An empty list has no nodes
 * and head index 0. */
class HY_CLASS HY_List : public HY_AbstractList {
public:
    static const uint32_t NODE_SIZE = 256;

    class HY_CLASS Node : public HY_AbstractList::Node {
    public:
        Node() {}
        virtual ~Node();
        void *get(uint32_t slot) const { return content[slot]; }
        void set(uint32_t slot, void *p) { content[slot] = p; }
        Node *getNextNode() const { return static_cast<Node *>(next); }
        static uint32_t getNodeSize() { return NODE_SIZE; }

        static void *operator new(size_t size);
        static void operator delete(void *p);
        static void class_init();
        static void class_fini();

        static FixedSizeHeap *fsHeap;
        static const uint32_t HEAP_CAPACITY = 2000;
        static const uint32_t HEAP_INCREMENT = 2000;

    private:
        void *content[NODE_SIZE];
    };

    class HY_CLASS Enumeration : public HY_Enumeration {
    public:
        explicit Enumeration(HY_List *list);
        virtual ~Enumeration();
        virtual bool hasMoreElements();
        virtual void *peekNextElement();
        virtual void *nextElement();
        virtual void setToStart();
        HY_List *getList() const;

    protected:
        Node *current;
        uint32_t position;
        uint32_t last;
    };

    HY_List() : headIndex(0) {}
    /* Copies share the nodes of the original: finalize or destroy only one. */
    HY_List(const HY_List &other) = default;
    HY_List &operator=(const HY_List &other) = default;

    virtual void initialize();
    virtual void finalize();
    virtual ~HY_List();
    /* Deletes every node; the elements are not touched. */
    virtual void removeAll();
    virtual bool contains(void *p);
    virtual void *getHead();
    virtual void *getTail();
    /* Prepends other's elements one at a time, so they stand in reverse order. */
    virtual void prepend(const HY_List &other);
    virtual void prepend(void *p);
    /* Moves other's elements, in order, in front of this list; other is left
   * empty. Whole nodes are spliced where the slots line up. */
    virtual void movePrepend(HY_List &other);
    virtual void append(const HY_List &other);
    virtual void append(void *p);
    virtual void moveAppend(HY_List &other);
    virtual void *removeHead();
    virtual void *removeTail();

    uint32_t getHeadIndex() const { return headIndex; }
    /* append, for a caller that knows the list is no subclass with an append
   * of its own: while the tail node has room the element goes straight in. */
    void appendInPlace(void *p)
    {
        uint32_t slot = (count + headIndex) % NODE_SIZE;
        if (count != 0 && slot != 0 && count != UINT32_MAX) {
            tailListNode()->set(slot, p);
            ++count;
            return;
        }
        HY_List::append(p);
    }
    /* appendInPlace for n elements in order: the tail node's free slots are
   * filled in one go, and a node is made only when the tail node is full. */
    void appendAllInPlace(void *const *p, uint32_t n);
    uint32_t getTailIndex() const;
    Enumeration *getEnumeration();
    void finalize0();

protected:
    virtual void newHeadNode();
    virtual void newTailNode();
    virtual void deleteHeadNode();
    virtual void deleteTailNode();

    Node *headListNode() const { return static_cast<Node *>(head); }
    Node *tailListNode() const { return static_cast<Node *>(tail); }
    /* Forgets every node and element without deleting them (a splice source). */
    void forgetNodes();

    uint32_t headIndex;
    HY_LinkList enumerations;
};

#endif
