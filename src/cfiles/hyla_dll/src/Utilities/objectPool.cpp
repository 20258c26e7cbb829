// Pools of recycled objects.

#include "objectPool.h"

#include "errorMsg.h"
#include "recovery.h"

using hyla::guarded;

ObjectPool::ObjectPool(AllocFunc alloc, DeallocFunc dealloc, bool init, bool fin)
    : alloc_func(alloc), dealloc_func(dealloc), initializeOnGet(init), finalizeOnRelease(fin)
{}

ObjectPool::~ObjectPool()
{
    guarded([&] {
        for (;;) {
            if (movedObjects.isEmpty())
                break;
            HY_CHECK_INTERNAL(dealloc_func != nullptr, "dealloc_func != NULL",
                              HY_OBJECTPOOL_HEADER);
            dealloc_func(movedObjects.removeHead());
        }
        for (;;) {
            if (freeObjects.isEmpty())
                break;
            HY_CHECK_INTERNAL(dealloc_func != nullptr, "dealloc_func != NULL",
                              HY_OBJECTPOOL_HEADER);
            dealloc_func(freeObjects.removeHead());
        }
    });
}

Finalizable *ObjectPool::getObject()
{
    return guarded([&]() -> Finalizable * {
        HY_CHECK_INTERNAL(alloc_func != nullptr, "alloc_func != NULL", HY_OBJECTPOOL_HEADER);
        Finalizable *obj = static_cast<Finalizable *>(
            movedObjects.isEmpty() ? freeObjects.removeHead() : movedObjects.removeHead());
        if (obj == nullptr)
            return alloc_func();
        if (initializeOnGet)
            obj->initialize();
        return obj;
    });
}

void ObjectPool::putObject(Finalizable *obj)
{
    guarded([&] {
        if (obj == nullptr)
            return;
        if (finalizeOnRelease)
            obj->finalize();
        freeObjects.prepend(obj);
    });
}

void ObjectPool::putObjects(HY_List &objects)
{
    guarded([&] {
        if (finalizeOnRelease) {
            HY_List::Enumeration *e = objects.getEnumeration();
            while (e->hasMoreElements())
                static_cast<Finalizable *>(e->nextElement())->finalize();
        }
        freeObjects.movePrepend(objects);
    });
}

void ObjectPool::putObjects(HY_LinkList &objects)
{
    guarded([&] {
        if (finalizeOnRelease) {
            HY_LinkList::Enumeration *e = objects.getEnumeration();
            while (e->hasMoreElements())
                static_cast<Finalizable *>(e->nextElement())->finalize();
        }
        movedObjects.movePrepend(objects);
    });
}

void ObjectPool::clear()
{
    freeObjects.initialize();
    movedObjects.initialize();
}
