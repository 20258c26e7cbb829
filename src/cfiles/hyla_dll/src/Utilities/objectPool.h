#ifndef HY_OBJECTPOOL_H
#define HY_OBJECTPOOL_H

#include "finalizable.h"
#include "linkList.h"
#include "list.h"

#define HY_OBJECTPOOL_HEADER "utilities\\include\\objectPool"

/* Already constructed objects of one recycled class, handed out again before new
 * ones are made. The pool holds only free objects; objects in use are not
 * tracked. */
class ObjectPool {
public:
    typedef Finalizable *(*AllocFunc)();
    typedef void (*DeallocFunc)(void *);

    ObjectPool(AllocFunc alloc, DeallocFunc dealloc, bool initializeOnGet, bool finalizeOnRelease);
    /* Every object still held goes to dealloc_func: the moved ones first. */
    ~ObjectPool();
    ObjectPool(const ObjectPool &) = delete;
    ObjectPool &operator=(const ObjectPool &) = delete;

    bool isValid() const { return alloc_func != nullptr && dealloc_func != nullptr; }
    /* An object from the moved objects, else from the free objects (initialized
   * when initialize-on-get is set), else a new one from alloc_func. */
    Finalizable *getObject();
    void putObject(Finalizable *obj);
    /* Takes every element of the list, leaving it empty. */
    void putObjects(HY_List &objects);
    void putObjects(HY_LinkList &objects);
    /* Forgets every free object without destroying it. */
    void clear();

private:
    AllocFunc alloc_func;
    DeallocFunc dealloc_func;
    bool initializeOnGet;
    bool finalizeOnRelease;
    HY_List freeObjects;
    HY_LinkList movedObjects;
};

#endif
