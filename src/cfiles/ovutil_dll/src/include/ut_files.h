#ifndef UT_FILES_H
#define UT_FILES_H

/* File-system helpers: the temporary directory and unique temporary files,
 * directory trees, 64-bit stream positions, existence and type tests, exclusive
 * creation, a line reader for simple text files and the search for java. */

#include <stdio.h>

#include "ut_export.h"

/* Writes the temporary directory ($TMPDIR, else "/tmp") without trailing '/'
 * characters (the first character always stays) into buffer; returns its
 * length. When there is none, writes "." (cut to size) and returns non-zero. */
UT_API int UT_GetTempDir(char *buffer, int size);

#endif
