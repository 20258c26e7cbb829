// The installer's native methods. Paths arrive as the JNI's modified UTF-8 and
// are used as UTF-8 file names.

#include <jni.h>

#include <stdio.h>

#include <string>

#include "icon_patcher.h"
#include "modified_utf8.h"

namespace {

// A path from Java; false when it is null or cannot be read.
bool readPath(JNIEnv *env, jstring string, std::string &path)
{
    if (string == nullptr)
        return false;
    const char *chars = env->GetStringUTFChars(string, nullptr);
    if (chars == nullptr || env->ExceptionCheck())
        return false;
    bool read = fromModifiedUtf8(chars, path);
    env->ReleaseStringUTFChars(string, chars);
    return read;
}

} // namespace

extern "C" {

// Writes a copy of sourceExecutable with the icons of iconFile patched in to
// outputPath; true when the copy was written.
JNIEXPORT jboolean JNICALL Java_com_dravik_installanywhere_PatchIconsAction_patchIcon(
    JNIEnv *env, jobject, jstring sourceExecutable, jstring outputPath, jstring iconFile)
{
    std::string source, output, icons;
    if (!readPath(env, sourceExecutable, source) || !readPath(env, outputPath, output) ||
        !readPath(env, iconFile, icons)) {
        fprintf(stderr, "patchIcon: a path is missing or cannot be read\n");
        return JNI_FALSE;
    }
    return patchIcons(output.c_str(), source.c_str(), icons.c_str()) ? JNI_TRUE : JNI_FALSE;
}

// Programs here read the environment when they start: there is no running
// program to tell of a change, so the broadcast always succeeds.
JNIEXPORT jint JNICALL
Java_com_dravik_installanywhere_RefreshRegistryAction_refreshEnvironment(JNIEnv *, jobject)
{
    return 1;
}

} // extern "C"
