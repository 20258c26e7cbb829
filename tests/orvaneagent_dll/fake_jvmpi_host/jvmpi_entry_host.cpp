// The JVMPI entry of the shared agent library as the start-up library uses
// it: a program starts a real JDK through the invocation interface, hands the
// agent a JavaVM whose GetEnv answers the JVMPI versions with an interface of
// its own, and calls Orvane_JVMPI with the option list of a settings file.
// It then sends JVMPI events through the NotifyEvent the agent installed. The
// analysis client is the companion client (found through LD_LIBRARY_PATH);
// the interface prints what the agent asks of it ("jvmpi ...").
//
// usage: jvmpi_entry_host SETTINGS OVAGENT_JAR [REFUSE [SCENARIO]]
//   REFUSE    a JVMPI event number whose EnableEvent fails (0: none)
//   SCENARIO  "trace": after the thread's end also a collection, a heap dump,
//             a requested monitor dump, a class load, a data dump request and
//             a second thread's start and end sent from another thread (which
//             takes agent lock 0 and writes to the log after the collection)

#include <jni.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>

#include "jvmpi.h"
#include "jvmpi_host_common.h"
#include "ov_api.h"
#include "ovlock.h"
#include "ovlog.h"
#include "ut_debug.h"
#include "ut_io.h"
#include "ut_options.h"
#include "ut_properties.h"

// The lock objects belong to the start-up library, which supplies their code.
ForwardingLock::ForwardingLock(OVLock *inner) : inner(inner) {}
ForwardingLock::~ForwardingLock() {}
void ForwardingLock::lock()
{
    inner->lock();
}
void ForwardingLock::unlock()
{
    inner->unlock();
}

extern "C" void Orvane_JVMPI(JavaVM *, UT_OptionList **, OVLog *, ForwardingLock *,
                             ForwardingLock *);

namespace {

using jvmpihost::line;
using jvmpihost::makeEvent;

JVMPI_Interface jvmpi;
JavaVM *realVm = nullptr;

void runGC()
{
    line("jvmpi RunGC");
}

// Thread-local storage by environment, as the JVM keeps it per thread.
std::mutex storageLock;
std::map<JNIEnv *, void *> storage;
void setStorage(JNIEnv *env, void *ptr)
{
    std::lock_guard<std::mutex> guard(storageLock);
    storage[env] = ptr;
}
void *getStorage(JNIEnv *env)
{
    std::lock_guard<std::mutex> guard(storageLock);
    auto it = storage.find(env);
    return it != storage.end() ? it->second : nullptr;
}
size_t storedRecords()
{
    std::lock_guard<std::mutex> guard(storageLock);
    size_t n = 0;
    for (auto &entry : storage)
        n += entry.second != nullptr;
    return n;
}
jlong cpuTime()
{
    return 1000;
}

// A system thread: attached to the JVM, run to its end before the call returns.
struct SystemThread {
    void (*function)(void *);
};
void *runSystemThread(void *arg)
{
    SystemThread *start = (SystemThread *)arg;
    JNIEnv *env = nullptr;
    realVm->AttachCurrentThreadAsDaemon((void **)&env, nullptr);
    start->function(nullptr);
    realVm->DetachCurrentThread();
    return nullptr;
}
jint createSystemThread(char *name, jint, void (*function)(void *))
{
    line(std::string("jvmpi CreateSystemThread ") + name);
    SystemThread start = {function};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, runSystemThread, &start) != 0)
        return JVMPI_FAIL;
    pthread_join(thread, nullptr);
    return JVMPI_SUCCESS;
}

