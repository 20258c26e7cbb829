#ifndef OVENUMERATION_H
#define OVENUMERATION_H

// A walk over a snapshot of a container's items, made by the containers'
// elements members. The enumeration owns its copy of the items: deleting it
// frees everything.
class OVEnumeration {
public:
    // Copies count items (count <= 0 gives an empty enumeration).
    OVEnumeration(void *const *items, int count);
    ~OVEnumeration();
    OVEnumeration(const OVEnumeration &) = delete;
    OVEnumeration &operator=(const OVEnumeration &) = delete;

    bool hasMoreElements() const { return index < count; }
    // The next item; throws OVException "no more elements" after the last.
    void *nextElement();

private:
    void **items;
    int index;
    int count;
};

#endif
