#ifndef UT_OPTIONS_INTERNAL_H
#define UT_OPTIONS_INTERNAL_H

// Helpers shared by the option sources of the utility library (not exported).

#include <ctype.h>
#include <stddef.h>

#include "ut_options.h"

// Names compare byte by byte through tolower.
inline bool ut_optionEqualNoCase(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        int ca = tolower(static_cast<unsigned char>(*a));
        int cb = tolower(static_cast<unsigned char>(*b));
        if (ca != cb) {
            return false;
        }
        if (ca == 0) {
            return true;
        }
    }
}

// True when name begins with prefix, without regard to case; a NULL or empty
// prefix matches every name.
inline bool ut_optionNameHasPrefix(const char *name, const char *prefix)
{
    if (prefix == nullptr) {
        return true;
    }
    for (; *prefix != '\0'; ++name, ++prefix) {
        if (tolower(static_cast<unsigned char>(*name)) !=
            tolower(static_cast<unsigned char>(*prefix))) {
            return false;
        }
    }
    return true;
}

// A heap copy of the bytes [begin, end).
char *ut_optionCopyRange(const char *begin, const char *end);

// Appends the option after tail, the last node of *list (NULL when the list is
// empty), and returns the new last node: for building a list in one pass
// without walking it for each append.
UT_OptionList *ut_optionAppendAtTail(UT_OptionList **list, UT_OptionList *tail, UT_Option *option);

// The first node holding an option of that name; NULL when none.
UT_OptionList *ut_optionFindNode(UT_OptionList *list, const char *name);

// Unlinks the node from *list, frees it and returns its option.
UT_Option *ut_optionUnlink(UT_OptionList **list, UT_OptionList *node);

// The process environment, read and changed (src/posix).
const char *ut_optionsGetEnv(const char *name);
void ut_optionsUnsetEnv(const char *name);

#endif