// A monitor dump is answered at once, on the requesting thread.
char monitorDump[16];
jint requestEvent(jint type, void *)
{
    line("jvmpi RequestEvent " + std::to_string(type));
    if (type != JVMPI_EVENT_MONITOR_DUMP)
        return JVMPI_NOT_AVAILABLE;
    JVMPI_Event dump = makeEvent(JVMPI_EVENT_MONITOR_DUMP | JVMPI_REQUESTED_EVENT, nullptr);
    dump.u.monitor_dump.begin = monitorDump;
    dump.u.monitor_dump.end = monitorDump + sizeof monitorDump;
    dump.u.monitor_dump.num_traces = 1;
    jvmpi.NotifyEvent(&dump);
    return JVMPI_SUCCESS;
}

// A THREAD_START from the sending environment for a thread of the group main.
void threadStart(JNIEnv *sender, const char *name, uintptr_t object, JNIEnv *threadEnv)
{
    JVMPI_Event start = makeEvent(JVMPI_EVENT_THREAD_START, sender);
    start.u.thread_start.thread_name = (char *)name;
    start.u.thread_start.group_name = (char *)"main";
    start.u.thread_start.parent_name = (char *)"main";
    start.u.thread_start.thread_id = (jobjectID)object;
    start.u.thread_start.thread_env_id = threadEnv;
    jvmpi.NotifyEvent(&start);
}

// A second thread's start and end, sent from a thread of its own.
void *otherThread(void *)
{
    threadStart((JNIEnv *)0x5200, "other worker", 0x1235, (JNIEnv *)0x5200);
    JVMPI_Event end = makeEvent(JVMPI_EVENT_THREAD_END, (JNIEnv *)0x5200);
    jvmpi.NotifyEvent(&end);
    return nullptr;
}

// The events of the trace scenario, on the main thread's environment.
void traceScenario(JNIEnv *env, OVAPI_Interface *table)
{
    JVMPI_Event gcStart = makeEvent(JVMPI_EVENT_GC_START, env);
    jvmpi.NotifyEvent(&gcStart);
    JVMPI_Event gcFinish = makeEvent(JVMPI_EVENT_GC_FINISH, env);
    gcFinish.u.gc_info.used_objects = 12;
    gcFinish.u.gc_info.used_object_space = 3400;
    gcFinish.u.gc_info.total_object_space = 56000;
    jvmpi.NotifyEvent(&gcFinish);
    JVMPI_Event heap = makeEvent(JVMPI_EVENT_HEAP_DUMP, env);
    heap.u.heap_dump.dump_level = 1;
    heap.u.heap_dump.begin = monitorDump;
    heap.u.heap_dump.end = monitorDump + 8;
    jvmpi.NotifyEvent(&heap);
    line("RequestEvent " + std::to_string(table->RequestEvent(AG_EVENT_MONITOR_DUMP, nullptr)));
    JVMPI_Event load = makeEvent(JVMPI_EVENT_CLASS_LOAD, env);
    load.u.class_load.class_name = "Loaded";
    jvmpi.NotifyEvent(&load);
    JVMPI_Event dump = makeEvent(JVMPI_EVENT_DATA_DUMP_REQUEST, env);
    jvmpi.NotifyEvent(&dump);
    pthread_t other;
    if (pthread_create(&other, nullptr, otherThread, nullptr) == 0)
        pthread_join(other, nullptr);
    line("other thread done");
}

// The JavaVM handed to the agent: the real one's functions, except that GetEnv
// answers the JVMPI versions with the interface above.
JNIInvokeInterface_ proxyFunctions;
JavaVM proxyVm;

jint JNICALL proxyGetEnv(JavaVM *, void **env, jint version)
{
    if (version == JVMPI_VERSION_1_1 || version == JVMPI_VERSION_1) {
        *env = &jvmpi;
        return JNI_OK;
    }
    return realVm->GetEnv(env, version);
}
jint JNICALL proxyDestroy(JavaVM *)
{
    return realVm->DestroyJavaVM();
}
jint JNICALL proxyAttach(JavaVM *, void **env, void *args)
{
    return realVm->AttachCurrentThread(env, args);
}
jint JNICALL proxyDetach(JavaVM *)
{
    return realVm->DetachCurrentThread();
}
jint JNICALL proxyAttachDaemon(JavaVM *, void **env, void *args)
{
    return realVm->AttachCurrentThreadAsDaemon(env, args);
}

