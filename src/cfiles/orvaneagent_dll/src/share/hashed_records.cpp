// Hashed records, the chained hash table, the agent's class, method and thread
// tables, the class-name map and the resolution of placeholder classes.

#include <string.h>

#include <new>
#include <vector>

#include "agent.h"
#include "hashmap.h"
#include "ut_memory.h"

// ---- content_t -------------------------------------------------------------------

int content_t::compare(vmid_ other)
{
    if (key == other)
        return 0;
    // The sign runs opposite to the usual convention: key 5 against other 9 gives 1, and key 9
    // against 5 gives -1. The chain searches in hash_t test just for 0.
    return key < other ? 1 : -1;
}

uintptr_t content_t::Hash()
{
    return hashid(key);
}

// Changes the key without relinking anything. A record that is already in a table must be rekeyed
// through hash_t::move, or it stays in the chain of its old key and lookups by the new key can
// miss it.
void content_t::set_vmid(vmid_ id)
{
    key = id;
}

content_t::~content_t() {}

// data() value-initialises the struct instead of leaving its fields indeterminate. Constructing or
// copying a record does not enter it in a table; that takes a separate add.
AG_HashedMethod::AG_HashedMethod() : data() {}
AG_HashedMethod::AG_HashedMethod(const AG_HashedMethod &other) : content_t(other), data(other.data)
{}
AG_HashedMethod &AG_HashedMethod::operator=(const AG_HashedMethod &other)
{
    content_t::operator=(other);
    data = other.data;
    return *this;
}
AG_HashedMethod::~AG_HashedMethod() {}

AG_HashedClass::AG_HashedClass() : data() {}
AG_HashedClass::AG_HashedClass(const AG_HashedClass &other) : content_t(other), data(other.data) {}
AG_HashedClass &AG_HashedClass::operator=(const AG_HashedClass &other)
{
    content_t::operator=(other);
    data = other.data;
    return *this;
}
AG_HashedClass::~AG_HashedClass() {}

AG_HashedThread::AG_HashedThread() : data(), cpuTime(0) {}
AG_HashedThread::AG_HashedThread(const AG_HashedThread &other)
    : content_t(other), data(other.data), cpuTime(other.cpuTime)
{}
AG_HashedThread &AG_HashedThread::operator=(const AG_HashedThread &other)
{
    content_t::operator=(other);
    data = other.data;
    cpuTime = other.cpuTime;
    return *this;
}
AG_HashedThread::~AG_HashedThread() {}

// ---- hash_t ------------------------------------------------------------------------

hash_t::hash_t(size_t buckets, size_t recordSize)
    : buckets(buckets == 0 ? 1 : buckets), records(0), recordSize(recordSize)
{
    // NOLINTNEXTLINE(bugprone-sizeof-expression): an array of bucket pointers
    table = (hash_node **)UT_MALLOC(this->buckets * sizeof *table);
}

// A copy shares the buckets of the table it was made from.
hash_t::hash_t(const hash_t &other) = default;

hash_t &hash_t::operator=(const hash_t &other) = default;

// Frees nothing, because copies share one bucket array: releasing it here would leave the other
// copies with a dangling table. The records are not deleted either.
hash_t::~hash_t() {}

// Searches from the head of the chain, where add and move insert, so of two records with the same
// key the one linked last is found.
content_t *hash_t::lookup(vmid_ key)
{
    for (hash_node *node = *bucketFor(key); node != nullptr; node = node->next)
        if (node->content->compare(key) == 0)
            return node->content;
    return nullptr;
}

// Rekeys a record in place: the same node and the same content object are relinked, so pointers to
// the record stay valid and the record count does not change. It returns false when the old key is
// absent, and does not look for a record already using the new key.
bool hash_t::move(vmid_ oldKey, vmid_ newKey)
{
    for (hash_node **link = bucketFor(oldKey); *link != nullptr; link = &(*link)->next) {
        hash_node *node = *link;
        if (node->content->compare(oldKey) == 0) {
            *link = node->next;
            node->content->set_vmid(newKey);
            // The node was unlinked above before this insertion, so the move also works when both
            // keys fall into the same bucket. The walk must end here, since node->next now belongs
            // to the new chain.
            hash_node **head = bucketFor(newKey);
            node->next = *head;
            *head = node;
            return true;
        }
    }
    return false;
}

