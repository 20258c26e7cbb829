// Conversion between the locale's code set and UTF-8 through iconv.

#include "ut_codepage.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <string.h>

#include "ut_memory.h"

namespace {

const char UTF8[] = "UTF-8";

bool isUtf8(const char *codeset)
{
    return codeset != nullptr &&
           (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

// The text converted from one code set to another; NULL when iconv cannot
// convert it (an unknown code set, an invalid or unrepresentable sequence).
char *convert(const char *text, const char *from, const char *to)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;

    size_t length = strlen(text);
    size_t capacity = length * 2 + 16;
    char *result = static_cast<char *>(UT_MALLOC(capacity));
    char *in = const_cast<char *>(text);
    size_t inLeft = length;
    char *out = result;
    size_t outLeft = capacity - 1; // room for the NUL
    bool ok = true;
    bool flushing = false;
    for (;;) {
        // After the input is used up, a call with NULL input writes a stateful
        // target's closing shift sequence.
        size_t rc = flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft)
                             : iconv(cd, &in, &inLeft, &out, &outLeft);
        if (rc != static_cast<size_t>(-1)) {
            if (flushing)
                break;
            flushing = true;
            continue;
        }
        if (errno != E2BIG) {
            ok = false;
            break;
        }
        size_t used = static_cast<size_t>(out - result);
        capacity *= 2;
        result = static_cast<char *>(UT_REALLOC(result, capacity));
        out = result + used;
        outLeft = capacity - 1 - used;
    }
    iconv_close(cd);
    if (!ok) {
        UT_FREE(result);
        return nullptr;
    }
    *out = '\0';
    return result;
}

char *convertOrCopy(const char *text, bool toUtf8)
{
    if (text == nullptr)
        return nullptr;
    const char *local = nl_langinfo(CODESET);
    if (!isUtf8(local) && local != nullptr && *local != '\0') {
        char *converted = toUtf8 ? convert(text, local, UTF8) : convert(text, UTF8, local);
        if (converted != nullptr)
            return converted;
    }
    return UT_STRALLOC(text);
}

} // namespace

char *UT_EncodeUTF(const char *text)
{
    return convertOrCopy(text, true);
}

char *UT_DecodeUTF(const char *text)
{
    return convertOrCopy(text, false);
}
