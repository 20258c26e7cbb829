#ifndef HY_ENUMERATION_H
#define HY_ENUMERATION_H

#include <stdint.h>

#include "hyExport.h"

class HY_Collection;

/* A Java-style walk over a collection. The collection that handed an enumeration
 * out owns it and deletes it when it is finalized or destroyed. Enumerations can
 * be neither copied nor compared. */
class HY_CLASS HY_Enumeration {
public:
    explicit HY_Enumeration(HY_Collection *collection);
    HY_Enumeration(const HY_Enumeration &other);
    HY_Enumeration &operator=(const HY_Enumeration &other);
    bool operator==(const HY_Enumeration &other) const;

    virtual ~HY_Enumeration();
    virtual bool hasMoreElements() = 0;
    virtual void *peekNextElement() = 0;
    virtual void *nextElement() = 0;
    virtual void setToStart() = 0;

    uint32_t getSize() const;
    HY_Collection *getCollection() const { return collection; }

protected:
    HY_Collection *collection;
};

/* An enumeration that also walks backwards. */
class HY_CLASS HY_BiDirEnumeration : public HY_Enumeration {
public:
    explicit HY_BiDirEnumeration(HY_Collection *collection) : HY_Enumeration(collection) {}
    virtual bool hasPreviousElements() = 0;
    virtual void *peekPreviousElement() = 0;
    virtual void *previousElement() = 0;
    virtual void setToEnd() = 0;
};

#endif
