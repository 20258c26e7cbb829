// Class-name wildcard patterns: "*" is the only special character, "." and "/"
// compare equal, and case folding is optional. Matching allocates nothing, since
// it runs for every class the JVM loads.

#include "ut_wildcard.h"

#include <ctype.h>
#include <string.h>

#include "ut_memory.h"

namespace {

// A name as the matcher sees it: the caller's text, optionally behind a virtual
// leading "." (how a default-package class is tried against a pattern whose
// first fixed piece begins with a package separator).
struct Name {
    const char *text;
    size_t length;
    bool dotFirst;

    size_t size() const { return length + (dotFirst ? 1 : 0); }
    char at(size_t i) const
    {
        if (dotFirst)
            return i == 0 ? '.' : text[i - 1];
        return text[i];
    }
};

bool sameChar(char a, char b, bool foldCase)
{
    if (a == b)
        return true;
    if ((a == '.' && b == '/') || (a == '/' && b == '.'))
        return true;
    if (foldCase) {
        return toupper(static_cast<unsigned char>(a)) == toupper(static_cast<unsigned char>(b));
    }
    return false;
}

// Whether the piece stands in the name at position start.
bool pieceAt(const Name &name, size_t start, const char *piece, size_t length, bool foldCase)
{
    for (size_t i = 0; i < length; i++) {
        if (!sameChar(name.at(start + i), piece[i], foldCase))
            return false;
    }
    return true;
}

bool isSeparator(char c)
{
    return c == '.' || c == '/';
}

bool hasPackage(const char *text)
{
    return strchr(text, '.') != nullptr || strchr(text, '/') != nullptr;
}

bool matchWildcard(const UT_Regexp *re, const Name &name)
{
    bool fold = re->foldCase != 0;
    size_t size = name.size();
    if (size < re->minLength)
        return false;
    if (re->prefix && !pieceAt(name, 0, re->prefix, re->prefixLength, fold))
        return false;
    size_t suffixStart = size - re->suffixLength;
    if (re->suffix && !pieceAt(name, suffixStart, re->suffix, re->suffixLength, fold))
        return false;
    // Each middle piece at its leftmost place after the previous one; taking the
    // leftmost place leaves the most room for the pieces that follow.
    size_t from = re->prefixLength;
    for (int p = 0; p < re->middleCount; p++) {
        size_t length = re->middleLength[p];
        bool found = false;
        for (size_t at = from; at + length <= suffixStart; at++) {
            if (pieceAt(name, at, re->middle[p], length, fold)) {
                from = at + length;
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

char *copyRange(const char *start, size_t length)
{
    char *copy = static_cast<char *>(UT_MALLOC(length + 1));
    memcpy(copy, start, length);
    copy[length] = '\0';
    return copy;
}

} // namespace

UT_API UT_Regexp *UT_RegexpMakeExpr(const char *pattern, int foldCase)
{
    if (!pattern)
        return nullptr;
    UT_Regexp *re = static_cast<UT_Regexp *>(UT_MALLOC(sizeof(UT_Regexp)));
    if (pattern[0] == '.') {
        re->noPackage = 1;
        pattern++;
    }
    re->foldCase = foldCase;
    re->pattern = UT_STRALLOC(pattern);
    size_t length = strlen(pattern);
    const char *first = strchr(pattern, '*');
    if (!first) {
        re->exact = 1;
        re->minLength = length;
        return re;
    }
    const char *last = strrchr(pattern, '*');
    if (first > pattern) {
        re->prefixLength = static_cast<size_t>(first - pattern);
        re->prefix = copyRange(pattern, re->prefixLength);
    }
    if (last[1] != '\0') {
        re->suffixLength = strlen(last + 1);
        re->suffix = copyRange(last + 1, re->suffixLength);
    }
    re->minLength = re->prefixLength + re->suffixLength;

    // Middle pieces: the non-empty texts between consecutive "*" (there are at
    // most as many as there are stars).
    int stars = 0;
    for (const char *c = first; c <= last; c++)
        stars += (*c == '*');
    re->middle = static_cast<char **>(UT_MALLOC(sizeof(char *) * stars));
    re->middleLength = static_cast<size_t *>(UT_MALLOC(sizeof(size_t) * stars));
    const char *start = first + 1;
    while (start <= last) {
        const char *end = strchr(start, '*');
        if (end > start) {
            size_t pieceLength = static_cast<size_t>(end - start);
            re->middle[re->middleCount] = copyRange(start, pieceLength);
            re->middleLength[re->middleCount] = pieceLength;
            re->middleCount++;
            re->minLength += pieceLength;
        }
        start = end + 1;
    }
    return re;
}

UT_API int UT_RegexpMatch(const UT_Regexp *re, const char *name)
{
    if (!re || !name || name[0] == '\0')
        return 0;
    if (strcmp(name, "*") == 0)
        return 1;
    bool packaged = hasPackage(name);
    if (re->noPackage && packaged)
        return 0;
    Name plain = {name, strlen(name), false};
    if (re->exact) {
        return plain.size() == re->minLength &&
               pieceAt(plain, 0, re->pattern, re->minLength, re->foldCase != 0);
    }
    if (!packaged && !re->prefix) {
        // A class of the default package against a pattern such as "*.Foo" or
        // "*.Foo*": the separator in the pattern stands for "no package at all".
        if (re->middleCount == 0 && re->suffix && isSeparator(re->suffix[0])) {
            return plain.size() == re->suffixLength - 1 &&
                   pieceAt(plain, 0, re->suffix + 1, re->suffixLength - 1, re->foldCase != 0);
        }
        if (re->middleCount > 0 && isSeparator(re->middle[0][0])) {
            Name dotted = {name, plain.length, true};
            return matchWildcard(re, dotted) ? 1 : 0;
        }
    }
    return matchWildcard(re, plain) ? 1 : 0;
}

UT_API int UT_RegexpSameString(const UT_Regexp *re, const char *name)
{
    if (!re || !name)
        return 0;
    Name plain = {name, strlen(name), false};
    size_t length = strlen(re->pattern);
    return plain.size() == length && pieceAt(plain, 0, re->pattern, length, re->foldCase != 0);
}

UT_API void UT_RegexpDelRegexp(UT_Regexp *re)
{
    if (!re)
        return;
    for (int p = 0; p < re->middleCount; p++)
        UT_FREE(re->middle[p]);
    UT_FREE(re->middle);
    UT_FREE(re->middleLength);
    UT_FREE(re->prefix);
    UT_FREE(re->suffix);
    UT_FREE(re->pattern);
    UT_FREE(re);
}