// Finds the first non-empty bucket at or after from. The iterator is allocated when a walk meets
// its first node and is reused afterwards; when no bucket is left it is freed here, so a walk that
// runs to its end has nothing to release.
AG_Iterator *hash_t::seek(AG_Iterator *iterator, size_t from)
{
    for (size_t b = from; b < buckets; b++) {
        if (table[b] != nullptr) {
            if (iterator == nullptr)
                iterator = (AG_Iterator *)UT_MALLOC(sizeof(AG_Iterator));
            iterator->bucket = b;
            iterator->node = table[b];
            return iterator;
        }
    }
    UT_FREE(iterator);
    return nullptr;
}

AG_Iterator *hash_t::first()
{
    return seek(nullptr, 0);
}

// The current node must still be linked when this is called: its next pointer is read here, and
// hash_t::remove frees the node. After a NULL result the old iterator pointer is dead.
AG_Iterator *hash_t::next(AG_Iterator *iterator)
{
    if (iterator == nullptr)
        return nullptr;
    if (iterator->node != nullptr && iterator->node->next != nullptr) {
        iterator->node = iterator->node->next;
        return iterator;
    }
    // The chain is used up, so the search resumes one bucket further on; after bucket 7 it starts
    // at 8.
    return seek(iterator, iterator->bucket + 1);
}

// Frees the chain node but hands the record back, so the caller takes over its ownership. NULL
// means that the key was not found, and the count is then unchanged.
content_t *hash_t::remove(vmid_ key)
{
    for (hash_node **link = bucketFor(key); *link != nullptr; link = &(*link)->next) {
        hash_node *node = *link;
        if (node->content->compare(key) == 0) {
            *link = node->next;
            content_t *content = node->content;
            UT_FREE(node);
            records--;
            return content;
        }
    }
    return nullptr;
}

void hash_t::add(content_t *record)
{
    // This index must agree with the one bucketFor gives for the same key, or lookup, move and
    // remove would search another chain. The constructor turns a bucket count of 0 into 1, so the
    // remainder is always defined.
    hash_node **head = &table[record->Hash() % buckets];
    hash_node *node = (hash_node *)UT_MALLOC(sizeof(hash_node));
    node->content = record;
    // Duplicates are not checked: a second record with the same key goes in front and hides the
    // older one until it is removed.
    node->next = *head;
    *head = node;
    records++;
}

// ---- The agent's tables -------------------------------------------------------------

