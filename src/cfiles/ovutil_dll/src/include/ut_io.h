#ifndef UT_IO_H
#define UT_IO_H

/* The formatted-output family every deliverable uses instead of the runtime's
 * printf: the standard conversions (through trio; "%ld" is 64-bit) plus two of
 * the system's own:
 *   "%<utf8:s>"   a string argument printed unchanged (marks UTF-8 text);
 *   "%<utf8:c>"   a character argument printed as a one-character string;
 *   "%<cmsg:date>" a pointer to a 64-bit count of nanoseconds since 1970-01-01
 *                 00:00 UTC, printed as local "YYYY-MM-DD HH:MM:SS.mmm".
 * Each output call is formatted whole and written with one write, under the I/O
 * lock handed to UT_io_initialize, so lines of different threads never mix.
 *
 * No printf format attributes here: the compiler would reject the user-defined
 * conversions. */

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include "ut_export.h"

/* A lock or unlock function of the I/O lock; its result is ignored. */
typedef int (*UT_IoLockFunction)(void);

/* First call only: registers the user conversions and, when both functions are
 * given, the I/O lock functions. Later calls do nothing. */
UT_API void UT_io_initialize(UT_IoLockFunction enter, UT_IoLockFunction leave);

/* On standard output; the character count (trio's negative code on error). */
UT_API int UT_printf(const char *format, ...);
UT_API int UT_vprintf(const char *format, va_list args);
/* On the stream; the character count (negative on error). */
UT_API int UT_fprintf(FILE *stream, const char *format, ...);
UT_API int UT_vfprintf(FILE *stream, const char *format, va_list args);
/* Into the buffer, without a bound; the character count. */
UT_API int UT_sprintf(char *buffer, const char *format, ...);
/* At most size - 1 characters and a NUL; the length the full text would have. */
UT_API int UT_snprintf(char *buffer, size_t size, const char *format, ...);
UT_API int UT_vsnprintf(char *buffer, size_t size, const char *format, va_list args);

/* Sets the quiet flag of UT_Output; returns the previous one. */
UT_API int UT_SetQuietOutput(int quiet);
/* On standard error, flushed, unless the quiet flag is set; the character
 * count, or the quiet flag's value when quiet. */
UT_API int UT_Output(const char *format, ...);

#endif
