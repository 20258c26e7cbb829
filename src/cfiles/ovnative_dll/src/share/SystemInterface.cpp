// The native methods of the user interface's class com.vrel.orvane.SystemInterface:
// thin JNI wrappers over the utility library. Java texts arrive as modified
// UTF-8, become UTF-8 and then the local code page (UT_DecodeUTF); texts for
// Java go the other way. Failures are results (null, false, 0 or -1): nothing
// is thrown into the JVM and nothing is printed.

#include <jni.h>

#include <string>
#include <vector>

#include "modified_utf8.h"
#include "ut_codepage.h"
#include "ut_files.h"
#include "ut_general.h"
#include "ut_memory.h"
#include "ut_process.h"

namespace {

// A Java string in the local code page, owned; text() is NULL for a null
// string, and failed() tells a string that could not be read (an exception
// may then be pending: the caller returns at once).
class LocalText {
public:
    LocalText(JNIEnv *env, jstring string)
    {
        if (string == nullptr)
            return;
        const char *chars = env->GetStringUTFChars(string, nullptr);
        if (chars == nullptr || env->ExceptionCheck()) {
            bad = true;
            return;
        }
        std::string utf8;
        bad = !fromModifiedUtf8(chars, utf8);
        env->ReleaseStringUTFChars(string, chars);
        if (!bad)
            local = UT_DecodeUTF(utf8.c_str());
    }
    ~LocalText() { UT_FREE(local); }
    LocalText(const LocalText &) = delete;
    LocalText &operator=(const LocalText &) = delete;

    const char *text() const { return local; }
    bool failed() const { return bad; }

private:
    char *local = nullptr;
    bool bad = false;
};

// A new Java string of a UTF-8 text; NULL when the JVM cannot make one.
jstring newJavaString(JNIEnv *env, const char *utf8)
{
    std::string modified = toModifiedUtf8(utf8);
    jstring string = env->NewStringUTF(modified.c_str());
    if (env->ExceptionCheck())
        return nullptr;
    return string;
}

// The command array as local texts; false when an element cannot be read.
// A null element ends the command there.
bool readCommand(JNIEnv *env, jobjectArray command, std::vector<char *> &texts)
{
    jsize count = env->GetArrayLength(command);
    if (env->ExceptionCheck())
        return false;
    for (jsize i = 0; i < count; i++) {
        jstring element = static_cast<jstring>(env->GetObjectArrayElement(command, i));
        if (env->ExceptionCheck())
            return false;
        if (element == nullptr)
            break;
        LocalText text(env, element);
        env->DeleteLocalRef(element);
        if (text.failed())
            return false;
        texts.push_back(UT_STRALLOC(text.text()));
    }
    return true;
}

} // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_vrel_orvane_SystemInterface_GetFullVersion(JNIEnv *env, jclass)
{
    char buffer[255];
    if (UT_GetVersion(buffer) < 0)
        return nullptr;
    return newJavaString(env, buffer);
}

JNIEXPORT jstring JNICALL Java_com_vrel_orvane_SystemInterface_GetJava2Path(JNIEnv *env, jclass)
{
    char *path = UT_GetJava2Path();
    if (path == nullptr)
        return nullptr;
    char *utf8 = UT_EncodeUTF(path);
    jstring string = newJavaString(env, utf8);
    UT_FREE(utf8);
    UT_FREE(path);
    return string;
}

// "NAME=VALUE" sets the variable, "NAME=" removes it; 0 on success, -1 for a
// text without a name and '='. A null argument answers 0.
JNIEXPORT jint JNICALL Java_com_vrel_orvane_SystemInterface_SetEnv0(JNIEnv *env, jclass,
                                                                    jstring entry)
{
    if (entry == nullptr)
        return 0;
    LocalText text(env, entry);
    if (text.failed())
        return -1;
    return UT_putenv(text.text());
}

JNIEXPORT jboolean JNICALL Java_com_vrel_orvane_SystemInterface_canExecute(JNIEnv *env, jclass,
                                                                           jstring path)
{
    if (path == nullptr)
        return JNI_FALSE;
    LocalText text(env, path);
    if (text.failed())
        return JNI_FALSE;
    return UT_IsExecutable(text.text()) ? JNI_TRUE : JNI_FALSE;
}

// Starts the command (an argument vector, never a shell text) in the directory
// (null: the caller's). The verbs null and "open" start the program itself,
// any other verb fails; the show mode has no meaning here. With wait, returns
// once the program has ended; without, at once, and the program's end is
// collected in the background so that it leaves no zombie in this JVM.
// 1 when started (and, with wait, ended), 0 when starting or waiting failed.
JNIEXPORT jint JNICALL Java_com_vrel_orvane_SystemInterface_execute0(JNIEnv *env, jclass,
                                                                     jobjectArray command,
                                                                     jstring directory,
                                                                     jstring verb, jint show,
                                                                     jboolean wait)
{
    if (command == nullptr)
        return 0;
    std::vector<char *> texts;
    bool read = readCommand(env, command, texts);
    texts.push_back(nullptr);
    LocalText folder(env, read ? directory : nullptr);
    LocalText action(env, read && !folder.failed() ? verb : nullptr);

    int result = 0;
    if (read && !folder.failed() && !action.failed()) {
        UT_Process process;
        if (verb != nullptr)
            result = UT_BrokenExecute(texts.data(), folder.text(), action.text(), show, &process);
        else
            result = UT_Spawn(texts.data(), folder.text(), &process);
        if (result == 1 && wait) {
            UT_Process *ended = nullptr;
            while (result == 1 && ended != &process)
                result = UT_Wait(&process, 1, &ended, nullptr);
        } else if (result == 1) {
            UT_DetachProcess(&process);
        }
    }
    for (char *text : texts)
        UT_FREE(text);
    return result;
}

JNIEXPORT jboolean JNICALL Java_com_vrel_orvane_SystemInterface_isDebug(JNIEnv *, jclass)
{
    return JNI_FALSE;
}

} // extern "C"
