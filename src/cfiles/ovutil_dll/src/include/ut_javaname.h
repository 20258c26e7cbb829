#ifndef UT_JAVANAME_H
#define UT_JAVANAME_H

/* Readable forms of JVM class names, type signatures and method names. Every
 * result is a new heap text (free with UT_free). */

#include "ut_export.h"

/* The Java type name of the first type in a JVM type signature ("I" -> "int",
 * "[Ljava/lang/String;" -> "java.lang.String [ ]"); NULL when there is none,
 * also for an array type of more than 255 dimensions (the JVM's limit). */
UT_API char *UT_DecodeJavaTypeSignature(const char *signature);
/* The class name with "/" turned into "."; a name beginning with "[" is decoded
 * as a type signature (NULL beyond 255 dimensions). NULL gives NULL. */
UT_API char *UT_JavaClassName(const char *name);
/* A method named readably: ("java/lang/String", "indexOf",
 * "(Ljava/lang/String;I)I") gives
 * "int java.lang.String.indexOf(java.lang.String, int)". Any argument may be
 * NULL. */
UT_API char *UT_JavaName(const char *className, const char *methodName, const char *signature);
/* Splits a method pattern "pkg.Class.method()" into class and method (new heap
 * texts stored through the two pointers, "*" for a missing part). With
 * starPackage set, a class without a package gets "*." in front. 1, or 0 for a
 * NULL name (both outputs then NULL). */
UT_API int UT_SplitJavaName(const char *name, char **className, char **methodName, int starPackage);

#endif
