#ifndef HY_EXPORT_H
#define HY_EXPORT_H

/* The library is built with hidden visibility; what it offers is marked here.
 * HY_CLASS marks an exported class (all its members), HY_API a plain function or
 * data word with C linkage, HY_CPP_API a C++ function (an overloaded operator). */
#define HY_CLASS __attribute__((visibility("default")))
#ifdef __cplusplus
#define HY_API extern "C" __attribute__((visibility("default")))
#else
#define HY_API extern __attribute__((visibility("default")))
#endif
#define HY_CPP_API __attribute__((visibility("default")))

#endif
