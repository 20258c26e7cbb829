#ifndef UT_LIBRARY_H
#define UT_LIBRARY_H

/* Loading shared libraries and looking up their functions. A bare name x means
 * the file libx.so; a platform suffix is dropped first (".dll" in any case, or
 * ".so"), so "x", "x.dll" and "x.so" all mean libx.so. A name that is already a
 * file name of that form (libx.so) and a name holding '/' (a path) are loaded as
 * they stand. */

#include "ut_export.h"

/* The module handle of the library: the one already in the process when there
 * is one, else loaded through the system's search (LD_LIBRARY_PATH, the
 * directory of libovutil.so, the system directories), else from
 * $ORVANE_ENGINE_DIR. NULL on failure, which is logged and left in
 * UT_ErrorMessage as "Loading of library <name> failed::<reason>" (a NULL or
 * empty name as well, with the reason "no library name given"). */
UT_API void *UT_LoadLibrary(const char *name);
/* The same as UT_LoadLibrary. */
UT_API void *UT_Load(const char *name);
/* Releases the handle; 1 on success, 0 on failure. */
UT_API int UT_UnloadLibrary(void *handle);
/* The address of the exported function, or NULL (also for a NULL handle or
 * name). */
UT_API void *UT_GetFunction(void *handle, const char *name);

#endif
