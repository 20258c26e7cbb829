// The JNI environment of the calling thread, local time, version, environment.

#include "ut_general.h"

#include <string.h>

extern char **environ;

JNIEnv *UT_GetJNIEnv(JavaVM *vm)
{
    if (vm == nullptr)
        return nullptr;
    void *env = nullptr;
    jint result = vm->GetEnv(&env, JNI_VERSION_1_2);
    if (result == JNI_EVERSION)
        result = vm->GetEnv(&env, JNI_VERSION_1_1);
    return result == JNI_OK ? static_cast<JNIEnv *>(env) : nullptr;
}

void UT_localtime(const time_t *when, struct tm *result)
{
    if (when == nullptr || result == nullptr)
        return;
    // localtime_r fills the caller's record, so no thread sees another's result.
    if (localtime_r(when, result) == nullptr)
        memset(result, 0, sizeof *result);
}

int UT_GetVersion(char *buffer)
{
    memcpy(buffer, UT_VERSION, sizeof UT_VERSION);
    return 1;
}

char **UT_GetEnviron(void)
{
    return environ;
}
