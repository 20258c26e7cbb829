// Per-thread records of the dispatcher, the thread stores that find them, and
// the thread-pointer table behind the by-key operations.

#include <atomic>
#include <new>

#include "agent.h"
#include "ov_locking.h"
#include "ut_memory.h"
#include "ut_tls.h"

// The kept answer is the thread store's: it is kept only once the store gave
// it, and only while the generation is unchanged; a look-up of the calling
// thread's own record takes only an answer that its own slot gave (one from the
// thread-pointer table is put in the slot first).
AgentThreadStore agentThreadStore = AG_STORE_NATIVE;
AG_THREAD_STATE AgentKeptRecord agentKeptRecord = {0, 0, nullptr, false, false};
AgentRecordGeneration agentRecordGeneration;

namespace {

// Growth primes of the thread-pointer table.
const uint64_t growthPrimes[] = {181,       367,       727,       1451,       2897,
                                 5801,      11587,     23173,     46337,      92681,
                                 185359,    370693,    741401,    1482763,    2965519,
                                 5931043,   11862029,  23724047,  47448077,   94896133,
                                 189792283, 379584523, 759169063, 1518338099, 3036676127ULL};

struct PointerNode {
    vmid_ key;
    void *value;
    PointerNode *next;
};

struct PointerTable {
    uint64_t buckets;
    uint64_t entries;
    PointerNode **table;
};

PointerTable *pointerTable()
{
    static PointerTable *t = [] {
        PointerTable *p = (PointerTable *)UT_MALLOC(sizeof(PointerTable));
        p->buckets = 89;
        p->entries = 0;
        // NOLINTNEXTLINE(bugprone-sizeof-expression): an array of bucket pointers
        p->table = (PointerNode **)UT_MALLOC(p->buckets * sizeof *p->table);
        return p;
    }();
    return t;
}

struct PointerTableAtLoad {
    PointerTableAtLoad() { pointerTable(); }
} pointerTableAtLoad;

void *(*jvmpiGetStorage)(JNIEnv *) = nullptr;
void (*jvmpiSetStorage)(JNIEnv *, void *) = nullptr;

uint64_t currentGeneration()
{
    return agentRecordGeneration.value.load(std::memory_order_relaxed);
}

// The generation is the one read before the store was asked, so an answer
// that a thread's end overtook is not kept as a fresh one.
void remember(uint64_t generation, vmid_ key, AG_TLS *tls, bool inSlot)
{
    if (tls->thread != nullptr && tls->thread->get_vmid() == key)
        agentKeptRecord = {generation, key, tls, inSlot,
                           agentRecordOf(tls)->owner == agentThreadToken()};
}

AG_TLS *cachedFor(uint64_t generation, vmid_ key, bool inSlot)
{
    const AgentKeptRecord &cached = agentKeptRecord;
    return cached.key == key && cached.generation == generation && (cached.inSlot || !inSlot)
               ? cached.tls
               : nullptr;
}

void *pointerGet(vmid_ key)
{
    AgentLockHold hold(AG_LOCK_AGENT);
    PointerTable *t = pointerTable();
    void *value = nullptr;
    for (PointerNode *n = t->table[key % t->buckets]; n != nullptr; n = n->next) {
        if (n->key == key) {
            value = n->value;
            break;
        }
    }
    return value;
}

void pointerSet(vmid_ key, void *value)
{
    AgentLockHold hold(AG_LOCK_AGENT);
    PointerTable *t = pointerTable();
    for (PointerNode **link = &t->table[key % t->buckets]; *link != nullptr;
         link = &(*link)->next) {
        if ((*link)->key == key) {
            PointerNode *old = *link;
            *link = old->next;
            UT_FREE(old);
            t->entries--;
            break;
        }
    }
    PointerNode *node = (PointerNode *)UT_MALLOC(sizeof(PointerNode));
    node->key = key;
    node->value = value;
    node->next = t->table[key % t->buckets];
    t->table[key % t->buckets] = node;
    t->entries++;
    if (t->entries > 2 * t->buckets && t->buckets < 3036676127ULL) {
        uint64_t grown = t->buckets;
        for (uint64_t prime : growthPrimes) {
            if (prime > t->buckets) {
                grown = prime;
                break;
            }
        }
        // NOLINTNEXTLINE(bugprone-sizeof-expression): an array of bucket pointers
        PointerNode **table = (PointerNode **)UT_MALLOC(grown * sizeof *table);
        for (uint64_t b = 0; b < t->buckets; b++) {
            PointerNode *n = t->table[b];
            while (n != nullptr) {
                PointerNode *next = n->next;
                n->next = table[n->key % grown];
                table[n->key % grown] = n;
                n = next;
            }
        }
        UT_FREE(t->table);
        t->table = table;
        t->buckets = grown;
    }
}

void pointerRemove(vmid_ key)
{
    AgentLockHold hold(AG_LOCK_AGENT);
    PointerTable *t = pointerTable();
    for (PointerNode **link = &t->table[key % t->buckets]; *link != nullptr;
         link = &(*link)->next) {
        if ((*link)->key == key) {
            PointerNode *old = *link;
            *link = old->next;
            UT_FREE(old);
            t->entries--;
            break;
        }
    }
}

// *inSlot tells whether the thread's own slot of the store held the record
// (rather than the thread-pointer table).
AG_TLS *storeGetCurrent(vmid_ key, bool *inSlot)
{
    *inSlot = true;
    if (agentThreadStore == AG_STORE_NATIVE)
        return (AG_TLS *)UT_GetThreadLocalStorage();
    if (agentThreadStore == AG_STORE_JVMPI) {
        void *value = jvmpiGetStorage((JNIEnv *)key);
        if (value == nullptr) {
            *inSlot = false;
            value = pointerGet(key);
            if (value != nullptr)
                jvmpiSetStorage((JNIEnv *)key, value);
        }
        return (AG_TLS *)value;
    }
    void *value = nullptr;
    if (agent.jvmti != nullptr &&
        agent.jvmti->GetThreadLocalStorage(nullptr, &value) == JVMTI_ERROR_NONE && value != nullptr)
        return (AG_TLS *)value;
    *inSlot = false;
    value = pointerGet(key);
    if (value != nullptr && agent.jvmti != nullptr)
        agent.jvmti->SetThreadLocalStorage(nullptr, value);
    return (AG_TLS *)value;
}

void storeSetCurrent(vmid_ key, AG_TLS *tls)
{
    if (agentThreadStore == AG_STORE_NATIVE) {
        UT_SetThreadLocalStorage(tls);
        return;
    }
    if (agentThreadStore == AG_STORE_JVMPI)
        jvmpiSetStorage((JNIEnv *)key, tls);
    else if (agent.jvmti != nullptr)
        agent.jvmti->SetThreadLocalStorage(nullptr, tls);
    pointerSet(key, tls);
}

// By key: the thread-pointer table in both stores. The native slot can only
// ever hold the calling thread's record, so a record of another thread must
// not go there.
AG_TLS *storeGetByKey(vmid_ key)
{
    return (AG_TLS *)pointerGet(key);
}

void storeSetByKey(vmid_ key, AG_TLS *tls)
{
    pointerSet(key, tls);
}

// The calling thread's record from its own store only (no table look-up).
AG_TLS *storeCurrentOnly()
{
    if (agentThreadStore == AG_STORE_NATIVE)
        return (AG_TLS *)UT_GetThreadLocalStorage();
    if (agentThreadStore == AG_STORE_JVMPI) {
        JNIEnv *env = agentCurrentEnv();
        return env != nullptr ? (AG_TLS *)jvmpiGetStorage(env) : nullptr;
    }
    void *value = nullptr;
    if (agent.jvmti == nullptr ||
        agent.jvmti->GetThreadLocalStorage(nullptr, &value) != JVMTI_ERROR_NONE)
        return nullptr;
    return (AG_TLS *)value;
}

bool isCallersKey(vmid_ key)
{
    JNIEnv *env = agentCurrentEnv();
    return env != nullptr && (vmid_)env == key;
}

// A zero-filled record of its own cache lines with its client word (0), owned
// by the calling thread when it is that thread's own, in the list of records
// before anyone can dispatch with it.
AgentThreadRecord *newRecord(AG_HashedThread *thread, bool own)
{
    AgentThreadRecord *record = new (std::nothrow) AgentThreadRecord();
    if (record == nullptr)
        UT_ALLOC_FAILED(sizeof(AgentThreadRecord));
    record->tls.clientValue = &record->clientWord;
    record->tls.thread = thread;
    record->owner = own ? agentThreadToken() : nullptr;
    agentRegisterThreadRecord(record);
    return record;
}

AG_TLS *createRecord(vmid_ key, bool current)
{
    bool own = current || isCallersKey(key);
    AG_TLS *tls = nullptr;
    {
        AgentLockHold hold(AG_LOCK_AGENT);
        AG_HashedThread *thread = AG_GetHashedThread(key);
        if (thread != nullptr && thread->data.tls != nullptr) {
            tls = thread->data.tls;
        } else {
            if (thread == nullptr) {
                thread = new AG_HashedThread();
                thread->set_vmid(key);
                thread->data.env = (JNIEnv *)key;
                AG_AddHashedThread(thread);
            }
            tls = &newRecord(thread, own)->tls;
            thread->data.tls = tls;
        }
    }
    if (own)
        storeSetCurrent(key, tls);
    else
        storeSetByKey(key, tls);
    return tls;
}

// ---- Ended threads' records ------------------------------------------------------

// The records of ended threads, in two generations, guarded by agent lock 0. A
// record retired since the last quiet point (a thread's end while no thread is
// inside a dispatch and no suspension is held) waits for the next one before it
// is freed: code that still used it across the first has left the agent by
// then. While a client holds a cursor over the thread table, nothing is freed.
struct RetiredThread {
    AG_HashedThread *record;
    bool ownsName;
    RetiredThread *next;
};
RetiredThread *retiredRecently = nullptr;
RetiredThread *retiredBefore = nullptr;
// Cursors over the thread table handed out and not yet walked to their end
// (one freed early is never seen, and keeps the records from being freed).
std::atomic<int> openThreadCursors{0};
// Records retired and not yet freed (for the tests); guarded by agent lock 0.
size_t retiredCount = 0;

// Frees the list; returns how many records it held.
size_t freeRetired(RetiredThread *list)
{
    size_t freed = 0;
    while (list != nullptr) {
        ++freed;
        RetiredThread *next = list->next;
        AG_HashedThread *record = list->record;
        if (record->data.tls != nullptr)
            agentDeleteThreadRecord(record->data.tls);
        if (list->ownsName)
            UT_FREE(const_cast<char *>(record->data.name));
        delete record;
        UT_FREE(list);
        list = next;
    }
    return freed;
}

} // namespace

