#ifndef UT_SYSTEM_H
#define UT_SYSTEM_H

/* Facts about the computer, the user and the process. */

#include "ut_export.h"

/* New heap text (release with UT_free) holding the user's login name; NULL when
 * it cannot be found. */
UT_API char *UT_GetUserName(void);

#endif
