// The controller's console messages.

#include "controller_state.h"

const UT_Cmsg co_messages[] = {
    {UT_CMSG_CAT_SYSTEM, "co_ignore_start", UT_CMSG_SEV_WARNING,
     "Ignoring attempt to start use case when use case already started.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "co_ignore_finish", UT_CMSG_SEV_WARNING,
     "Ignoring attempt to finish use case when no use case started.\n", 0, nullptr},
};
