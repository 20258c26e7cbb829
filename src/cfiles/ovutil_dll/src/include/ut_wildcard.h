#ifndef UT_WILDCARD_H
#define UT_WILDCARD_H

/* Class-name wildcard patterns.
 *
 * A pattern is a fully qualified class or package name in which "*" stands for
 * any run of characters (the only special character; this is not a regular
 * expression). "." and "/" are interchangeable, so a pattern written with dots
 * matches a name in the JVM's internal form with slashes. A pattern that begins
 * with "." matches only names of the default package (no "." or "/" in them).
 * Compile a pattern once with UT_RegexpMakeExpr and match every loaded class
 * against it; a compiled pattern is read-only and may be shared among threads. */

#include <stddef.h>

#include "ut_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UT_Regexp {
    char *pattern; /* the pattern without a leading "." */
    char *prefix;  /* text before the first "*"; NULL when it begins with "*" */
    char *suffix;  /* text after the last "*"; NULL when it ends with "*" */
    int exact;     /* the pattern has no "*" */
    size_t prefixLength;
    size_t suffixLength;
    size_t minLength; /* the shortest name that can match */
    int middleCount;  /* non-empty pieces between consecutive "*" */
    char **middle;
    size_t *middleLength;
    int foldCase;  /* compare after toupper */
    int noPackage; /* the pattern began with "." */
} UT_Regexp;

/* Compiles the pattern; NULL for a NULL pattern. Free with UT_RegexpDelRegexp. */
UT_API UT_Regexp *UT_RegexpMakeExpr(const char *pattern, int foldCase);
/* 1 when the class or package name matches the pattern, else 0. A NULL or empty
 * name never matches; the name "*" matches every pattern. */
UT_API int UT_RegexpMatch(const UT_Regexp *regexp, const char *name);
/* 1 when the name is the pattern text itself ("." equal to "/", case folded when
 * the pattern was compiled so), else 0. */
UT_API int UT_RegexpSameString(const UT_Regexp *regexp, const char *name);
/* Frees the compiled pattern and its texts; NULL does nothing. */
UT_API void UT_RegexpDelRegexp(UT_Regexp *regexp);

#ifdef __cplusplus
}
#endif

#endif
