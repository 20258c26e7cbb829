// JNI natives of CoE2EApp: a console message issued inside the JVM, one
// parameter of each type, so the test sees how the controller puts it on the wire.

#include <jni.h>
#include <stdint.h>

#include "ut_cmsg.h"

namespace {

const int everyType[] = {UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_STRING1, UT_CMSG_PARAM_INT32,
                         UT_CMSG_PARAM_INT64, UT_CMSG_PARAM_INT64_PTR};

const UT_Cmsg testMessages[] = {
    {UT_CMSG_CAT_RUNTIME, "coe2e_every_type", UT_CMSG_SEV_INFO,
     "coe2e: %s, %s, %d, %lld and a pointed-to value\n", 5, everyType},
};

} // namespace

extern "C" JNIEXPORT void JNICALL Java_CoE2EApp_issue(JNIEnv *env, jclass, jstring text, jint i,
                                                      jlong l, jlong pointed)
{
    const char *chars = text != nullptr ? env->GetStringUTFChars(text, nullptr) : nullptr;
    int64_t value = pointed;
    UT_ConsoleMessage(testMessages, 0, chars, (const char *)nullptr, (int)i, (long long)l, &value);
    if (chars != nullptr)
        env->ReleaseStringUTFChars(text, chars);
}
