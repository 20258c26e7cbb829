// String helpers of the utility library.

#include "ut_string.h"

#include <ctype.h>
#include <string.h>

#include "ut_memory.h"

// Searches, compares, splits and trims NUL-terminated text. The functions share no state, and both
// case-insensitive comparisons go through compareFolded. UT_strtok_r cuts the caller's buffer in
// place and keeps its position in the caller's cursor, while UT_trim leaves its input alone and
// returns a copy.
int UT_EndsWith(const char *text, const char *suffix)
{
    // An empty suffix counts as no match, unlike the empty part in UT_strrstr, which is found at
    // the end of the text.
    if (text == nullptr || suffix == nullptr || *text == '\0' || *suffix == '\0')
        return 0;
    size_t textLength = strlen(text);
    size_t suffixLength = strlen(suffix);
    if (suffixLength > textLength)
        return 0;
    return memcmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

char *UT_strrstr(const char *text, const char *part)
{
    if (text == nullptr || part == nullptr)
        return nullptr;
    size_t textLength = strlen(text);
    size_t partLength = strlen(part);
    if (partLength == 0)
        return const_cast<char *>(text + textLength);
    if (partLength > textLength)
        return nullptr;
    // Starts at the last place where the part still fits, so the first hit is the last occurrence:
    // "ab" in "abab" is found at index 2. Testing for the start before the decrement keeps p
    // inside the text.
    for (const char *p = text + textLength - partLength;; --p) {
        if (memcmp(p, part, partLength) == 0)
            return const_cast<char *>(p);
        if (p == text)
            return nullptr;
    }
}

// Compares at most limit bytes (limit 0: no limit). A NULL text sorts before
// every other text.
static int compareFolded(const char *a, const char *b, size_t limit)
{
    if (a == nullptr || b == nullptr)
        return (a == nullptr ? 0 : 1) - (b == nullptr ? 0 : 1);
    for (size_t i = 0; limit == 0 || i < limit; ++i) {
        int ca = tolower(static_cast<unsigned char>(a[i]));
        int cb = tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca - cb;
        if (ca == '\0')
            break;
    }
    return 0;
}

int UT_strcasecmp(const char *a, const char *b)
{
    return compareFolded(a, b, 0);
}

int UT_strncasecmp(const char *a, const char *b, int n)
{
    // A count of zero or less turns into limit 0, which compares the whole texts.
    return compareFolded(a, b, n > 0 ? static_cast<size_t>(n) : 0);
}

char *UT_strtok_r(char *text, const char *delimiters, char **cursor)
{
    if (cursor == nullptr || delimiters == nullptr)
        return nullptr;
    char *p = text != nullptr ? text : *cursor;
    if (p == nullptr)
        return nullptr;
    // Skipping leading delimiters means empty tokens are not reported: "a,,b" split at "," gives
    // "a", "b", then NULL.
    p += strspn(p, delimiters);
    if (*p == '\0') {
        *cursor = p;
        return nullptr;
    }
    char *token = p;
    p += strcspn(p, delimiters);
    if (*p != '\0')
        *p++ = '\0';
    *cursor = p;
    return token;
}

// The text must not be NULL. The result comes from UT_MALLOC and belongs to the caller, also when
// it is empty.
char *UT_trim(const char *text)
{
    const char *start = text;
    while (*start != '\0' && isspace(static_cast<unsigned char>(*start)))
        ++start;
    const char *end = start + strlen(start);
    while (end > start && isspace(static_cast<unsigned char>(end[-1])))
        --end;
    size_t length = static_cast<size_t>(end - start);
    char *result = static_cast<char *>(UT_MALLOC(length + 1));
    memcpy(result, start, length);
    result[length] = '\0';
    return result;
}
