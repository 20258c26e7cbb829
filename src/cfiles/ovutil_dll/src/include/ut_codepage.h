#ifndef UT_CODEPAGE_H
#define UT_CODEPAGE_H

/* Conversion between the local code page (the locale's code set) and UTF-8.
 * Both return a new heap text (free with UT_free); NULL gives NULL; when the
 * conversion fails the result is a plain copy of the source text. */

#include "ut_export.h"

/* Local code page to UTF-8. */
UT_API char *UT_EncodeUTF(const char *text);
/* UTF-8 to the local code page. */
UT_API char *UT_DecodeUTF(const char *text);

#endif