void agentDeleteThreadRecord(AG_TLS *tls)
{
    AgentThreadRecord *record = agentRecordOf(tls);
    agentUnregisterThreadRecord(record);
    delete record;
}

void agentThreadEnded(AG_HashedThread *record, bool ownsName)
{
    RetiredThread *retired = (RetiredThread *)UT_MALLOC(sizeof(RetiredThread));
    retired->record = record;
    retired->ownsName = ownsName;
    {
        AgentLockHold hold(AG_LOCK_AGENT);
        retired->next = retiredRecently;
        retiredRecently = retired;
        ++retiredCount;
    }
    if (agentNobodyDispatching())
        agentReclaimEndedThreads();
}

void agentReclaimEndedThreads()
{
    RetiredThread *freed = nullptr;
    {
        AgentLockHold hold(AG_LOCK_AGENT);
        if (openThreadCursors.load() > 0)
            return;
        freed = retiredBefore;
        retiredBefore = retiredRecently;
        retiredRecently = nullptr;
    }
    // Out of every list: nobody can reach them.
    size_t count = freeRetired(freed);
    AgentLockHold hold(AG_LOCK_AGENT);
    retiredCount -= count;
}

size_t agentRetiredThreadCount()
{
    AgentLockHold hold(AG_LOCK_AGENT);
    return retiredCount;
}

