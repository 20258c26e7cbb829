// The controller's console messages.

#include "controller_state.h"

namespace {
// One type per argument in call order; sendConsoleMessage walks this list with va_arg, so it must
// match the format and the count.
const int params_s_s[] = {UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_STRING};
} // namespace

// Entries are found by position through the enum in controller_state.h: co_bad_port is 2, the
// third row, so both must keep the same order.
const UT_Cmsg co_messages[] = {
    {UT_CMSG_CAT_SYSTEM, "co_ignore_start", UT_CMSG_SEV_WARNING,
     "Ignoring attempt to start use case when use case already started.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "co_ignore_finish", UT_CMSG_SEV_WARNING,
     "Ignoring attempt to finish use case when no use case started.\n", 0, nullptr},
    {UT_CMSG_CAT_SYSTEM, "co_bad_port", UT_CMSG_SEV_ERROR,
     "Invalid port \"%s\" in \"%s\"; a port is a whole number from 1 to 65535.\n", 2, params_s_s},
};
