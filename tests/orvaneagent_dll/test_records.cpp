// Hashed records and tables, the class-name map, placeholder resolution, the
// per-thread records and their stores, the thread-pointer table and the string
// cache.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "agent_test_support.h"
#include "ut_memory.h"

// Drives the record tables, the class-name lists, the per-thread stores and the string cache
// through their public calls and compares the pointers they hand back, so most checks are about
// identity rather than equal content. The hash_t cases build their own small tables, while the
// cases on this fixture run its setup first and then work on the agent's shared tables. Records
// added there can outlast a case, so cases use keys and names of their own, or measure the
// starting state before adding to it.
class AgentRecords : public ::testing::Test {
protected:
    void SetUp() override { agentTestSetUp(); }
};

// The key is set before the record is returned, because table.add takes no key and has to read it
// from the record.
static content_t *record(vmid_ key)
{
    content_t *c = new AG_HashedMethod();
    c->set_vmid(key);
    return c;
}

TEST(HashTable, WalkVisitsEveryRecordOnceAndEndsWithNull)
{
    hash_t table(7, 60);
    EXPECT_EQ(table.first(), nullptr);
    std::set<vmid_> added;
    // The keys are 3, 6, ... 60. Twenty records in 7 buckets put at least three in one bucket, so
    // the walk has to follow chains as well as step between buckets.
    for (vmid_ key = 1; key <= 20; key++) {
        table.add(record(key * 3));
        added.insert(key * 3);
    }
    // A multiset keeps repeats, so a record visited twice makes the comparison fail; a plain set
    // would hide it.
    std::multiset<vmid_> seen;
    for (AG_Iterator *it = table.first(); it != nullptr; it = table.next(it))
        seen.insert(it->node->content->get_vmid());
    EXPECT_EQ(seen, std::multiset<vmid_>(added.begin(), added.end()));
    EXPECT_EQ(table.size(), 20u);
}

TEST(HashTable, SameKeyTwiceKeepsBothAndFindsTheNewer)
{
    hash_t table(5, 60);
    content_t *older = record(9);
    content_t *newer = record(9);
    table.add(older);
    table.add(newer);
    EXPECT_EQ(table.lookup(9), newer);
    // Removal takes the same record that lookup finds, which uncovers the older one for the next
    // lookup.
    EXPECT_EQ(table.remove(9), newer);
    EXPECT_EQ(table.lookup(9), older);
    EXPECT_EQ(table.remove(9), older);
    EXPECT_EQ(table.remove(9), nullptr);
    EXPECT_EQ(table.size(), 0u);
}

TEST(HashTable, MoveRekeysARecord)
{
    hash_t table(5, 60);
    content_t *c = record(2);
    table.add(c);
    EXPECT_TRUE(table.move(2, 8)); // another bucket
    EXPECT_EQ(table.lookup(2), nullptr);
    EXPECT_EQ(table.lookup(8), c);
    EXPECT_EQ(c->get_vmid(), 8u);
    // Key 2 was given up by the first move, so there is nothing left to rekey and the call reports
    // false.
    EXPECT_FALSE(table.move(2, 3));
}

TEST(HashTable, KeysThatDifferAboveBit32StayApart)
{
    // Pointer-wide keys: the same low 32 bits, different high bits, and bucket
    // counts that put them in the same bucket.
    const vmid_ low = 0x7f001234u;
    // The cast comes before the shift so that bit 32 is computed in the wide type. The result is
    // 0x17f001234 against 0x7f001234.
    const vmid_ high = ((vmid_)1 << 32) | low;
    hash_t table(1, 60);
    content_t *a = record(low);
    content_t *b = record(high);
    table.add(a);
    table.add(b);
    EXPECT_EQ(table.lookup(low), a);
    EXPECT_EQ(table.lookup(high), b);
    // The sign tells where the argument lies relative to the record's own key: 1 for a larger
    // argument, -1 for a smaller one. A comparison cut to 32 bits would see two equal keys.
    EXPECT_EQ(a->compare(high), 1);
    EXPECT_EQ(b->compare(low), -1);
    EXPECT_EQ(a->Hash(), low);
    EXPECT_EQ(b->Hash(), high);
}