ForwardingLock *ioLock = nullptr;
int lockIO()
{
    ioLock->lock();
    return 0;
}
int unlockIO()
{
    ioLock->unlock();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s SETTINGS OVAGENT_JAR [REFUSE [SCENARIO]]\n", argv[0]);
        return 64;
    }
    jvmpihost::refused = argc > 3 ? atoi(argv[3]) : 0;
    bool trace = argc > 4 && strcmp(argv[4], "trace") == 0;
    JNIEnv *env = nullptr;
    if (!jvmpihost::startJvm("jvmpi_entry_host", {std::string("-Xbootclasspath/a:") + argv[2]},
                             &realVm, &env))
        return 65;
    proxyFunctions = *realVm->functions;
    proxyFunctions.GetEnv = proxyGetEnv;
    proxyFunctions.DestroyJavaVM = proxyDestroy;
    proxyFunctions.AttachCurrentThread = proxyAttach;
    proxyFunctions.DetachCurrentThread = proxyDetach;
    proxyFunctions.AttachCurrentThreadAsDaemon = proxyAttachDaemon;
    proxyVm.functions = &proxyFunctions;

    jvmpihost::initInterface(&jvmpi);
    jvmpi.RunGC = runGC;
    jvmpi.GetCurrentThreadCpuTime = cpuTime;
    jvmpi.SetThreadLocalStorage = setStorage;
    jvmpi.GetThreadLocalStorage = getStorage;
    jvmpi.CreateSystemThread = createSystemThread;
    jvmpi.RequestEvent = requestEvent;

    UT_OptionList *list = UT_readPropertiesFile(argv[1], 0);
    if (list == nullptr) {
        fprintf(stderr, "jvmpi_entry_host: no settings in %s\n", argv[1]);
        return 64;
    }
    ioLock = new ForwardingLock(OVNullLock::shared());
    ForwardingLock *logLock = new ForwardingLock(OVNullLock::shared());
    UT_io_initialize(lockIO, unlockIO);
    UT_Option *debug = UT_findAndRemoveOption(&list, "-ov_debug");
    OVLog *log = new OVLog(debug != nullptr ? debug->value : nullptr, 1, logLock);
    UT_freeOption(debug);
    UT_SetDebugLog(log);
    Orvane_JVMPI(&proxyVm, &list, log, logLock, ioLock);
    line(std::string("NotifyEvent ") +
         (jvmpi.NotifyEvent != nullptr ? "installed" : "not installed"));
    line(std::string("locks ") +
         (logLock->getInner() == OVNullLock::shared() ? "kept" : "replaced"));
    if (jvmpi.NotifyEvent == nullptr)
        return 0;

    OVAPI_Interface *table = AG_GetOVAPIInterface();
    line("RunGC " + std::to_string(table->RunGC != nullptr ? table->RunGC() : -1));
    JVMPI_Event init = makeEvent(JVMPI_EVENT_JVM_INIT_DONE, env);
    jvmpi.NotifyEvent(&init);
    threadStart(env, "entry worker", 0x1234, (JNIEnv *)0x5100);
    JVMPI_Event end = makeEvent(JVMPI_EVENT_THREAD_END, (JNIEnv *)0x5100);
    jvmpi.NotifyEvent(&end);
    if (trace)
        traceScenario(env, table);
    // The natives (JVM_INIT_DONE registers them) keep the main thread's record.
    line(std::string("main record ") + (getStorage(env) != nullptr ? "stored" : "missing") + ", " +
         std::to_string(storedRecords()) + " stored");
    JVMPI_Event shutDown = makeEvent(JVMPI_EVENT_JVM_SHUT_DOWN, env);
    jvmpi.NotifyEvent(&shutDown);
    line("host done");
    realVm->DestroyJavaVM();
    return 0;
}
