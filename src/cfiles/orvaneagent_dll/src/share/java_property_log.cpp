// One Java system property in the log, read through java.lang.System.getProperty.

#include "agent.h"
#include "ovlog.h"

// Looks up one system property through JNI and writes its name and value to the log at level 1,
// under the given category. If the class, the method or the key string cannot be had, an error is
// reported instead and no property line is written. A property that is not set is logged as
// (null). Exceptions from these lookups are cleared before the next JNI call, which must not run
// with one pending.
void logJavaProperty(JNIEnv *env, const char *category, const char *name)
{
    jclass system = env->FindClass("java/lang/System");
    if (system == nullptr) {
        env->ExceptionClear();
        UT_Error(ag_messages, ag_no_jlsystem);
        return;
    }
    jmethodID getProperty =
        env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    jstring key = getProperty != nullptr ? env->NewStringUTF(name) : nullptr;
    if (getProperty == nullptr || key == nullptr) {
        env->ExceptionClear();
        if (getProperty == nullptr)
            UT_Error(ag_messages, ag_no_getproperty);
        else
            UT_Error(ag_messages, ag_prop_name, name);
        env->DeleteLocalRef(system);
        return;
    }
    jstring value = (jstring)env->CallStaticObjectMethod(system, getProperty, key);
    if (env->ExceptionCheck())
        env->ExceptionClear();
    const char *text = value != nullptr ? env->GetStringUTFChars(value, nullptr) : nullptr;
    agentLog(category, 1, "%s: %<utf8:s> = \"%<utf8:s>\"\n", category, name,
             text != nullptr ? text : "(null)");
    if (text != nullptr)
        env->ReleaseStringUTFChars(value, text);
    if (value != nullptr)
        env->DeleteLocalRef(value);
    env->DeleteLocalRef(key);
    env->DeleteLocalRef(system);
}