TEST_F(AgentRecords, AgentTablesKeepPointerWideKeysApart)
{
    const vmid_ base = 0x5a5a0000u;
    AG_HashedClass *c1 = new AG_HashedClass();
    AG_HashedClass *c2 = new AG_HashedClass();
    c1->set_vmid(base);
    // Adding a multiple of 5003 leaves the remainder by 5003 unchanged, and the shift leaves the
    // low 32 bits unchanged, so only a full-width comparison tells the two keys apart.
    c2->set_vmid(base + ((vmid_)5003 << 32)); // same bucket of the 5003-bucket table
    c1->data.name = (char *)"wide/A";
    c2->data.name = (char *)"wide/B";
    AG_AddHashedClass(c1);
    AG_AddHashedClass(c2);
    EXPECT_EQ(AG_GetHashedClass(c1->get_vmid()), c1);
    EXPECT_EQ(AG_GetHashedClass(c2->get_vmid()), c2);

    AG_HashedMethod *m1 = new AG_HashedMethod();
    AG_HashedMethod *m2 = new AG_HashedMethod();
    m1->set_vmid(base);
    m2->set_vmid(base + ((vmid_)40009 << 32));
    AG_AddHashedMethod(m1);
    AG_AddHashedMethod(m2);
    EXPECT_EQ(AG_GetHashedMethod(m1->get_vmid()), m1);
    EXPECT_EQ(AG_GetHashedMethod(m2->get_vmid()), m2);
    // Removing one of two colliding keys must unlink exactly that record; the next check finds the
    // other still in place.
    EXPECT_EQ(AG_RemoveHashedMethod(m2->get_vmid()), m2);
    EXPECT_EQ(AG_GetHashedMethod(m1->get_vmid()), m1);

    AG_TLS *t1 = AG_GetTLS(base + 1);
    AG_TLS *t2 = AG_GetTLS(base + 1 + ((vmid_)103 << 32));
    EXPECT_NE(t1, t2);
    EXPECT_EQ(AG_GetHashedThread(base + 1)->data.tls, t1);
    EXPECT_EQ(AG_GetHashedThread(base + 1 + ((vmid_)103 << 32))->data.tls, t2);
}

TEST_F(AgentRecords, ClassesOfOneNameAreNumberedNewestFirst)
{
    AG_HashedClass *first = new AG_HashedClass();
    AG_HashedClass *second = new AG_HashedClass();
    first->set_vmid(0x1000);
    second->set_vmid(0x1001);
    // Names are set before the add, since adding is what files a class in the list for its name
    // and numbers it there.
    first->data.name = (char *)"seq/Named";
    second->data.name = (char *)"seq/Named";
    AG_AddHashedClass(first);
    OVAPI_ClassListNode *node = AG_AddHashedClass(second);
    EXPECT_EQ(first->data.sequence, 1);
    EXPECT_EQ(second->data.sequence, 2);
    OVAPI_ClassList *list = AG_GetClassesByName("seq/Named");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->list, node);
    EXPECT_EQ(list->list->cls, &second->data);
    EXPECT_EQ(list->count, 2);
    // This compares pointers: the list carries the interned text, not the literal passed in.
    EXPECT_EQ(list->name, AG_HashString("seq/Named"));
    EXPECT_EQ(AG_GetHashedClassByName("seq/Named"), second);
    EXPECT_EQ(AG_GetHashedClassByName("seq/Other"), nullptr);
}

TEST_F(AgentRecords, ClassByIdComparesTheLow16BitsSigned)
{
    AG_HashedClass *c = new AG_HashedClass();
    c->set_vmid(0x2000);
    c->data.name = (char *)"id/Sixteen";
    c->data.classId = 1;
    AG_AddHashedClass(c);
    // 65537 is 0x10001, whose low 16 bits are 1, so it finds the class stored with id 1.
    EXPECT_EQ(AG_GetHashedClassByID(65537), c);
    EXPECT_EQ(AG_GetHashedClassByID(1), c);
    EXPECT_EQ(AG_MoveObject(0x2000, 0, 0x2001), 1);
    EXPECT_EQ(AG_GetHashedClass(0x2001), c);
    // The first move already took the record away from 0x2000, so a second move from that key
    // finds nothing and returns 0.
    EXPECT_EQ(AG_MoveObject(0x2000, 0, 0x2002), 0);
}

namespace {

// Owns the storage that a class record points into. The class table keeps a pointer to the
// embedded record, and data.methods points into array, so a fixture must stay alive and its array
// unchanged while the record is in use.
struct ClassFixture {
    AG_HashedClass record;
    std::vector<AG_HashedMethod *> methods;
    std::vector<OVAPI_Method *> array;
};

ClassFixture *makeClass(vmid_ key, const char *name,
                        std::vector<std::pair<const char *, const char *>> ms, bool placeholder)
{
    ClassFixture *f = new ClassFixture();
    f->record.set_vmid(key);
    f->record.data.name = (char *)name;
    for (auto &m : ms) {
        AG_HashedMethod *hm = new AG_HashedMethod();
        hm->data.name = (char *)m.first;
        hm->data.signature = (char *)m.second;
        hm->data.declaringClass = &f->record.data;
        f->methods.push_back(hm);
        f->array.push_back(&hm->data);
    }
    // Taken only after the loop, because push_back may reallocate the array and leave an earlier
    // pointer dangling.
    f->record.data.methods = f->array.data();
    f->record.data.methodCount = (int32_t)f->array.size();
    if (placeholder)
        f->record.data.flags |= OVAPI_FLAG_PLACEHOLDER;
    AG_AddHashedClass(&f->record);
    return f;
}

} // namespace

