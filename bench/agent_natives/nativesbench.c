/* The empty static native of NativesBench, and a tiny JVMTI agent that turns
 * on the JVM's own method entry and exit events with callbacks that do
 * nothing (loaded with -agentpath only for the "jvmti" mode). */

#include <jni.h>
#include <jvmti.h>
#include <string.h>

JNIEXPORT void JNICALL Java_NativesBench_empty(JNIEnv *env, jclass cls, jlong method)
{
    (void)env;
    (void)cls;
    (void)method;
}

static void JNICALL methodEntry(jvmtiEnv *jvmti, JNIEnv *env, jthread thread, jmethodID method)
{
    (void)jvmti;
    (void)env;
    (void)thread;
    (void)method;
}

static void JNICALL methodExit(jvmtiEnv *jvmti, JNIEnv *env, jthread thread, jmethodID method,
                               jboolean popped, jvalue value)
{
    (void)jvmti;
    (void)env;
    (void)thread;
    (void)method;
    (void)popped;
    (void)value;
}

JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM *vm, char *options, void *reserved)
{
    (void)options;
    (void)reserved;
    jvmtiEnv *jvmti = NULL;
    if ((*vm)->GetEnv(vm, (void **)&jvmti, JVMTI_VERSION_1_2) != JNI_OK)
        return JNI_ERR;
    jvmtiCapabilities caps;
    memset(&caps, 0, sizeof caps);
    caps.can_generate_method_entry_events = 1;
    caps.can_generate_method_exit_events = 1;
    if ((*jvmti)->AddCapabilities(jvmti, &caps) != JVMTI_ERROR_NONE)
        return JNI_ERR;
    jvmtiEventCallbacks callbacks;
    memset(&callbacks, 0, sizeof callbacks);
    callbacks.MethodEntry = methodEntry;
    callbacks.MethodExit = methodExit;
    if ((*jvmti)->SetEventCallbacks(jvmti, &callbacks, (jint)sizeof callbacks) !=
            JVMTI_ERROR_NONE ||
        (*jvmti)->SetEventNotificationMode(jvmti, JVMTI_ENABLE, JVMTI_EVENT_METHOD_ENTRY, NULL) !=
            JVMTI_ERROR_NONE ||
        (*jvmti)->SetEventNotificationMode(jvmti, JVMTI_ENABLE, JVMTI_EVENT_METHOD_EXIT, NULL) !=
            JVMTI_ERROR_NONE)
        return JNI_ERR;
    return JNI_OK;
}
