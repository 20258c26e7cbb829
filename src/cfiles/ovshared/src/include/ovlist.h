#ifndef OVLIST_H
#define OVLIST_H

#include "ovenumeration.h"

// An array list of pointers (items are not owned). An index not below the count
// (or negative) throws OVException "OVList index out of range".
class OVList {
public:
    OVList() { init(10); }
    explicit OVList(int initialCapacity) { init(initialCapacity); }
    ~OVList();
    OVList(const OVList &) = delete;
    OVList &operator=(const OVList &) = delete;

    // Initial capacity and capacity n (negative counts as 0), count 0, all slots
    // zero. Used by the constructors only.
    void init(int n);

    // Appends; returns the new count.
    int add(void *item);
    // Inserts before index (index == count appends); returns the new count.
    int insert(int index, void *item);
    void *get(int index) const;
    // Returns the item that was there.
    void *set(int index, void *item);
    // Removes and returns the item; the rest move down.
    void *remove(int index);
    // First index of the item, -1 when absent.
    int indexOf(const void *item) const;
    bool contains(const void *item) const { return indexOf(item) >= 0; }
    // A new enumeration over the items in order (delete it when done).
    OVEnumeration *elements() const;
    // Grows (capacity x 3 / 2 + 1, or n when that is more) when below n.
    void ensureCapacity(int n);
    // Drops every item and starts again with the initial capacity.
    void clear();

    int size() const { return count; }
    bool isEmpty() const { return count == 0; }
    int getCapacity() const { return capacity; }

private:
    void checkIndex(int index) const;

    void **items;
    int initialCapacity;
    int capacity;
    int count;
};

#endif
