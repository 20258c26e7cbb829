// Pools of recycled objects.

#include "objectPool.h"

#include "errorMsg.h"
#include "recovery.h"

using hyla::guarded;

// Takes objects back into two stacks and destroys what is left when the pool goes. Objects put
// back singly or from a HY_List land in freeObjects, those from a HY_LinkList in movedObjects,
// which getObject() empties first. An object must not be used by its giver afterwards, since the
// next getObject() may hand it out.
ObjectPool::ObjectPool(AllocFunc alloc, DeallocFunc dealloc, bool init, bool fin)
    : alloc_func(alloc), dealloc_func(dealloc), initializeOnGet(init), finalizeOnRelease(fin)
{}

ObjectPool::~ObjectPool()
{
    guarded([&] {
        for (std::vector<Finalizable *> *objects : {&movedObjects, &freeObjects}) {
            while (!objects->empty()) {
                // Checked per object, so an empty pool may have no dealloc_func.
                HY_CHECK_INTERNAL(dealloc_func != nullptr, "dealloc_func != NULL",
                                  HY_OBJECTPOOL_HEADER);
                Finalizable *obj = objects->back();
                objects->pop_back();
                dealloc_func(obj);
            }
        }
    });
}

void ObjectPool::putObject(Finalizable *obj)
{
    guarded([&] {
        if (obj == nullptr)
            return;
        if (finalizeOnRelease)
            obj->finalize();
        freeObjects.push_back(obj);
    });
}

void ObjectPool::putObjects(HY_List &objects)
{
    guarded([&] {
        // Room for the whole list is made before the walk, so no push_back has to grow the stack
        // halfway and fail with the list partly taken.
        freeObjects.reserve(freeObjects.size() + objects.getSize());
        HY_List::Enumeration e(&objects);
        while (e.hasMoreElements()) {
            Finalizable *obj = static_cast<Finalizable *>(e.nextElement());
            if (finalizeOnRelease)
                obj->finalize();
            freeObjects.push_back(obj);
        }
        objects.removeAll();
    });
}

void ObjectPool::putObjects(HY_LinkList &objects)
{
    guarded([&] {
        if (objects.isEmpty())
            return;
        movedObjects.reserve(movedObjects.size() + objects.getSize());
        // The tail is compared by address, so the walk ends there whatever the tail's own link
        // holds.
        for (HY_LinkList::Node *n = objects.getHeadLinkNode(); n != nullptr;
             n = n == objects.getTailNode() ? nullptr : n->getNextNode()) {
            Finalizable *obj = static_cast<Finalizable *>(n->getContent());
            if (finalizeOnRelease)
                obj->finalize();
            movedObjects.push_back(obj);
        }
        objects.removeAll();
    });
}

void ObjectPool::clear()
{
    // The destructor then finds nothing to free; the objects' memory must be released by other
    // means.
    freeObjects.clear();
    movedObjects.clear();
}