namespace {

// A function-local static is built on first use, so a call from another file's static initialiser
// finds a finished table. Since the static is just a pointer, no table destructor runs at exit.
hash_t *methodTable()
{
    static hash_t *table = new hash_t(40009, sizeof(OVAPI_Method));
    return table;
}

hash_t *classTable()
{
    static hash_t *table = new hash_t(5003, sizeof(OVAPI_Class));
    return table;
}

hash_t *threadTable()
{
    static hash_t *table = new hash_t(103, sizeof(OVAPI_Thread));
    return table;
}

HashMap *classNames()
{
    static HashMap *map = new HashMap(5003, 0.75f);
    return map;
}

// Made at library load, before any thread can race to make them.
struct TablesAtLoad {
    TablesAtLoad()
    {
        methodTable();
        classTable();
        threadTable();
        classNames();
    }
} tablesAtLoad;

// Shared step of the three public walks. A NULL cursor starts a walk, and passing the returned
// cursor back advances it. At the end both iterator and cursor are freed and NULL is returned; a
// caller that stops early still holds both.
AG_Cursor *walk(hash_t *table, AG_Cursor *cursor, void *(*dataOf)(content_t *))
{
    AG_Iterator *iterator;
    if (cursor == nullptr) {
        iterator = table->first();
        if (iterator == nullptr)
            return nullptr;
        cursor = (AG_Cursor *)UT_MALLOC(sizeof(AG_Cursor));
    } else {
        iterator = table->next(cursor->iterator);
        if (iterator == nullptr) {
            UT_FREE(cursor);
            return nullptr;
        }
    }
    cursor->iterator = iterator;
    cursor->data = dataOf(iterator->node->content);
    return cursor;
}

// The cast to the record type comes first because data does not lie at the start of the object.
// Each of these three helpers must be paired with the table holding its record type.
void *methodData(content_t *c)
{
    return &static_cast<AG_HashedMethod *>(c)->data;
}
void *classData(content_t *c)
{
    return &static_cast<AG_HashedClass *>(c)->data;
}
void *threadData(content_t *c)
{
    return &static_cast<AG_HashedThread *>(c)->data;
}

bool textEqual(const char *a, const char *b)
{
    // Two null strings count as equal, one null and one text do not, and strcmp is never reached
    // with a null.
    return a == b || (a != nullptr && b != nullptr && strcmp(a, b) == 0);
}

} // namespace

hash_t &agentMethods()
{
    return *methodTable();
}
// A class removed through this reference is still on its name list, because hash_t::remove knows
// nothing of classNames(). Its list node must go before the record is freed.
hash_t &agentClasses()
{
    return *classTable();
}
hash_t &agentThreads()
{
    return *threadTable();
}

AG_API void AG_AddHashedMethod(AG_HashedMethod *record)
{
    methodTable()->add(record);
}

AG_API void AG_AddHashedThread(AG_HashedThread *record)
{
    threadTable()->add(record);
}

// Enters the class in two structures: the table by key, and the list of classes sharing its name.
// The list node points into the record, so the record must outlive the node.
AG_API OVAPI_ClassListNode *AG_AddHashedClass(AG_HashedClass *record)
{
    classTable()->add(record);
    const char *name = record->data.name;
    OVAPI_ClassList *list = (OVAPI_ClassList *)classNames()->get(name);
    if (list == nullptr) {
        list = (OVAPI_ClassList *)UT_MALLOC(sizeof(OVAPI_ClassList));
        list->name = AG_HashString(name);
        list->list = nullptr;
        list->count = 0;
        classNames()->put(name, list);
    }
    list->count++;
    // Numbers the classes of one name in order of arrival: the third class added under a name gets
    // sequence 3.
    record->data.sequence = list->count;
    OVAPI_ClassListNode *node = (OVAPI_ClassListNode *)UT_MALLOC(sizeof(OVAPI_ClassListNode));
    node->cls = &record->data;
    node->next = list->list;
    // Inserting at the head keeps the list newest first, an order that AG_GetHashedClassByName and
    // AG_ResolveFakeClass depend on.
    list->list = node;
    return node;
}

AG_API AG_HashedMethod *AG_RemoveHashedMethod(vmid_ key)
{
    return static_cast<AG_HashedMethod *>(methodTable()->remove(key));
}

AG_API AG_HashedThread *AG_RemoveHashedThread(vmid_ key)
{
    return static_cast<AG_HashedThread *>(threadTable()->remove(key));
}

AG_API AG_HashedMethod *AG_GetHashedMethod(vmid_ key)
{
    return static_cast<AG_HashedMethod *>(methodTable()->lookup(key));
}

AG_API AG_HashedClass *AG_GetHashedClass(vmid_ key)
{
    return static_cast<AG_HashedClass *>(classTable()->lookup(key));
}

AG_API AG_HashedThread *AG_GetHashedThread(vmid_ key)
{
    return static_cast<AG_HashedThread *>(threadTable()->lookup(key));
}