void agentThreadCursorOpened()
{
    openThreadCursors.fetch_add(1);
}

void agentThreadCursorClosed()
{
    openThreadCursors.fetch_sub(1);
}

void agentForgetThread(vmid_ key)
{
    agentRecordGeneration.value.fetch_add(1);
    pointerRemove(key);
    // The JVMPI storage is the environment's own, whichever thread sends the end.
    if (agentThreadStore == AG_STORE_JVMPI) {
        jvmpiSetStorage((JNIEnv *)key, nullptr);
        return;
    }
    AG_TLS *own = storeCurrentOnly();
    if (own == nullptr || own->thread == nullptr || own->thread->get_vmid() != key)
        return;
    if (agentThreadStore == AG_STORE_NATIVE)
        UT_SetThreadLocalStorage(nullptr);
    else if (agent.jvmti != nullptr)
        agent.jvmti->SetThreadLocalStorage(nullptr, nullptr);
}

void agentSelectThreadStore(AgentThreadStore store)
{
    agentThreadStore = store;
    agentRecordGeneration.value.fetch_add(1);
}

void agentUseJvmpiThreadStore(void *(*get)(JNIEnv *), void (*set)(JNIEnv *, void *))
{
    jvmpiGetStorage = get;
    jvmpiSetStorage = set;
    agentSelectThreadStore(AG_STORE_JVMPI);
}