TEST_F(AgentRecords, PlaceholderResolvesToALaterClassWithItsMethods)
{
    ClassFixture *fake = makeClass(0x3000, "fake/Late", {{"run", "()V"}, {"get", "(I)J"}}, true);
    // Has "run" but no "get", so it cannot stand in for the placeholder, which needs a counterpart
    // for both of its methods.
    ClassFixture *partial =
        makeClass(0x3001, "fake/Late", {{"run", "()V"}, {"other", "()V"}}, false);
    ClassFixture *real =
        makeClass(0x3002, "fake/Late", {{"x", "()V"}, {"get", "(I)J"}, {"run", "()V"}}, false);

    EXPECT_EQ(AG_ResolveFakeClass(&fake->record.data), &real->record.data);
    EXPECT_EQ(fake->record.data.resolved, &real->record.data);
    // Methods are paired by name and signature, not by position: "run" is at index 0 in the
    // placeholder and index 2 in the real class.
    EXPECT_EQ(fake->methods[0]->data.resolved, &real->methods[2]->data);
    EXPECT_EQ(fake->methods[1]->data.resolved, &real->methods[1]->data);
    // A second call answers from the stored resolution.
    EXPECT_EQ(AG_ResolveFakeClass(&fake->record.data), &real->record.data);
    // Real classes and NULL come back unchanged.
    EXPECT_EQ(AG_ResolveFakeClass(&partial->record.data), &partial->record.data);
    EXPECT_EQ(AG_ResolveFakeClass(nullptr), nullptr);
    // The name list keeps its order.
    EXPECT_EQ(AG_GetClassesByName("fake/Late")->list->cls, &real->record.data);

    EXPECT_EQ(AG_GetHashedMethodByName("fake/Late", "get", "(I)J"), real->methods[1]);
    // The newest class of that name has no "other", so the search goes on to an older one. "get"
    // above is found in the newest class first.
    EXPECT_EQ(AG_GetHashedMethodByName("fake/Late", "other", "()V"), partial->methods[1]);
    // A null signature is no wildcard: nothing is returned although methods named "get" exist.
    EXPECT_EQ(AG_GetHashedMethodByName("fake/Late", "get", nullptr), nullptr);
}

TEST_F(AgentRecords, PlaceholderWithoutAMatchIsMarkedUnresolved)
{
    // "run" has a counterpart in the other class, but "get" differs in its parameter, (I)J against
    // (J)J, so the class as a whole does not match.
    ClassFixture *fake = makeClass(0x3100, "fake/None", {{"run", "()V"}, {"get", "(I)J"}}, true);
    makeClass(0x3101, "fake/None", {{"run", "()V"}, {"get", "(J)J"}}, false);

    EXPECT_EQ(AG_ResolveFakeClass(&fake->record.data), nullptr);
    EXPECT_NE(fake->record.data.flags & OVAPI_FLAG_UNRESOLVED, 0);
    for (AG_HashedMethod *m : fake->methods) {
        EXPECT_NE(m->data.flags & OVAPI_FLAG_UNRESOLVED, 0);
        EXPECT_EQ(m->data.resolved, nullptr); // the partial match was undone
    }
}

TEST_F(AgentRecords, CursorWalksEveryThreadRecord)
{
    // Threads recorded by earlier cases may still be in the table, so the expected set starts from
    // what is there now. Passing null starts a walk, and passing the cursor back advances it until
    // null ends it.
    std::set<void *> expected;
    for (AG_Cursor *c = AG_GetThreads(nullptr); c != nullptr; c = AG_GetThreads(c))
        expected.insert(c->data);
    AG_TLS *tls = AG_GetTLS(0x4242);
    std::set<void *> seen;
    for (AG_Cursor *c = AG_GetThreads(nullptr); c != nullptr; c = AG_GetThreads(c))
        seen.insert(c->data);
    expected.insert(&tls->thread->data);
    EXPECT_EQ(seen, expected);
    // A caller that stops early frees the cursor itself.
    AG_Cursor *early = AG_GetThreads(nullptr);
    ASSERT_NE(early, nullptr);
    // The iterator goes first because it is reached through the cursor.
    UT_FREE(early->iterator);
    UT_FREE(early);
}

