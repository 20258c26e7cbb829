#ifndef UT_GENERAL_H
#define UT_GENERAL_H

/* The JNI environment of the calling thread, a thread-safe local time, the
 * library's version and the process environment. */

#include <jni.h>
#include <time.h>

#include "ov_version.h"
#include "ut_export.h"

/* The version of the utility library. */
#define UT_VERSION OV_VERSION

/* The calling thread's JNI environment (JNI 1.2, else 1.1); NULL when the thread
 * is not attached or vm is NULL. */
UT_API JNIEnv *UT_GetJNIEnv(JavaVM *vm);
/* Copies the local broken-down time of *when into *result; an all-zero record
 * when the time cannot be converted; nothing when either pointer is NULL. */
UT_API void UT_localtime(const time_t *when, struct tm *result);
/* Copies UT_VERSION into buffer (at least sizeof UT_VERSION bytes); returns 1. */
UT_API int UT_GetVersion(char *buffer);
/* The process's environment array. */
UT_API char **UT_GetEnviron(void);
/* Changes the process environment by one entry "NAME=VALUE" (the text is
 * copied): "NAME=" removes the variable. 0 on success; -1 for a text without
 * '=' or with an empty name, or when the environment cannot be changed. */
UT_API int UT_putenv(const char *entry);

#endif
