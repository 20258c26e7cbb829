// Texts from callers in the class file's own encoding (modified UTF-8).

#include "modifiedUtf8.h"

#include <stdint.h>
#include <string.h>

#include "errorMsg.h"

#define HY_MUTF8_SOURCE "ClassInfo\\modifiedUtf8"

namespace hyla {

namespace {

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the sequence at s (at most n bytes) when it is one the class
// file keeps as it stands: ASCII without NUL, C0 80, or a two- or three-byte
// sequence that is not overlong (a three-byte surrogate half included, which is
// how the class file holds characters above U+FFFF). 0 otherwise.
size_t keptLength(const unsigned char *s, size_t n)
{
    unsigned char c = s[0];
    if (c != 0 && c < 0x80)
        return 1;
    if (c == 0xC0)
        return n >= 2 && s[1] == 0x80 ? 2 : 0;
    if (c >= 0xC2 && c <= 0xDF)
        return n >= 2 && isContinuation(s[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (n < 3 || !isContinuation(s[1]) || !isContinuation(s[2]))
            return 0;
        return c == 0xE0 && s[1] < 0xA0 ? 0 : 3; // E0 80..9F would be overlong
    }
    return 0;
}

// The code point of a four-byte sequence at s, or 0 when it is none.
uint32_t fourByteCharacter(const unsigned char *s, size_t n)
{
    if (n < 4 || s[0] < 0xF0 || s[0] > 0xF4 || !isContinuation(s[1]) || !isContinuation(s[2]) ||
        !isContinuation(s[3]))
        return 0;
    uint32_t code = (uint32_t(s[0] & 0x07) << 18) | (uint32_t(s[1] & 0x3F) << 12) |
                    (uint32_t(s[2] & 0x3F) << 6) | uint32_t(s[3] & 0x3F);
    return code >= 0x10000 && code <= 0x10FFFF ? code : 0;
}

void putThreeBytes(std::string &out, uint32_t unit)
{
    out += char(0xE0 | (unit >> 12));
    out += char(0x80 | ((unit >> 6) & 0x3F));
    out += char(0x80 | (unit & 0x3F));
}

} // namespace

ModifiedUtf8::ModifiedUtf8(const char *text) : ModifiedUtf8(text, strlen(text)) {}

ModifiedUtf8::ModifiedUtf8(const char *text, size_t length)
    : given(text), givenLength(length), converted(false)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < length;) {
        size_t n = keptLength(s + i, length - i);
        if (n == 0) {
            convert(text, length);
            return;
        }
        i += n;
    }
}

void ModifiedUtf8::convert(const char *text, size_t length)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    form.reserve(length + length / 2);
    for (size_t i = 0; i < length;) {
        size_t n = keptLength(s + i, length - i);
        if (n != 0) {
            form.append(text + i, n);
            i += n;
            continue;
        }
        if (s[i] == 0) {
            form += char(0xC0);
            form += char(0x80);
            i += 1;
            continue;
        }
        uint32_t code = fourByteCharacter(s + i, length - i);
        HY_CHECK_ASSERT(code != 0, "text is UTF-8", HY_MUTF8_SOURCE);
        code -= 0x10000;
        putThreeBytes(form, 0xD800 + (code >> 10));
        putThreeBytes(form, 0xDC00 + (code & 0x3FF));
        i += 4;
    }
    converted = true;
}

} // namespace hyla
