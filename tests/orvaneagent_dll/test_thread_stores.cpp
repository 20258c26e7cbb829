// The JVMTI thread store: the current thread's record lives in the JVM's
// thread-local storage, backed by the thread-pointer table, so a record made by
// key before the thread could reach the JVM's storage is still found, and put
// there on first use. The JVMTI environment is a stand-in with per-thread
// storage.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "agent_test_support.h"

namespace {

thread_local void *jvmStorage = nullptr;
thread_local bool storageRefused = false;

jvmtiError JNICALL getStorage(jvmtiEnv *, jthread, void **data)
{
    if (storageRefused)
        return JVMTI_ERROR_WRONG_PHASE;
    *data = jvmStorage;
    return JVMTI_ERROR_NONE;
}

jvmtiError JNICALL setStorage(jvmtiEnv *, jthread, const void *data)
{
    if (storageRefused)
        return JVMTI_ERROR_WRONG_PHASE;
    jvmStorage = const_cast<void *>(data);
    return JVMTI_ERROR_NONE;
}

struct FakeJvmti {
    jvmtiInterface_1_ table;
    _jvmtiEnv env;
    FakeJvmti()
    {
        memset(&table, 0, sizeof table);
        table.GetThreadLocalStorage = getStorage;
        table.SetThreadLocalStorage = setStorage;
        env.functions = &table;
    }
};

// The JVMPI interface's storage, kept per environment.
std::mutex jvmpiStorageLock;
std::map<JNIEnv *, void *> jvmpiStorage;

void *jvmpiGet(JNIEnv *env)
{
    std::lock_guard<std::mutex> guard(jvmpiStorageLock);
    auto it = jvmpiStorage.find(env);
    return it != jvmpiStorage.end() ? it->second : nullptr;
}

void jvmpiSet(JNIEnv *env, void *ptr)
{
    std::lock_guard<std::mutex> guard(jvmpiStorageLock);
    jvmpiStorage[env] = ptr;
}

} // namespace

TEST(AgentThreadStores, JvmtiStoreFindsRecordsByKeyAndByCurrentThread)
{
    agentTestSetUp();
    static FakeJvmti fake;
    agent.jvmti = &fake.env;
    agentSelectThreadStore(AG_STORE_JVMTI);

    const vmid_ early = 0x9100;
    const vmid_ other = 0x9200;
    std::thread([&] {
        // Before the JVM's storage can be used (start-up), the record goes to the
        // table only.
        storageRefused = true;
        AG_TLS *made = AG_GetCurrentTLS(early);
        EXPECT_EQ(jvmStorage, nullptr);
        storageRefused = false;
        // The next look-up takes it from the table and stores it in the JVM.
        EXPECT_EQ(AG_GetCurrentTLS(early), made);
        EXPECT_EQ(jvmStorage, made);
        EXPECT_EQ(AG_GetTLS(early), made);

        // Another thread's record made by key stays out of this thread's storage.
        AG_TLS *theirs = AG_GetTLS(other);
        EXPECT_NE(theirs, made);
        EXPECT_EQ(jvmStorage, made);
        EXPECT_EQ(AG_GetTLS(other), theirs);
        EXPECT_EQ(theirs->thread->data.env, (JNIEnv *)other);
    }).join();

    std::thread([&] {
        // A fresh thread asking for the other key's record by key gets that one.
        EXPECT_EQ(AG_GetTLS(other)->thread->get_vmid(), other);
        EXPECT_EQ(jvmStorage, nullptr);
    }).join();

    agent.jvmti = nullptr;
    agentSelectThreadStore(AG_STORE_NATIVE);
}

