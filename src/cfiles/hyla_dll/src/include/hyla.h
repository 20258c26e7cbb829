#ifndef HY_HYLA_H
#define HY_HYLA_H

/* The class-file and bytecode library: set-up, tear-down and diagnostics. */

#include "hyExport.h"

/* Sets the library up; a second call does nothing. */
HY_API void initialize_hyla_dll(void);
/* Tears every heap and pool down. The library is not used again afterwards:
 * making a pooled object then is the internal error "initialized_dll". */
HY_API void finalize_hyla_dll(void);

/* Kept for callers that expect them; they do nothing. */
HY_API void HY_clearPools(void);
HY_API void HY_PrintHeaps(void);

/* Objects the library's heaps have handed out and not taken back (linked-list
 * nodes parked on the free-node list are not counted), plus the live list
 * enumerations of the general heap. A diagnostic: a failed call that created
 * objects leaves this count where it was. */
HY_API unsigned long HY_CountLiveObjects(void);

#endif