// The ID here is the table key, so this is a direct lookup, unlike the method and class variants,
// which scan for a numeric id stored in the data.
AG_API AG_HashedThread *AG_GetHashedThreadByID(vmid_ key)
{
    return AG_GetHashedThread(key);
}

AG_API int AG_MoveObject(vmid_ oldKey, vmid_, vmid_ newKey)
{
    // The record keeps its address, so the name-list nodes pointing at its data need no update.
    return classTable()->move(oldKey, newKey) ? 1 : 0;
}

AG_API AG_Cursor *AG_GetMethods(AG_Cursor *cursor)
{
    return walk(methodTable(), cursor, methodData);
}

AG_API AG_Cursor *AG_GetClasses(AG_Cursor *cursor)
{
    return walk(classTable(), cursor, classData);
}

AG_API AG_Cursor *AG_GetThreads(AG_Cursor *cursor)
{
    // An open cursor keeps the records of ended threads from being freed.
    AG_Cursor *result = walk(threadTable(), cursor, threadData);
    // Opened is reported just for a new walk that found a thread, and closed when a continued walk
    // runs out. An empty table therefore reports neither, and the two calls stay paired for a
    // completed walk.
    if (cursor == nullptr && result != nullptr)
        agentThreadCursorOpened();
    else if (cursor != nullptr && result == nullptr)
        agentThreadCursorClosed();
    return result;
}

AG_API AG_HashedMethod *AG_GetHashedMethodByID(int id)
{
    hash_t *table = methodTable();
    for (AG_Iterator *it = table->first(); it != nullptr; it = table->next(it)) {
        AG_HashedMethod *m = static_cast<AG_HashedMethod *>(it->node->content);
        if (m->data.methodId == id) {
            // Leaving the loop early means the iterator has to be freed here; when the loop runs
            // out, hash_t::next has already done it.
            UT_FREE(it);
            return m;
        }
    }
    return nullptr;
}

AG_API AG_HashedClass *AG_GetHashedClassByID(int id)
{
    // Keeps the low 16 bits as a signed value before comparing: 65537 searches for 1, and 40000
    // searches for -25536.
    int32_t wanted = (int16_t)id;
    hash_t *table = classTable();
    for (AG_Iterator *it = table->first(); it != nullptr; it = table->next(it)) {
        AG_HashedClass *c = static_cast<AG_HashedClass *>(it->node->content);
        if (c->data.classId == wanted) {
            UT_FREE(it);
            return c;
        }
    }
    return nullptr;
}

// Returns the live list kept in the map, not a copy, so later additions show up in it and the
// caller must not free it.
AG_API OVAPI_ClassList *AG_GetClassesByName(const char *name)
{
    return (OVAPI_ClassList *)classNames()->get(name);
}

// The data part sits at a fixed offset inside its record (the records have a
// virtual table, so the offset is measured on a probe object).
template <class Record, class Data>
static Record *recordOf(Data *data)
{
    static const Record probe;
    static const ptrdiff_t offset = (const char *)&probe.data - (const char *)&probe;
    // Steps back from the data to its enclosing record: with an offset of 16, data at 0x1010 gives
    // a record at 0x1000. The pointer must refer to the data member of a real record of this type;
    // a standalone struct would give a bogus address.
    return (Record *)((char *)data - offset);
}

static AG_HashedClass *recordOfClass(OVAPI_Class *cls)
{
    return recordOf<AG_HashedClass>(cls);
}

static AG_HashedMethod *recordOfMethod(OVAPI_Method *method)
{
    return recordOf<AG_HashedMethod>(method);
}

AG_API AG_HashedClass *AG_GetHashedClassByName(const char *name)
{
    OVAPI_ClassList *list = AG_GetClassesByName(name);
    if (list == nullptr || list->list == nullptr)
        return nullptr;
    // The head of the list is the class added last under this name.
    return recordOfClass(list->list->cls);
}

