#ifndef HY_COLLECTION_H
#define HY_COLLECTION_H

#include <stdint.h>

#include "finalizable.h"

/* A container of untyped pointers; containers never own their elements. */
class HY_CLASS HY_Collection : public Finalizable {
public:
    HY_Collection() : count(0) {}
    virtual void initialize();
    virtual void finalize() = 0;
    virtual ~HY_Collection();
    virtual void removeAll();

    bool isEmpty() const { return count == 0; }
    uint32_t getSize() const { return count; }
    void initialize0() { count = 0; }

protected:
    uint32_t count;
};

#endif
