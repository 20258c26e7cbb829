// JNI natives of CoE2EApp: console messages issued inside the JVM, one with a
// parameter of each type and one with a type above 4, so the test sees how the
// controller puts them on the wire.

#include <jni.h>
#include <stdint.h>

#include "ut_cmsg.h"

namespace {

const int everyType[] = {UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_STRING1, UT_CMSG_PARAM_INT32,
                         UT_CMSG_PARAM_INT64, UT_CMSG_PARAM_INT64_PTR};

// A type above 4 between two known ones: it takes no argument and is sent as
// nothing, though it counts in the parameter count.
const int withUnknownType[] = {UT_CMSG_PARAM_STRING, 7, UT_CMSG_PARAM_INT32};

const UT_Cmsg testMessages[] = {
    {UT_CMSG_CAT_RUNTIME, "coe2e_every_type", UT_CMSG_SEV_INFO,
     "coe2e: %s, %s, %d, %lld and a pointed-to value\n", 5, everyType},
    {UT_CMSG_CAT_RUNTIME, "coe2e_unknown_type", UT_CMSG_SEV_INFO, "coe2e: %s and %d\n", 3,
     withUnknownType},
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

extern "C" JNIEXPORT void JNICALL Java_CoE2EApp_issueUnknownType(JNIEnv *, jclass)
{
    UT_ConsoleMessage(testMessages, 1, "odd", 5);
}
