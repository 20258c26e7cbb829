#ifndef OVSHARED_MESSAGES_H
#define OVSHARED_MESSAGES_H

#include "ut_cmsg.h"

// The shared foundation library's console messages (category system). Each
// deliverable that compiles the library in has its own copy of the table.
extern const UT_Cmsg ovshared_messages[];

// Row indexes of ovshared_messages.
enum {
    ovshared_unmatched_paren = 0, // entry name, rest of the text
    ovshared_invalid_log_str = 1, // the whole setting text
    ovshared_cannot_open_log = 2, // path
    ovshared_huge_pattern = 3,    // two strings
    OVSHARED_MESSAGES_COUNT = 4
};

#endif