TEST_F(AgentRecords, PerThreadRecordByKeyAndByCurrentThread)
{
    agentSelectThreadStore(AG_STORE_NATIVE);
    const vmid_ mine = 0x7000;
    const vmid_ other = 0x7008;
    // A new thread begins with no record of its own in the native store, so the by-key lookup
    // really does come before the first current-thread lookup.
    std::thread([&] {
        // A by-key record of another thread must not land in this thread's slot.
        AG_TLS *theirs = AG_GetTLS(other);
        AG_TLS *own = AG_GetCurrentTLS(mine);
        EXPECT_NE(theirs, own);
        EXPECT_EQ(AG_GetTLS(other), theirs);
        EXPECT_EQ(AG_GetCurrentTLS(mine), own);
        EXPECT_EQ(theirs->thread->get_vmid(), other);
        EXPECT_EQ(theirs->thread->data.env, (JNIEnv *)other);
        EXPECT_EQ(own->thread->data.tls, own);

        AG_SetClientTLS(other, nullptr, 77);
        EXPECT_EQ(AG_GetClientTLS(other), 77);
        // The value 77 was stored under the other key, so this thread's own client value is still
        // 0.
        EXPECT_EQ(AG_GetCurrentClientTLS(mine), 0);
    }).join();
    // The other thread's record is found by key from here too.
    EXPECT_EQ(AG_GetClientTLS(other), 77);
}

TEST_F(AgentRecords, ThreadPointerTableGrowsPastTwiceItsBuckets)
{
    ASSERT_EQ(agentPointerTableBuckets(), 89u) << "another test grew the table";
    vmid_ key = 0x10000;
    // Entries left by earlier cases count too, so the loop fills up to 178, twice the 89 buckets,
    // instead of adding a fixed number. Afterwards key is the next unused key and key - 1 the last
    // one added.
    while (agentPointerTableEntries() < 178)
        agentPointerTableSet(key++, (void *)1);
    EXPECT_EQ(agentPointerTableBuckets(), 89u);
    agentPointerTableSet(key - 1, (void *)2); // replacing a key adds no entry
    EXPECT_EQ(agentPointerTableGet(key - 1), (void *)2);
    // Puts the first value back so that the final loop can expect the same value for each key.
    agentPointerTableSet(key - 1, (void *)1);
    EXPECT_EQ(agentPointerTableBuckets(), 89u);
    agentPointerTableSet(key, (void *)1); // the 179th entry
    EXPECT_EQ(agentPointerTableEntries(), 179u);
    EXPECT_EQ(agentPointerTableBuckets(), 181u);
    // Includes the key that triggered the growth: entries from before it and the new one must all
    // be found in the 181 buckets.
    for (vmid_ k = 0x10000; k <= key; k++)
        EXPECT_EQ(agentPointerTableGet(k), (void *)1);
}

TEST_F(AgentRecords, StringCacheInternsAndDoubles)
{
    const char *a = AG_HashString("java/lang/Object");
    std::string copy = "java/lang/Object";
    EXPECT_EQ(AG_HashString(copy.c_str()), a);
    // The cache answers with its own pointer, so the result does not depend on the caller's
    // buffer.
    EXPECT_NE(a, copy.c_str());
    EXPECT_EQ(AG_HashString(nullptr), nullptr);
    EXPECT_EQ(AG_GetStringCacheData()[AG_GetStringCacheIndex(a)], a);
    // For a text that is not cached the index is that of an empty slot, not a negative number, so
    // callers must check the slot for null.
    int missing = AG_GetStringCacheIndex("never/Interned");
    EXPECT_EQ(AG_GetStringCacheData()[missing], nullptr);

    // 8192 slots hold 5460 texts; the 5461st doubles them.
    int present = 0;
    // Texts interned by earlier cases occupy slots already, so they are counted before filling up
    // to the limit.
    for (int i = 0; i < AG_GetStringCacheSize(); i++)
        if (AG_GetStringCacheData()[i] != nullptr)
            present++;
    ASSERT_EQ(AG_GetStringCacheSize(), 8192);
    int i = 0;
    while (present < 5460) {
        AG_HashString(("fill/" + std::to_string(i++)).c_str());
        present++;
    }
    EXPECT_EQ(AG_GetStringCacheSize(), 8192);
    AG_HashString("fill/last");
    EXPECT_EQ(AG_GetStringCacheSize(), 16384);
    // Doubling changes the slots but not the texts, so pointers handed out earlier remain the
    // interned ones.
    EXPECT_EQ(AG_HashString("java/lang/Object"), a);
    EXPECT_EQ(AG_HashString("fill/0"), AG_HashString(std::string("fill/0").c_str()));
}
