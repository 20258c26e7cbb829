#ifndef HASHMAP_H
#define HASHMAP_H

#include "ovenumeration.h"

// A chained hash map from text keys (copied) to pointer values (not owned),
// grown the way Java's Hashtable grows: when a new key arrives and the count has
// reached the threshold, the bucket array becomes capacity x 2 + 1.
class HashMap {
public:
    // A load factor not above 0 throws OVException "Initial HashMap load factor
    // must be > 0"; a capacity of 0 (or below) counts as 1.
    explicit HashMap(int initialCapacity = 11, float loadFactor = 0.75f);
    ~HashMap();
    HashMap(const HashMap &) = delete;
    HashMap &operator=(const HashMap &) = delete;

    // Stores value under a copy of key; returns the value it replaced, NULL for a
    // new key. A NULL key stores nothing.
    void *put(const char *key, void *value);
    // The value, NULL when absent or for a NULL key.
    void *get(const char *key) const;
    bool containsKey(const char *key) const;
    // Removes the entry and returns its value (NULL when absent).
    void *remove(const char *key);
    // Drops every entry (not the values) and starts again with the initial
    // capacity; the threshold keeps its last value.
    void clear();
    // A new enumeration over the values in bucket order (delete it when done).
    OVEnumeration *elements() const;
    // The key or value of the n-th entry in bucket order (bucket 0 first, each
    // chain from its head); NULL when n is not below the count.
    const char *keyAt(int n) const;
    void *valueAt(int n) const;

    int size() const { return count; }
    bool isEmpty() const { return count == 0; }
    int getCapacity() const { return capacity; }
    int getThreshold() const { return threshold; }

    // 31 x h + c over the key's bytes taken as signed characters, from 0.
    static int hash(const char *key);

private:
    struct Entry {
        char *key;
        void *value;
        int hash;
        Entry *next;
    };

    Entry *find(const char *key) const;
    const Entry *entryAt(int n) const;
    void grow();
    void freeEntries();

    Entry **buckets;
    float loadFactor;
    int initialCapacity;
    int capacity;
    int threshold;
    int count;
};

#endif
