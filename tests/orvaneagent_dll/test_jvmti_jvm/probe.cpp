// JNI natives of JvmtiProgram: what a Java program cannot see by itself (its
// JNIEnv, which the agent uses as the thread's tag) and the service-table calls
// it needs (monitor-dump request, loaded-class count).

#include <jni.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>

#include <jvmti.h>

#include "ov_api.h"
#include "ov_hash.h"

extern "C" JNIEXPORT jint JNICALL Java_JvmtiProgram_envTag(JNIEnv *env, jclass)
{
    return (jint)(uint32_t)(uintptr_t)env;
}

extern "C" JNIEXPORT jint JNICALL Java_JvmtiProgram_requestMonitorDump(JNIEnv *, jclass)
{
    OVAPI_Interface *table = AG_GetOVAPIInterface();
    return table->RequestEvent != nullptr ? table->RequestEvent(AG_EVENT_MONITOR_DUMP, nullptr)
                                          : -1;
}

extern "C" JNIEXPORT jint JNICALL Java_JvmtiProgram_loadedClassCount(JNIEnv *, jclass)
{
    return AG_GetOVAPIInterface()->GetLoadedClassCount();
}

// Clears the natives' bits (0x48) from the instrumentation mask; the new mask.
extern "C" JNIEXPORT jint JNICALL Java_JvmtiProgram_clearNativesMask(JNIEnv *, jclass)
{
    return (jint)AG_SetInstrumentation(0, 0x48);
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

// Interrupts the JVM thread of that name through a JVMTI environment of the
// probe's own: agent threads are hidden from Java's own thread lists.
extern "C" JNIEXPORT jboolean JNICALL Java_JvmtiProgram_interruptThread(JNIEnv *env, jclass,
                                                                        jstring name)
{
    JavaVM *vm = nullptr;
    jvmtiEnv *jvmti = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK || vm->GetEnv((void **)&jvmti, JVMTI_VERSION_1_2) != JNI_OK)
        return JNI_FALSE;
    jvmtiCapabilities caps;
    memset(&caps, 0, sizeof caps);
    caps.can_signal_thread = 1;
    if (jvmti->AddCapabilities(&caps) != JVMTI_ERROR_NONE)
        return JNI_FALSE;
    const char *wanted = env->GetStringUTFChars(name, nullptr);
    jint count = 0;
    jthread *threads = nullptr;
    jboolean done = JNI_FALSE;
    if (jvmti->GetAllThreads(&count, &threads) == JVMTI_ERROR_NONE) {
        for (jint i = 0; i < count; i++) {
            jvmtiThreadInfo info;
            memset(&info, 0, sizeof info);
            if (jvmti->GetThreadInfo(threads[i], &info) == JVMTI_ERROR_NONE &&
                info.name != nullptr && strcmp(info.name, wanted) == 0 &&
                jvmti->InterruptThread(threads[i]) == JVMTI_ERROR_NONE)
                done = JNI_TRUE;
            if (info.name != nullptr)
                jvmti->Deallocate((unsigned char *)info.name);
        }
        jvmti->Deallocate((unsigned char *)threads);
    }
    env->ReleaseStringUTFChars(name, wanted);
    return done;
}

// A hashed method record as an analysis client makes one for instrumented
// code, whose address the instrumented calls pass to the method natives.
extern "C" JNIEXPORT jlong JNICALL Java_JvmtiProgram_methodRecord(JNIEnv *, jclass)
{
    static OVAPI_Class declaring;
    declaring.name = (char *)"JvmtiProgram";
    AG_HashedMethod *record = new AG_HashedMethod();
    record->data.name = (char *)"events";
    record->data.signature = (char *)"(Ljava/nio/file/Path;)V";
    record->data.declaringClass = &declaring;
    record->data.methodId = 17;
    return (jlong)(intptr_t)record;
}

// The suspension, as the controller asks for it, for the natives' stress run.
extern "C" JNIEXPORT void JNICALL Java_NativesStress_suspend(JNIEnv *env, jclass)
{
    AG_Suspend((vmid_)env);
}

extern "C" JNIEXPORT void JNICALL Java_NativesStress_resume(JNIEnv *, jclass)
{
    AG_Resume();
}

extern "C" JNIEXPORT void JNICALL Java_NativesStress_prevent(JNIEnv *env, jclass)
{
    AG_PreventThreadSuspend((vmid_)env);
}

extern "C" JNIEXPORT void JNICALL Java_NativesStress_allow(JNIEnv *env, jclass)
{
    AG_AllowThreadSuspend((vmid_)env);
}
