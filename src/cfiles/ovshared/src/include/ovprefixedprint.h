#ifndef OVPREFIXEDPRINT_H
#define OVPREFIXEDPRINT_H

// A prefix (a severity word, a time stamp, a category) and a formatted text
// written with one formatted-output call, that is in one write under the I/O
// lock: output that other threads send to the same stream cannot come between
// the two. The prefix is joined to the format, so it must hold no "%".

#include <stdarg.h>
#include <stdio.h>

// The character count as UT_vfprintf gives it (negative on failure).
int OV_vfprintPrefixed(FILE *stream, const char *prefix, const char *format, va_list args);

#endif
