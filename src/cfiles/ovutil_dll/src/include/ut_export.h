#ifndef UT_EXPORT_H
#define UT_EXPORT_H

/* Everything is built with hidden visibility; a function or data word of the
 * utility library's interface is marked with UT_API (plain C linkage, exported).
 * The linker's version script keeps the export list to UT_* and ut_orvane_*. */
#ifdef __cplusplus
#define UT_EXTERN_C extern "C"
#else
#define UT_EXTERN_C extern
#endif

#define UT_API UT_EXTERN_C __attribute__((visibility("default")))

/* Formats checked by the compiler where the conversions are the standard ones. */
#define UT_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))

#endif
