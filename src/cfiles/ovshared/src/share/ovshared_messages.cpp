/*
 * Defines the table of log and pattern messages, whose rows are picked by position, so reordering
 * them changes which message an index issues.
 */
#include "ovshared_messages.h"

// One entry per %s in the text; the length must match the row's parameter count.
static const int two_strings[] = {UT_CMSG_PARAM_STRING, UT_CMSG_PARAM_STRING};
static const int one_string[] = {UT_CMSG_PARAM_STRING};

const UT_Cmsg ovshared_messages[OVSHARED_MESSAGES_COUNT] = {
    {UT_CMSG_CAT_SYSTEM, "ovshared_unmatched_paren", UT_CMSG_SEV_ERROR,
     "internal error: Unmatched parenthesis in log setting for \"%s\": \"%s\"\n", 2, two_strings},
    {UT_CMSG_CAT_SYSTEM, "ovshared_invalid_log_str", UT_CMSG_SEV_ERROR,
     "internal error: Invalid log string: \"%s\"\n", 1, one_string},
    {UT_CMSG_CAT_SYSTEM, "ovshared_cannot_open_log", UT_CMSG_SEV_ERROR,
     "internal error: Unable to open log file \"%s\"\n", 1, one_string},
    {UT_CMSG_CAT_SYSTEM, "ovshared_huge_pattern", UT_CMSG_SEV_WARNING,
     "internal error: regcomp() pattern argument exceeds 256 characters: \"%s...%s\"\n", 2,
     two_strings},
};
