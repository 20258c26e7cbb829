/*
 * Implements a growable byte string that owns its buffer and keeps an explicit length, so embedded
 * NUL bytes count in comparisons and searches. The buffer holds capacity + 1 bytes with a NUL at
 * buffer[len], and the mutating methods keep both facts true. Appending goes through reserve() and
 * then append(); searches return -1 when nothing is found, while bad indexes throw OVException.
 * Case and space tests follow the C locale functions.
 */
#include "ovstring.h"

#include <ctype.h>
#include <stdarg.h>
#include <string.h>

#include <istream>
#include <ostream>
#include <string>

#include "ovexception.h"
#include "ut_io.h"

OVString::OVString() : buffer(new char[1]), capacity(0), len(0)
{
    buffer[0] = '\0';
}

// Null text gives an empty string.
OVString::OVString(const char *text)
    : OVString(text != nullptr ? text : "", text != nullptr ? (int)strlen(text) : 0)
{}

// Copies exactly length bytes, so text needs no terminator and may contain NULs.
OVString::OVString(const char *text, int length)
    : buffer(new char[length + 1]), capacity(length), len(length)
{
    memcpy(buffer, text, (size_t)length);
    buffer[length] = '\0';
}

OVString::OVString(const OVString &other) : OVString(other.buffer, other.len) {}

OVString::~OVString()
{
    delete[] buffer;
}

// Only grows. newCapacity leaves out the terminator, hence the extra byte here and the len + 1
// bytes copied.
void OVString::reserve(int newCapacity)
{
    if (newCapacity <= capacity)
        return;
    char *grown = new char[newCapacity + 1];
    memcpy(grown, buffer, (size_t)len + 1);
    delete[] buffer;
    buffer = grown;
    capacity = newCapacity;
}

// Does not check for room: the caller must have reserved len + length first, and text must not
// overlap the destination.
void OVString::append(const char *text, int length)
{
    memcpy(buffer + len, text, (size_t)length);
    len += length;
    buffer[len] = '\0';
}

char OVString::charAt(int i) const
{
    if (i < 0 || i >= len)
        throw OVException("index out of range");
    return buffer[i];
}

char &OVString::operator[](int i)
{
    if (i < 0 || i >= len)
        throw OVException("index out of range");
    return buffer[i];
}

char OVString::operator[](int i) const
{
    return charAt(i);
}