AG_API AG_HashedMethod *AG_GetHashedMethodByName(const char *className, const char *methodName,
                                                 const char *signature)
{
    if (methodName == nullptr || signature == nullptr)
        return nullptr;
    OVAPI_ClassList *list = AG_GetClassesByName(className);
    if (list == nullptr)
        return nullptr;
    // Searches the classes of this name from newest to oldest, so the newest class declaring the
    // method wins. Empty method slots are skipped.
    for (OVAPI_ClassListNode *node = list->list; node != nullptr; node = node->next) {
        OVAPI_Class *cls = node->cls;
        for (int i = 0; i < cls->methodCount; i++) {
            OVAPI_Method *m = cls->methods[i];
            if (m != nullptr && textEqual(m->name, methodName) &&
                textEqual(m->signature, signature))
                return recordOfMethod(m);
        }
    }
    return nullptr;
}

static bool matchesPlaceholder(OVAPI_Class *placeholder, OVAPI_Class *candidate)
{
    // The candidate may have more methods than the placeholder but not fewer. Other placeholders
    // are refused, which also stops a placeholder from matching itself when the whole name list is
    // tried.
    if ((candidate->flags & OVAPI_FLAG_PLACEHOLDER) != 0 ||
        candidate->methodCount < placeholder->methodCount ||
        !textEqual(candidate->name, placeholder->name))
        return false;
    for (int i = 0; i < placeholder->methodCount; i++) {
        OVAPI_Method *wanted = placeholder->methods[i];
        OVAPI_Method *match = nullptr;
        for (int j = 0; j < candidate->methodCount && match == nullptr; j++) {
            OVAPI_Method *m = candidate->methods[j];
            if (m != nullptr && textEqual(m->name, wanted->name) &&
                textEqual(m->signature, wanted->signature))
                match = m;
        }
        if (match == nullptr) {
            // Undoes the links made so far, so a rejected candidate leaves no trace. If the third
            // method (i = 2) has no match, methods 0 and 1 are reset; method 2 was not yet linked.
            for (int k = 0; k < i; k++)
                placeholder->methods[k]->resolved = nullptr;
            return false;
        }
        wanted->resolved = match;
    }
    return true;
}

AG_API OVAPI_Class *AG_ResolveFakeClass(OVAPI_Class *cls)
{
    if (cls == nullptr || (cls->flags & OVAPI_FLAG_PLACEHOLDER) == 0)
        return cls;
    // An earlier success is reused, so the placeholder keeps its class even if better matches are
    // added later.
    if (cls->resolved != nullptr)
        return cls->resolved;

    // The name's list runs newest first; the candidates are the classes added
    // after the placeholder, tried from the oldest of them to the newest.
    std::vector<OVAPI_Class *> candidates;
    OVAPI_ClassList *list = AG_GetClassesByName(cls->name);
    bool found = false;
    if (list != nullptr) {
        for (OVAPI_ClassListNode *node = list->list; node != nullptr; node = node->next) {
            if (node->cls == cls) {
                found = true;
                break;
            }
            candidates.push_back(node->cls);
        }
    }
    // If the placeholder is not on the list, its age relative to the others is unknown, so the
    // full list is tried. If it is on the list, classes older than it are not considered.
    if (!found) {
        candidates.clear();
        if (list != nullptr)
            for (OVAPI_ClassListNode *node = list->list; node != nullptr; node = node->next)
                candidates.push_back(node->cls);
    }
    // Reversing turns newest first into oldest first: for a list C, B, placeholder, A, the
    // candidates are C and B, and B is tried before C.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        if (matchesPlaceholder(cls, *it)) {
            cls->resolved = *it;
            return *it;
        }
    }
    // cls->resolved stays null, so a later call searches again and can find a class added in the
    // meantime.
    cls->flags |= OVAPI_FLAG_UNRESOLVED;
    for (int i = 0; i < cls->methodCount; i++)
        if (cls->methods[i] != nullptr)
            cls->methods[i]->flags |= OVAPI_FLAG_UNRESOLVED;
    return nullptr;
}
