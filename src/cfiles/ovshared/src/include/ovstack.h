#ifndef OVSTACK_H
#define OVSTACK_H

#include "ovenumeration.h"

// A stack of pointers (values are not owned). pop and peek on an empty stack
// throw OVException "OVStack is empty".
class OVStack {
public:
    OVStack() : top(nullptr), count(0) {}
    ~OVStack() { clear(); }
    OVStack(const OVStack &) = delete;
    OVStack &operator=(const OVStack &) = delete;

    // Returns the new count.
    int push(void *value);
    void *pop();
    void *peek() const;
    void clear();
    // A new enumeration over the values from top to bottom (delete it when done).
    OVEnumeration *elements() const;

    int size() const { return count; }
    bool isEmpty() const { return count == 0; }

private:
    struct Node {
        void *value;
        Node *next;
    };
    Node *top;
    int count;
};

#endif
