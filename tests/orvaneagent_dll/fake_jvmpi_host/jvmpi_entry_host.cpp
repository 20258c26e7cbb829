// The JVMPI entry of the shared agent library as the start-up library uses
// it: a program starts a real JDK through the invocation interface, hands the
// agent a JavaVM whose GetEnv answers the JVMPI versions with an interface of
// its own, and calls Orvane_JVMPI with the option list of a settings file.
// It then sends JVMPI events through the NotifyEvent the agent installed. The
// analysis client is the companion client (found through LD_LIBRARY_PATH);
// the interface prints what the agent asks of it ("jvmpi ...").
//
// usage: jvmpi_entry_host SETTINGS OVAGENT_JAR [REFUSE]
//   REFUSE  a JVMPI event number whose EnableEvent fails (0: none)

#include <jni.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>

#include "jvmpi.h"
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
void ForwardingLock::lock() { inner->lock(); }
void ForwardingLock::unlock() { inner->unlock(); }

extern "C" void Orvane_JVMPI(JavaVM *, UT_OptionList **, OVLog *, ForwardingLock *, ForwardingLock *);

namespace {

void line(const std::string &text)
{
    fputs((text + "\n").c_str(), stdout);
    fflush(stdout);
}

jint refused = 0;
JVMPI_Interface jvmpi;
JavaVM *realVm = nullptr;

jint enableEvent(jint event, void *)
{
    line("jvmpi EnableEvent " + std::to_string(event));
    return event == refused ? JVMPI_NOT_AVAILABLE : JVMPI_SUCCESS;
}

struct Monitor {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};

JVMPI_RawMonitor monitorCreate(char *)
{
    Monitor *m = new Monitor;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    pthread_cond_init(&m->cond, nullptr);
    return (JVMPI_RawMonitor)m;
}
void monitorEnter(JVMPI_RawMonitor m) { pthread_mutex_lock(&((Monitor *)m)->mutex); }
void monitorExit(JVMPI_RawMonitor m) { pthread_mutex_unlock(&((Monitor *)m)->mutex); }
void monitorNotifyAll(JVMPI_RawMonitor m) { pthread_cond_broadcast(&((Monitor *)m)->cond); }
void monitorWait(JVMPI_RawMonitor m, jlong) { pthread_cond_wait(&((Monitor *)m)->cond, &((Monitor *)m)->mutex); }
void monitorDestroy(JVMPI_RawMonitor m)
{
    pthread_mutex_destroy(&((Monitor *)m)->mutex);
    pthread_cond_destroy(&((Monitor *)m)->cond);
    delete (Monitor *)m;
}
void runGC() { line("jvmpi RunGC"); }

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
jlong cpuTime() { return 1000; }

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
jint JNICALL proxyDestroy(JavaVM *) { return realVm->DestroyJavaVM(); }
jint JNICALL proxyAttach(JavaVM *, void **env, void *args) { return realVm->AttachCurrentThread(env, args); }
jint JNICALL proxyDetach(JavaVM *) { return realVm->DetachCurrentThread(); }
jint JNICALL proxyAttachDaemon(JavaVM *, void **env, void *args)
{
    return realVm->AttachCurrentThreadAsDaemon(env, args);
}

ForwardingLock *ioLock = nullptr;
int lockIO() { ioLock->lock(); return 0; }
int unlockIO() { ioLock->unlock(); return 0; }

JVMPI_Event makeEvent(jint type, JNIEnv *env)
{
    JVMPI_Event event;
    memset(&event, 0, sizeof event);
    event.event_type = type;
    event.env_id = env;
    return event;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s SETTINGS OVAGENT_JAR [REFUSE]\n", argv[0]);
        return 64;
    }
    refused = argc > 3 ? atoi(argv[3]) : 0;
    std::string bootPath = std::string("-Xbootclasspath/a:") + argv[2];
    JavaVMOption options[] = {{(char *)bootPath.c_str(), nullptr}};
    JavaVMInitArgs vmArgs = {JNI_VERSION_1_8, 1, options, JNI_FALSE};
    JNIEnv *env = nullptr;
    if (JNI_CreateJavaVM(&realVm, (void **)&env, &vmArgs) != JNI_OK) {
        fprintf(stderr, "jvmpi_entry_host: the JVM did not start\n");
        return 65;
    }
    proxyFunctions = *realVm->functions;
    proxyFunctions.GetEnv = proxyGetEnv;
    proxyFunctions.DestroyJavaVM = proxyDestroy;
    proxyFunctions.AttachCurrentThread = proxyAttach;
    proxyFunctions.DetachCurrentThread = proxyDetach;
    proxyFunctions.AttachCurrentThreadAsDaemon = proxyAttachDaemon;
    proxyVm.functions = &proxyFunctions;

    memset(&jvmpi, 0, sizeof jvmpi);
    jvmpi.version = JVMPI_VERSION_1_1;
    jvmpi.EnableEvent = enableEvent;
    jvmpi.RawMonitorCreate = monitorCreate;
    jvmpi.RawMonitorEnter = monitorEnter;
    jvmpi.RawMonitorExit = monitorExit;
    jvmpi.RawMonitorWait = monitorWait;
    jvmpi.RawMonitorNotifyAll = monitorNotifyAll;
    jvmpi.RawMonitorDestroy = monitorDestroy;
    jvmpi.RunGC = runGC;
    jvmpi.GetCurrentThreadCpuTime = cpuTime;
    jvmpi.SetThreadLocalStorage = setStorage;
    jvmpi.GetThreadLocalStorage = getStorage;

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
    line(std::string("NotifyEvent ") + (jvmpi.NotifyEvent != nullptr ? "installed" : "not installed"));
    line(std::string("locks ") + (logLock->getInner() == OVNullLock::shared() ? "kept" : "replaced"));
    if (jvmpi.NotifyEvent == nullptr)
        return 0;

    OVAPI_Interface *table = AG_GetOVAPIInterface();
    line("RunGC " + std::to_string(table->RunGC != nullptr ? table->RunGC() : -1));
    JVMPI_Event init = makeEvent(JVMPI_EVENT_JVM_INIT_DONE, env);
    jvmpi.NotifyEvent(&init);
    JVMPI_Event start = makeEvent(JVMPI_EVENT_THREAD_START, env);
    start.u.thread_start.thread_name = (char *)"entry worker";
    start.u.thread_start.group_name = (char *)"main";
    start.u.thread_start.parent_name = (char *)"main";
    start.u.thread_start.thread_id = (jobjectID)0x1234;
    start.u.thread_start.thread_env_id = (JNIEnv *)0x5100;
    jvmpi.NotifyEvent(&start);
    JVMPI_Event end = makeEvent(JVMPI_EVENT_THREAD_END, (JNIEnv *)0x5100);
    jvmpi.NotifyEvent(&end);
    // The natives (JVM_INIT_DONE registers them) keep the main thread's record.
    line(std::string("main record ") + (getStorage(env) != nullptr ? "stored" : "missing") + ", " +
         std::to_string(storedRecords()) + " stored");
    JVMPI_Event shutDown = makeEvent(JVMPI_EVENT_JVM_SHUT_DOWN, env);
    jvmpi.NotifyEvent(&shutDown);
    line("host done");
    realVm->DestroyJavaVM();
    return 0;
}
