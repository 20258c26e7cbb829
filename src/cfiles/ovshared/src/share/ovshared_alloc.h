#ifndef OVSHARED_ALLOC_H
#define OVSHARED_ALLOC_H

// Allocation for the shared foundation classes: runtime heap blocks, and a
// failed request ends the process with status 2 as every other allocation of
// the system does (the classes would otherwise write through NULL).

#include <stddef.h>

void *ov_calloc(size_t count, size_t size);
char *ov_strdup(const char *text);
// A copy of the first length bytes of text and a NUL.
char *ov_strndup(const char *text, size_t length);

#endif
