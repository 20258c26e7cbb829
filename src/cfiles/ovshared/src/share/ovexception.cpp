/*
 * An exception that owns a heap copy of its message, a null text being stored as an empty one,
 * plus a handler that reports an unhandled exception and ends the process.
 */
#include "ovexception.h"

#include <stdio.h>
#include <stdlib.h>

#include "ovshared_alloc.h"

OVException::OVException(const char *text) : message(ov_strdup(text != nullptr ? text : "")) {}

OVException::OVException(const OVException &other) : message(ov_strdup(other.message)) {}

OVException &OVException::operator=(const OVException &other)
{
    if (this != &other) {
        // Duplicated before the old text is freed.
        char *copy = ov_strdup(other.message);
        free(message);
        message = copy;
    }
    return *this;
}

OVException::~OVException()
{
    free(message);
}

void OVTerminateHandler()
{
    fputs("unhandled exception encountered.\n", stdout);
    fputs("exiting program...\n", stdout);
    fflush(stdout);
    exit(-1);
}