// A thread that ended is forgotten in both stores: a later thread handed the same
// key (the JVM reuses JNIEnv addresses) gets a record of its own, while a thread
// that forgets another key keeps its own record.
TEST(AgentThreadStores, EndedThreadIsForgottenSoItsKeyGetsAFreshRecord)
{
    agentTestSetUp();
    static FakeJvmti fake;
    for (AgentThreadStore store : {AG_STORE_JVMTI, AG_STORE_NATIVE, AG_STORE_JVMPI}) {
        SCOPED_TRACE(store == AG_STORE_JVMTI    ? "JVMTI store"
                     : store == AG_STORE_NATIVE ? "native store"
                                                : "JVMPI store");
        agent.jvmti = store == AG_STORE_JVMTI ? &fake.env : nullptr;
        if (store == AG_STORE_JVMPI)
            agentUseJvmpiThreadStore(jvmpiGet, jvmpiSet);
        else
            agentSelectThreadStore(store);
        const vmid_ reused = store == AG_STORE_JVMTI    ? 0x9300
                             : store == AG_STORE_NATIVE ? 0x9400
                                                        : 0x9500;
        const vmid_ bystander = reused + 0x10;
        AG_TLS *ended = nullptr;
        std::thread([&] {
            ended = AG_GetCurrentTLS(reused);
            // Its record by key, as another thread's request would make it.
            EXPECT_EQ(AG_GetTLS(reused), ended);
            AG_RemoveHashedThread(reused);
            agentForgetThread(reused);
            EXPECT_EQ(agentPointerTableGet(reused), nullptr);
            if (store == AG_STORE_JVMPI) {
                EXPECT_EQ(jvmpiGet((JNIEnv *)reused), nullptr)
                    << "the environment's storage is emptied";
            }
        }).join();
        std::thread([&] {
            AG_TLS *mine = AG_GetCurrentTLS(bystander);
            agentForgetThread(reused);
            EXPECT_EQ(AG_GetCurrentTLS(bystander), mine)
                << "forgetting another key empties no store";
        }).join();
        std::thread([&] {
            AG_TLS *fresh = AG_GetCurrentTLS(reused);
            EXPECT_NE(fresh, ended);
            EXPECT_EQ(AG_GetHashedThread(reused), fresh->thread);
            EXPECT_EQ(AG_GetTLS(reused), fresh);
        }).join();
    }
    agent.jvmti = nullptr;
    agentSelectThreadStore(AG_STORE_NATIVE);
}

// The hot paths take the calling thread's kept answer without asking the store;
// once the thread's key is forgotten (the JVM may hand its JNIEnv address to the
// next thread it attaches, on this same native thread), the kept answer must not
// be taken again.
TEST(AgentThreadStores, AKeptAnswerGoesStaleWhenItsKeyIsForgotten)
{
    agentTestSetUp();
    static FakeJvmti fake;
    for (AgentThreadStore store : {AG_STORE_JVMTI, AG_STORE_JVMPI}) {
        SCOPED_TRACE(store == AG_STORE_JVMTI ? "JVMTI store" : "JVMPI store");
        agent.jvmti = store == AG_STORE_JVMTI ? &fake.env : nullptr;
        if (store == AG_STORE_JVMPI)
            agentUseJvmpiThreadStore(jvmpiGet, jvmpiSet);
        else
            agentSelectThreadStore(store);
        const vmid_ key = store == AG_STORE_JVMTI ? 0x9600 : 0x9700;
        std::thread([&] {
            // Made, then found in the store and kept, then taken as kept.
            AgentOwnRecord first = agentCurrentRecord(key);
            EXPECT_EQ(agentCurrentRecord(key).tls, first.tls);
            AgentOwnRecord kept = agentCurrentRecord(key);
            EXPECT_EQ(kept.tls, first.tls);
            EXPECT_TRUE(kept.owned) << "the thread made its own record";

            AG_RemoveHashedThread(key);
            agentForgetThread(key);
            AgentOwnRecord fresh = agentCurrentRecord(key);
            EXPECT_NE(fresh.tls, first.tls);
            EXPECT_EQ(AG_GetHashedThread(key), fresh.tls->thread);
            EXPECT_EQ(agentCurrentRecord(key).tls, fresh.tls);
        }).join();
    }
    agent.jvmti = nullptr;
    agentSelectThreadStore(AG_STORE_NATIVE);
}
