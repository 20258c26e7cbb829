#ifndef OV_HASH_H
#define OV_HASH_H

// Hashed records and the fixed-size chained hash table that holds them. The
// analysis client creates class and method records itself and hands them to
// the agent, so these classes are part of the agent's exported interface.

#include <stddef.h>

#include "ov_api.h"

class AG_CLASS_API content_t {
public:
    content_t() : key(0) {}
    content_t(const content_t &other) : key(other.key) {}
    content_t &operator=(const content_t &other)
    {
        key = other.key;
        return *this;
    }

    // 0 when the key equals other, 1 when it is below, -1 when above (unsigned).
    virtual int compare(vmid_ other);
    // The key as an integer.
    virtual uintptr_t Hash();
    virtual void set_vmid(vmid_ id);
    virtual ~content_t();

    vmid_ get_vmid() const { return key; }
    static uintptr_t hashid(vmid_ id) { return (uintptr_t)id; }

protected:
    vmid_ key;
};

class AG_CLASS_API AG_HashedMethod : public content_t {
public:
    AG_HashedMethod();
    AG_HashedMethod(const AG_HashedMethod &other);
    AG_HashedMethod &operator=(const AG_HashedMethod &other);
    ~AG_HashedMethod() override;

    OVAPI_Method data;
};

class AG_CLASS_API AG_HashedClass : public content_t {
public:
    AG_HashedClass();
    AG_HashedClass(const AG_HashedClass &other);
    AG_HashedClass &operator=(const AG_HashedClass &other);
    ~AG_HashedClass() override;

    OVAPI_Class data;
};

struct AG_CLASS_API AG_HashedThread : public content_t {
public:
    AG_HashedThread();
    AG_HashedThread(const AG_HashedThread &other);
    AG_HashedThread &operator=(const AG_HashedThread &other);
    ~AG_HashedThread() override;

    OVAPI_Thread data;
    int64_t cpuTime; // ns, kept by the service table's CPU-time slots
};

struct AG_Iterator {
    size_t bucket;
    struct hash_node *node;
};

struct hash_node {
    hash_node *next;
    content_t *content;
};

class AG_CLASS_API hash_t {
public:
    hash_t(size_t buckets, size_t recordSize);
    hash_t(const hash_t &other);
    hash_t &operator=(const hash_t &other);

    virtual content_t *lookup(vmid_ key);
    virtual bool move(vmid_ oldKey, vmid_ newKey);
    virtual AG_Iterator *first();
    virtual AG_Iterator *next(AG_Iterator *iterator);
    virtual content_t *remove(vmid_ key);
    virtual void add(content_t *record);
    virtual ~hash_t();

    size_t bucketCount() const { return buckets; }
    size_t size() const { return records; }

private:
    hash_node **bucketFor(vmid_ key) { return &table[(uintptr_t)key % buckets]; }
    AG_Iterator *seek(AG_Iterator *iterator, size_t from);

    size_t buckets;
    size_t records;
    [[maybe_unused]] size_t recordSize; // kept for the layout that clients compile against
    hash_node **table;
};

#endif
