#ifndef HY_VECTOR_H
#define HY_VECTOR_H

#include <stddef.h>
#include <stdint.h>

#include "list.h"

class FixedSizeHeap;

/* A list with indexed access: while it has more than one node, indexes holds
 * its nodes in order (element k is the k-th node from the head). */
class HY_CLASS HY_Vector : public HY_List {
public:
    class HY_CLASS Enumeration : public HY_List::Enumeration {
    public:
        explicit Enumeration(HY_Vector *vector) : HY_List::Enumeration(vector) {}
        HY_Vector *getVector() const;
    };

    HY_Vector() : indexes(nullptr) {}
    HY_Vector(const HY_Vector &other) = default;
    HY_Vector &operator=(const HY_Vector &other) = default;
    virtual ~HY_Vector();
    virtual void removeAll();
    /* Copy other's elements (prepend: in reverse order), then empty other. */
    virtual void movePrepend(HY_List &other);
    virtual void moveAppend(HY_List &other);

    /* Element i, NULL when i is not below the count. */
    void *operator[](unsigned long i);
    /* The same lookup without the comparison with the count. */
    void *getIndex(unsigned long i)
    {
        unsigned long j = i + headIndex;
        if (j < NODE_SIZE)
            return headListNode()->get(static_cast<uint32_t>(j));
        return getIndexBeyondHead(j);
    }
    /* Puts p in place of element i, which must be below the count. */
    void setIndex(unsigned long i, void *p)
    {
        unsigned long j = i + headIndex;
        Node *n = j < NODE_SIZE ? headListNode() : nodeBeyondHead(j);
        n->set(static_cast<uint32_t>(j % NODE_SIZE), p);
    }
    Enumeration *getEnumeration();

    static void *operator new(size_t size);
    static void operator delete(void *p);
    static void class_init();
    static void class_fini();

    static FixedSizeHeap *fsHeap;
    static const uint32_t HEAP_CAPACITY = 100;
    static const uint32_t HEAP_INCREMENT = 100;

protected:
    /* Slot j (head index included) of a node after the head node. */
    void *getIndexBeyondHead(unsigned long j);
    /* The node that holds slot j (head index included), after the head node. */
    Node *nodeBeyondHead(unsigned long j);
    virtual void newHeadNode();
    virtual void newTailNode();
    virtual void deleteHeadNode();
    virtual void deleteTailNode();

    HY_Vector *indexes;
};

#endif
