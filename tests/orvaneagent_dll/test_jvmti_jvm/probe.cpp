// JNI natives of JvmtiProgram: what a Java program cannot see by itself (its
// JNIEnv, which the agent uses as the thread's tag) and the service-table calls
// it needs (monitor-dump request, loaded-class count).

#include <jni.h>
#include <pthread.h>
#include <stdint.h>

#include "ov_api.h"

extern "C" JNIEXPORT jint JNICALL Java_JvmtiProgram_envTag(JNIEnv *env, jclass)
{
    return (jint)(uint32_t)(uintptr_t)env;
}

extern "C" JNIEXPORT jint JNICALL Java_JvmtiProgram_requestMonitorDump(JNIEnv *, jclass)
{
    OVAPI_Interface *table = AG_GetOVAPIInterface();
    return table->RequestEvent != nullptr ? table->RequestEvent(AG_EVENT_MONITOR_DUMP, nullptr) : -1;
}

extern "C" JNIEXPORT jint JNICALL Java_JvmtiProgram_loadedClassCount(JNIEnv *, jclass)
{
    return AG_GetOVAPIInterface()->GetLoadedClassCount();
}

namespace {
void *requestOutsideTheJvm(void *result)
{
    *(int *)result = Java_JvmtiProgram_requestMonitorDump(nullptr, nullptr);
    return nullptr;
}
} // namespace

// A request from a native thread the JVM does not know.
extern "C" JNIEXPORT jint JNICALL Java_JvmtiProgram_requestFromUnattachedThread(JNIEnv *, jclass)
{
    int result = -2;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, requestOutsideTheJvm, &result) != 0)
        return -3;
    pthread_join(thread, nullptr);
    return result;
}