// Bytes compare as unsigned values. When the shared part is equal the shorter string sorts first:
// "ab" against "abc" gives 2 - 3, returned as -1.
int OVString::compareTo(const OVString &s) const
{
    int shorter = len < s.len ? len : s.len;
    int c = memcmp(buffer, s.buffer, (size_t)shorter);
    if (c == 0)
        c = len - s.len;
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool OVString::equals(const OVString &s) const
{
    return len == s.len && memcmp(buffer, s.buffer, (size_t)len) == 0;
}

bool OVString::equalsIgnoreCase(const OVString &s) const
{
    if (len != s.len)
        return false;
    for (int i = 0; i < len; i++) {
        if (tolower((unsigned char)buffer[i]) != tolower((unsigned char)s.buffer[i]))
            return false;
    }
    return true;
}

OVString &OVString::operator=(const OVString &s)
{
    if (this == &s)
        return *this;
    // A large enough buffer is reused, so capacity never shrinks here. The new block is allocated
    // before the old one is deleted, so a throwing new leaves this string intact.
    if (capacity < s.len) {
        char *fresh = new char[s.len + 1];
        delete[] buffer;
        buffer = fresh;
        capacity = s.len;
    }
    memcpy(buffer, s.buffer, (size_t)s.len + 1);
    len = s.len;
    return *this;
}

OVString &OVString::operator+=(char c)
{
    // Doubling keeps repeated single appends cheap, and the + 2 gets growth started from zero: 0,
    // 2, 6, 14.
    if (len >= capacity)
        reserve(capacity * 2 + 2);
    append(&c, 1);
    return *this;
}

OVString &OVString::operator+=(const OVString &s)
{
    // Appending a string to itself goes through a copy, so source and destination are separate
    // buffers.
    if (this == &s) {
        OVString copy(s);
        return *this += copy;
    }
    if (len + s.len > capacity)
        reserve(len + s.len);
    append(s.buffer, s.len);
    return *this;
}

bool OVString::startsWith(const OVString &s, int offset) const
{
    // Also covers an s longer than the text: with lengths 3 and 5 the limit is -2, so offset 0 is
    // refused before memcmp could read past the end.
    if (offset < 0 || offset > len - s.len)
        return false;
    return memcmp(buffer + offset, s.buffer, (size_t)s.len) == 0;
}

bool OVString::endsWith(const OVString &s) const
{
    // When s is longer the offset is negative, which startsWith() rejects.
    return startsWith(s, len - s.len);
}

int OVString::indexOf(char c, int from) const
{
    if (from < 0)
        from = 0;
    if (len == 0 || from >= len)
        return -1;
    const void *found = memchr(buffer + from, c, (size_t)(len - from));
    return found != nullptr ? (int)((const char *)found - buffer) : -1;
}

int OVString::indexOf(const OVString &s, int from) const
{
    if (from < 0)
        from = 0;
    if (len == 0 || from >= len)
        return -1;
    // The last start that still fits is len - s.len, for example 3 for lengths 5 and 2. An empty s
    // matches at from itself, but only when from is inside the text.
    for (int k = from; k <= len - s.len; k++) {
        if (memcmp(buffer + k, s.buffer, (size_t)s.len) == 0)
            return k;
    }
    return -1;
}

int OVString::lastIndexOf(char c, int from) const
{
    // A from beyond the end finds nothing here, whereas the string overload moves it back to the
    // last possible start.
    if (from < 0 || from >= len)
        return -1;
    for (int k = from; k >= 0; k--) {
        if (buffer[k] == c)
            return k;
    }
    return -1;
}

int OVString::lastIndexOf(const OVString &s, int from) const
{
    // Every start k <= from with s wholly inside [k, len) is a candidate, as in
    // Java's String.lastIndexOf, including k == 0 and s equal to the whole text.
    if (s.len == 0 || from < 0)
        return -1;
    // Negative when s is longer than the text, in which case the loop below never runs.
    int lastStart = len - s.len;
    if (from > lastStart)
        from = lastStart;
    for (int k = from; k >= 0; k--) {
        if (memcmp(buffer + k, s.buffer, (size_t)s.len) == 0)
            return k;
    }
    return -1;
}

OVString OVString::substring(int begin, int end) const
{
    // Bounds given in reverse are swapped, so (4, 1) means the same as (1, 4). After that,
    // checking end against len and begin against 0 covers both bounds.
    if (end < begin) {
        int t = begin;
        begin = end;
        end = t;
    }
    if (end > len || begin < 0)
        throw OVException("Index out of range with substring");
    return OVString(buffer + begin, end - begin);
}

OVString OVString::toLowerCase() const
{
    OVString result(*this);
    // The cast matters because tolower() is undefined for negative values other than EOF, and char
    // may be signed.
    for (int i = 0; i < len; i++)
        result.buffer[i] = (char)tolower((unsigned char)buffer[i]);
    return result;
}

OVString OVString::toUpperCase() const
{
    OVString result(*this);
    for (int i = 0; i < len; i++)
        result.buffer[i] = (char)toupper((unsigned char)buffer[i]);
    return result;
}

OVString OVString::trim() const
{
    int begin = 0;
    int end = len;
    while (begin < end && isspace((unsigned char)buffer[begin]))
        begin++;
    // Stops at begin, so text made only of spaces gives an empty string.
    while (end > begin && isspace((unsigned char)buffer[end - 1]))
        end--;
    return OVString(buffer + begin, end - begin);
}

void OVString::replace(char c1, char c2)
{
    for (int i = 0; i < len; i++) {
        if (buffer[i] == c1)
            buffer[i] = c2;
    }
}

void OVString::replace(const OVString &s1, const OVString &s2)
{
    // An empty s1 would match at every position without advancing i, and the loop would never end.
    if (s1.len == 0)
        return;
    // The result is built separately, so s1 or s2 may be this same string. Matches are taken from
    // the left and inserted text is not searched again: replacing "aa" by "b" in "aaa" gives "ba".
    OVString result;
    int i = 0;
    while (i < len) {
        if (startsWith(s1, i)) {
            result += s2;
            i += s1.len;
        } else {
            result += buffer[i++];
        }
    }
    *this = result;
}

// Only shortens; a negative n empties the string, and the capacity stays for later appends.
void OVString::truncate(int n)
{
    if (n < 0)
        n = 0;
    if (n < len) {
        len = n;
        buffer[n] = '\0';
    }
}

void OVString::format(const char *fmt, ...)
{
    if (fmt == nullptr)
        return;
    // A first guess only. For "%d" with 123456 it is 4 bytes; the call reports 6, so the second
    // round uses 7.
    size_t size = strlen(fmt) * 2;
    if (size == 0)
        size = 1;
    for (;;) {
        char *out = new char[size];
        // The argument list is restarted for each attempt because formatting consumes it.
        va_list args;
        va_start(args, fmt);
        int n = UT_vsnprintf(out, size, fmt, args);
        va_end(args);
        // A formatting error leaves the string as it was.
        if (n < 0) {
            delete[] out;
            return;
        }
        // The old contents are replaced only after formatting is done, so an argument may point
        // into this string's own buffer.
        if ((size_t)n < size) {
            *this = OVString(out, n);
            delete[] out;
            return;
        }
        delete[] out;
        size = (size_t)n + 1;
    }
}

OVString OVString::valueOf(bool b)
{
    return OVString(b ? "true" : "false");
}

OVString OVString::valueOf(int i)
{
    OVString s;
    s.format("%d", i);
    return s;
}

OVString OVString::valueOf(unsigned int u)
{
    OVString s;
    s.format("%u", u);
    return s;
}

OVString OVString::valueOf(char c)
{
    // Passing the length keeps a NUL character as a string of length 1.
    return OVString(&c, 1);
}

OVString OVString::valueOf(const char *text)
{
    return OVString(text);
}

OVString OVString::valueOf(float f)
{
    OVString s;
    s.format("%f", (double)f);
    return s;
}

OVString OVString::valueOf(long l)
{
    OVString s;
    s.format("%ld", l);
    return s;
}

OVString OVString::valueOf(unsigned long ul)
{
    OVString s;
    s.format("%lu", ul);
    return s;
}

std::ostream &operator<<(std::ostream &out, const OVString &s)
{
    return out.write(s.c_str(), s.length());
}

std::istream &operator>>(std::istream &in, OVString &s)
{
    std::string word;
    // Reads one word up to white space; s keeps its value when the read fails.
    if (in >> word)
        s = OVString(word.c_str());
    return in;
}