AG_TLS *agentLookUpCurrentRecord(vmid_ thread)
{
    uint64_t generation = currentGeneration();
    bool inSlot = false;
    AG_TLS *tls = storeGetCurrent(thread, &inSlot);
    if (tls == nullptr)
        return createRecord(thread, true);
    if (inSlot)
        remember(generation, thread, tls, true);
    return tls;
}

AG_API AG_TLS *AG_GetCurrentTLS(vmid_ thread)
{
    return agentCurrentRecord(thread).tls;
}

AG_API AG_TLS *AG_GetTLS(vmid_ thread)
{
    uint64_t generation = currentGeneration();
    AG_TLS *tls = cachedFor(generation, thread, false);
    if (tls != nullptr)
        return tls;
    // Most callers name their own thread: its store answers without a lock.
    AG_TLS *own = storeCurrentOnly();
    bool inSlot = own != nullptr && own->thread != nullptr && own->thread->get_vmid() == thread;
    tls = inSlot ? own : storeGetByKey(thread);
    if (tls == nullptr)
        tls = createRecord(thread, false);
    remember(generation, thread, tls, inSlot);
    return tls;
}

AG_API intptr_t AG_GetCurrentClientTLS(vmid_ thread)
{
    return *AG_GetCurrentTLS(thread)->clientValue;
}

AG_API intptr_t AG_GetClientTLS(vmid_ thread)
{
    return *AG_GetTLS(thread)->clientValue;
}

AG_API void AG_SetClientTLS(vmid_ thread, void *, intptr_t value)
{
    *AG_GetTLS(thread)->clientValue = value;
}

// For the tests of the table's growth.
uint64_t agentPointerTableBuckets()
{
    return pointerTable()->buckets;
}

void agentPointerTableSet(vmid_ key, void *value)
{
    pointerSet(key, value);
}

void *agentPointerTableGet(vmid_ key)
{
    return pointerGet(key);
}

uint64_t agentPointerTableEntries()
{
    return pointerTable()->entries;
}
