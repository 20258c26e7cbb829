// What both test hosts of the JVMPI agent need: a JDK started through the
// invocation interface, and the parts of a JVMPI interface they answer alike
// (EnableEvent, which can refuse one event, and raw monitors over pthreads).
// Each host includes this from its single source file.

#ifndef JVMPI_HOST_COMMON_H
#define JVMPI_HOST_COMMON_H

#include <jni.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "jvmpi.h"

namespace jvmpihost {

inline std::mutex outputLock;

// One line on standard output, whole even when several threads print.
inline void line(const std::string &text)
{
    std::lock_guard<std::mutex> guard(outputLock);
    fputs((text + "\n").c_str(), stdout);
    fflush(stdout);
}

// The JVMPI event number whose EnableEvent fails (0: none).
inline jint refused = 0;

inline jint enableEvent(jint event, void *)
{
    line("jvmpi EnableEvent " + std::to_string(event));
    return event == refused ? JVMPI_NOT_AVAILABLE : JVMPI_SUCCESS;
}

struct Monitor {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};

inline JVMPI_RawMonitor monitorCreate(char *)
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

inline void monitorEnter(JVMPI_RawMonitor m)
{
    pthread_mutex_lock(&((Monitor *)m)->mutex);
}
inline void monitorExit(JVMPI_RawMonitor m)
{
    pthread_mutex_unlock(&((Monitor *)m)->mutex);
}
inline void monitorNotifyAll(JVMPI_RawMonitor m)
{
    pthread_cond_broadcast(&((Monitor *)m)->cond);
}
inline void monitorWait(JVMPI_RawMonitor m, jlong)
{
    pthread_cond_wait(&((Monitor *)m)->cond, &((Monitor *)m)->mutex);
}
inline void monitorDestroy(JVMPI_RawMonitor m)
{
    pthread_mutex_destroy(&((Monitor *)m)->mutex);
    pthread_cond_destroy(&((Monitor *)m)->cond);
    delete (Monitor *)m;
}

// A cleared interface of version 1.1 with EnableEvent and the raw monitors set.
inline void initInterface(JVMPI_Interface *jvmpi)
{
    memset(jvmpi, 0, sizeof *jvmpi);
    jvmpi->version = JVMPI_VERSION_1_1;
    jvmpi->EnableEvent = enableEvent;
    jvmpi->RawMonitorCreate = monitorCreate;
    jvmpi->RawMonitorEnter = monitorEnter;
    jvmpi->RawMonitorExit = monitorExit;
    jvmpi->RawMonitorWait = monitorWait;
    jvmpi->RawMonitorNotifyAll = monitorNotifyAll;
    jvmpi->RawMonitorDestroy = monitorDestroy;
}

// A cleared event of one type from one environment.
inline JVMPI_Event makeEvent(jint type, JNIEnv *env)
{
    JVMPI_Event event;
    memset(&event, 0, sizeof event);
    event.event_type = type;
    event.env_id = env;
    return event;
}

// Starts the JDK with these options; on failure says so as PROGRAM and returns false.
inline bool startJvm(const char *program, const std::vector<std::string> &options, JavaVM **vm,
                     JNIEnv **env)
{
    std::vector<JavaVMOption> vmOptions;
    for (const std::string &option : options)
        vmOptions.push_back({(char *)option.c_str(), nullptr});
    JavaVMInitArgs vmArgs = {JNI_VERSION_1_8, (jint)vmOptions.size(), vmOptions.data(), JNI_FALSE};
    if (JNI_CreateJavaVM(vm, (void **)env, &vmArgs) != JNI_OK) {
        fprintf(stderr, "%s: the JVM did not start\n", program);
        return false;
    }
    return true;
}

} // namespace jvmpihost

#endif
