#include "ovprefixedprint.h"

#include <stdlib.h>
#include <string.h>

#include "ut_io.h"

int OV_vfprintPrefixed(FILE *stream, const char *prefix, const char *format, va_list args)
{
    if (prefix == nullptr || *prefix == '\0' || format == nullptr)
        return UT_vfprintf(stream, format, args);
    size_t prefixLength = strlen(prefix);
    size_t formatLength = strlen(format);
    char local[512];
    char *joined = local;
    if (prefixLength + formatLength + 1 > sizeof local) {
        // Plain malloc: this also prints the message of a failed allocation.
        joined = static_cast<char *>(malloc(prefixLength + formatLength + 1));
        if (joined == nullptr) {
            // No room to join them: print in two calls rather than not at all.
            int first = UT_fprintf(stream, "%s", prefix);
            int second = UT_vfprintf(stream, format, args);
            return first < 0 || second < 0 ? -1 : first + second;
        }
    }
    memcpy(joined, prefix, prefixLength);
    memcpy(joined + prefixLength, format, formatLength + 1);
    int written = UT_vfprintf(stream, joined, args);
    if (joined != local)
        free(joined);
    return written;
}
