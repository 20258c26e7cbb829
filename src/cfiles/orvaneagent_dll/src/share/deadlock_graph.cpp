// The wait-for graph of the JVM's monitors, answered under JVMTI in place of a
// monitor dump. The graph is a snapshot taken without suspending any thread, so
// owners and waiters may change while it is built; the client looks for cycles
// in it itself.

#include <string.h>

#include "agent.h"
#include "deadlock_graph.h"
#include "ut_memory.h"

namespace {

struct ThreadNode {
    jthread thread;
    int32_t tag;
    jint *owned;
    jint ownedCount;
    jint contended;
};

// The hash code of a monitor object, 0 when there is none or it cannot be read.
jint hashOf(jobject object)
{
    jint hash = 0;
    if (object != nullptr && agent.jvmti->GetObjectHashCode(object, &hash) != JVMTI_ERROR_NONE)
        hash = 0;
    return hash;
}

void fillNode(JNIEnv *env, jthread thread, ThreadNode *node)
{
    jint count = 0;
    jobject *monitors = nullptr;
    jvmtiError error = agent.jvmti->GetOwnedMonitorInfo(thread, &count, &monitors);
    if (error != JVMTI_ERROR_NONE) {
        agentLog("error", 2, "error: GetOwnedMonitorInfo(): %ld\n", (long)error);
        count = 0;
        monitors = nullptr;
    }
    if (count > 0) {
        node->owned = (jint *)UT_MALLOC(sizeof(jint) * (size_t)count);
        if (node->owned == nullptr)
            UT_ALLOC_FAILED(sizeof(jint) * (size_t)count);
        for (jint i = 0; i < count; i++) {
            node->owned[i] = hashOf(monitors[i]);
            env->DeleteLocalRef(monitors[i]);
        }
        node->ownedCount = count;
    }
    if (monitors != nullptr)
        agent.jvmti->Deallocate((unsigned char *)monitors);

    // Only a thread blocked entering a monitor waits for its owner. JDK 17's
    // GetCurrentContendedMonitor also names the monitor of a thread in
    // Object.wait(), which waits to be notified: no wait-for edge.
    jint state = 0;
    if (agent.jvmti->GetThreadState(thread, &state) != JVMTI_ERROR_NONE)
        state = 0;
    jobject contended = nullptr;
    if ((state & JVMTI_THREAD_STATE_BLOCKED_ON_MONITOR_ENTER) != 0) {
        error = agent.jvmti->GetCurrentContendedMonitor(thread, &contended);
        if (error != JVMTI_ERROR_NONE) {
            agentLog("error", 2, "error: GetCurrentContendedMonitor(): %ld\n", (long)error);
            contended = nullptr;
        }
    }
    node->contended = hashOf(contended);
    if (contended != nullptr)
        env->DeleteLocalRef(contended);
}

void send(AG_TLS *tls, AG_Event *event)
{
    if (AG_HasListener(event->type))
        AG_DispatchEventTLS(tls, event);
}

} // namespace

jvmtiError buildDeadlockGraph()
{
    JNIEnv *env = agentCurrentEnv();
    if (env == nullptr) {
        agentLog("error", 1,
                 "error: deadlock graph requested by a thread without a JNI environment\n");
        return JVMTI_ERROR_UNATTACHED_THREAD;
    }
    jint threadCount = 0;
    jthread *threads = nullptr;
    jvmtiError error = agent.jvmti->GetAllThreads(&threadCount, &threads);
    if (error != JVMTI_ERROR_NONE) {
        agentLog("error", 2, "error: GetAllThreads(): %ld\n", (long)error);
        return error;
    }

    ThreadNode *nodes = nullptr;
    if (threadCount > 0) {
        nodes = (ThreadNode *)UT_MALLOC(sizeof(ThreadNode) * (size_t)threadCount);
        if (nodes == nullptr)
            UT_ALLOC_FAILED(sizeof(ThreadNode) * (size_t)threadCount);
    }
    jint recorded = 0;
    int ownedTotal = 0;
    int withoutMonitors = 0;
    for (jint i = 0; i < threadCount; i++) {
        jlong tag = 0;
        if (agent.jvmti->GetTag(threads[i], &tag) != JVMTI_ERROR_NONE || tag == 0)
            continue;
        ThreadNode *node = &nodes[recorded++];
        memset(node, 0, sizeof *node);
        node->thread = threads[i];
        // The tag is the thread's JNIEnv pointer; the event field carries its low bits.
        node->tag = (int32_t)(uint32_t)(uint64_t)tag;
        fillNode(env, threads[i], node);
        ownedTotal += node->ownedCount;
        if (node->ownedCount == 0)
            withoutMonitors++;
    }

    AG_TLS *tls = AG_GetCurrentTLS((vmid_)env);
    AG_Event event;
    memset(&event, 0, sizeof event);
    event.type = AG_EVENT_DEADLOCK_GRAPH_START;
    event.u.count = withoutMonitors + ownedTotal;
    send(tls, &event);
    for (jint i = 0; i < recorded; i++)
        for (jint j = 0; j < nodes[i].ownedCount; j++) {
            memset(&event, 0, sizeof event);
            event.type = AG_EVENT_DEADLOCK_GRAPH_ADD_NODE;
            event.u.graph.monitor = nodes[i].owned[j];
            event.u.graph.thread = nodes[i].tag;
            send(tls, &event);
        }
    for (jint i = 0; i < recorded; i++) {
        if (nodes[i].contended == 0)
            continue;
        memset(&event, 0, sizeof event);
        event.type = AG_EVENT_DEADLOCK_GRAPH_ADD_EDGES;
        event.u.graph.monitor = nodes[i].contended;
        event.u.graph.thread = nodes[i].tag;
        send(tls, &event);
    }
    memset(&event, 0, sizeof event);
    event.type = AG_EVENT_DEADLOCK_GRAPH_END;
    send(tls, &event);

    for (jint i = 0; i < recorded; i++)
        UT_FREE(nodes[i].owned);
    UT_FREE(nodes);
    for (jint i = 0; i < threadCount; i++)
        env->DeleteLocalRef(threads[i]);
    agent.jvmti->Deallocate((unsigned char *)threads);
    return JVMTI_ERROR_NONE;
}

int agentJvmtiRequestEvent(int event, void *)
{
    if ((event & ~AG_REQUESTED_EVENT) != AG_EVENT_MONITOR_DUMP) {
        UT_Error(ag_messages, ag_request_bad_event);
        return 0;
    }
    return buildDeadlockGraph() == JVMTI_ERROR_NONE ? 1 : 0;
}
