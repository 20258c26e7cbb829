/*
 * Splits a private copy of a text, taken from a string or a stream, at any of a set of delimiter
 * bytes. Both constructors end in init(), and position then marks where the next token starts.
 * nextToken() copies a token and moves past the whole run of delimiters after it, while
 * countTokens() makes the same walk without moving position. Leading delimiters are not skipped,
 * so ",a,,b" gives an empty token, "a" and "b".
 */
#include "ovtokenizer.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "ovexception.h"
#include "ovshared_alloc.h"

static const char null_argument[] = "OVTokenizer cannot take null values in constructor";

OVTokenizer::OVTokenizer(const char *source, const char *delims)
{
    if (source == nullptr || delims == nullptr)
        throw OVException(null_argument);
    // Lengths and positions are ints, so longer text is cut at INT_MAX.
    size_t n = strlen(source);
    if (n > INT_MAX)
        n = INT_MAX;
    init(ov_strndup(source, n), (int)n, delims);
}

OVTokenizer::OVTokenizer(FILE *stream, const char *delims)
{
    if (stream == nullptr || delims == nullptr)
        throw OVException(null_argument);
    // From the start when the stream can seek; a pipe is read from where it is.
    // Read to the end rather than trusting a size taken beforehand, so a stream
    // that cannot tell its size still gives all of its text.
    fseek(stream, 0, SEEK_SET);
    size_t size = 0;
    size_t room = 4096;
    char *data = (char *)ov_calloc(room + 1, 1);
    for (;;) {
        size_t got = fread(data + size, 1, room - size, stream);
        size += got;
        // A short read means the end of the stream or an error. A stream of exactly 4096 bytes
        // fills the block, so one more round reads 0 bytes and stops.
        if (size < room || size >= (size_t)INT_MAX)
            break;
        room *= 2;
        char *bigger = (char *)ov_calloc(room + 1, 1);
        memcpy(bigger, data, size);
        free(data);
        data = bigger;
    }
    if (size > INT_MAX)
        size = INT_MAX;
    data[size] = '\0';
    init(data, (int)size, delims);
}

// Takes over ownedText, which the destructor releases with free(), but copies delims.
void OVTokenizer::init(char *ownedText, int textLength, const char *delims)
{
    text = ownedText;
    length = textLength;
    position = 0;
    delimiterCount = (int)strlen(delims);
    delimiters = ov_strdup(delims);
    // The largest delimiter as a signed byte lets isDelimiter() reject most characters without a
    // search: for ", " it is 44, so 'a' (97) fails at once.
    maxDelimiter = SCHAR_MIN;
    for (int i = 0; i < delimiterCount; i++) {
        if ((signed char)delimiters[i] > maxDelimiter)
            maxDelimiter = (signed char)delimiters[i];
    }
}

OVTokenizer::~OVTokenizer()
{
    free(text);
    free(delimiters);
}

bool OVTokenizer::isDelimiter(char c) const
{
    if (delimiterCount == 0 || (signed char)c > maxDelimiter)
        return false;
    // memchr, not strchr: a NUL byte read from a stream is never a delimiter.
    return memchr(delimiters, c, (size_t)delimiterCount) != nullptr;
}

int OVTokenizer::findDelimiter(int from) const
{
    if (from < 0)
        from = 0;
    for (int i = from; i < length; i++) {
        if (isDelimiter(text[i]))
            return i;
    }
    // With no delimiter left, the token runs to the end of the text.
    return length;
}

int OVTokenizer::skipDelimiters(int from) const
{
    while (from < length && isDelimiter(text[from]))
        from++;
    return from;
}

// The buffer must hold nextTokenLength() bytes, asked for before this call because position moves
// here.
void OVTokenizer::nextToken(char *buffer)
{
    if (position >= length)
        throw OVException("no more tokens");
    int end = findDelimiter(position);
    memcpy(buffer, text + position, (size_t)(end - position));
    buffer[end - position] = '\0';
    position = skipDelimiters(end);
}

int OVTokenizer::nextTokenLength() const
{
    if (position >= length)
        return -1;
    // Counts the terminating NUL: "ab,c" gives 3 for its first token.
    return findDelimiter(position) - position + 1;
}

int OVTokenizer::countTokens() const
{
    int n = 0;
    for (int at = position; at < length; at = skipDelimiters(findDelimiter(at)))
        n++;
    return n;
}
