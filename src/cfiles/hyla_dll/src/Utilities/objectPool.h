#ifndef HY_OBJECTPOOL_H
#define HY_OBJECTPOOL_H

#include <vector>

#include "errorMsg.h"
#include "finalizable.h"
#include "linkList.h"
#include "list.h"

#define HY_OBJECTPOOL_HEADER "utilities\\include\\objectPool"

/* Already constructed objects of one recycled class, handed out again before new
 * ones are made. The pool holds only free objects; objects in use are not
 * tracked.
 *
 * Free objects are kept in two stacks, the ones put back one at a time and the
 * ones moved in with a whole list; the object put back last is handed out
 * first, so a class reads into the objects the class before it left warm, and
 * taking one is a pop, with no list node to give back. */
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
    Finalizable *getObject() { return getObject(initializeOnGet); }
    /* getObject for a caller that sets every member the object's initialize()
   * would reset (a constant-pool entry about to read itself): initialize only
   * when initialize is set. */
    Finalizable *getObject(bool initialize)
    {
        HY_CHECK_INTERNAL(alloc_func != nullptr, "alloc_func != NULL", HY_OBJECTPOOL_HEADER);
        std::vector<Finalizable *> &from = movedObjects.empty() ? freeObjects : movedObjects;
        if (from.empty())
            return alloc_func();
        Finalizable *obj = from.back();
        from.pop_back();
        // The next one asked for is most likely the one below: a constant pool
        // takes its entries one after the other.
        if (!from.empty())
            __builtin_prefetch(from.back());
        if (initialize)
            obj->initialize();
        return obj;
    }
    void putObject(Finalizable *obj);
    /* putObject for a caller inside a library call already (a failure to grow
   * the stack then ends that call); obj is not null. */
    void putObject0(Finalizable *obj)
    {
        if (finalizeOnRelease)
            obj->finalize();
        freeObjects.push_back(obj);
    }
    /* Takes every element of the list, leaving it empty (its nodes go back in
   * one piece). */
    void putObjects(HY_List &objects);
    void putObjects(HY_LinkList &objects);
    /* Forgets every free object without destroying it. */
    void clear();

private:
    AllocFunc alloc_func;
    DeallocFunc dealloc_func;
    bool initializeOnGet;
    bool finalizeOnRelease;
    std::vector<Finalizable *> freeObjects;
    std::vector<Finalizable *> movedObjects;
};

#endif
