#ifndef UT_STRING_H
#define UT_STRING_H

/* String helpers. Results that are new texts come from UT_malloc (free them
 * with UT_free). */

#include "ut_export.h"

/* 1 when text ends with suffix (case matters); 0 when either is NULL or empty. */
UT_API int UT_EndsWith(const char *text, const char *suffix);
/* The last occurrence of part in text, NULL when absent; an empty part gives the
 * end of the text. */
UT_API char *UT_strrstr(const char *text, const char *part);
/* Difference of the first differing bytes after tolower; 0 when equal. */
UT_API int UT_strcasecmp(const char *a, const char *b);
/* The same over at most n bytes; n of 0 or less compares the whole texts. */
UT_API int UT_strncasecmp(const char *a, const char *b, int n);
/* Re-entrant tokenizer: skips leading delimiters, ends the token with a NUL and
 * keeps the place after it in *cursor; NULL when no token is left. Pass the text
 * on the first call and NULL afterwards. */
UT_API char *UT_strtok_r(char *text, const char *delimiters, char **cursor);
/* New heap copy without leading and trailing isspace characters; text must not
 * be NULL. */
UT_API char *UT_trim(const char *text);

#endif
