// Conversion between the JNI's modified UTF-8 and standard UTF-8.

#include "modified_utf8.h"

namespace {

// Converts text between the two encodings in one pass over NUL-terminated bytes, building the
// result in a local string. Going to standard UTF-8, surrogate pairs are joined and other bytes
// are copied without validation. Going to modified UTF-8, each character is validated first and
// four-byte ones are split into pairs.
const char kReplacement[] = "\xef\xbf\xbd";

// The terminating NUL fails this test, so checks chained with && stop at the end of the text and
// never read past it.
bool continuation(unsigned char c)
{
    return (c & 0xc0) == 0x80;
}

// The code point of the three-byte form at s when it encodes a surrogate of
// the given half (0xd800 high, 0xdc00 low), else 0.
unsigned surrogateAt(const unsigned char *s, unsigned half)
{
    if (s[0] != 0xed || !continuation(s[1]) || !continuation(s[2]))
        return 0;
    // ED A0 BD gives 0xd83d, a high half; ED B8 80 gives 0xde00, a low half.
    unsigned code = 0xd000u | ((s[1] & 0x3fu) << 6) | (s[2] & 0x3fu);
    return (code & 0xfc00u) == half ? code : 0;
}

void appendThreeByte(std::string &out, unsigned code)
{
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
}

// The length of the well-formed UTF-8 character at s (1 to 4), 0 when none
// begins there.
int characterLength(const unsigned char *s)
{
    unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (c >= 0xc2 && c <= 0xdf)
        return continuation(s[1]) ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        if (!continuation(s[1]) || !continuation(s[2]))
            return 0;
        if ((c == 0xe0 && s[1] < 0xa0) || (c == 0xed && s[1] >= 0xa0))
            return 0; // an overlong form or a lone surrogate
        return 3;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        if (!continuation(s[1]) || !continuation(s[2]) || !continuation(s[3]))
            return 0;
        if ((c == 0xf0 && s[1] < 0x90) || (c == 0xf4 && s[1] >= 0x90))
            return 0; // overlong, or above U+10FFFF
        return 4;
    }
    return 0;
}

} // namespace

bool fromModifiedUtf8(const char *text, std::string &result)
{
    std::string out;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    while (*s != '\0') {
        if (s[0] == 0xc0 && s[1] == 0x80)
            return false;
        unsigned high = surrogateAt(s, 0xd800);
        // s + 3 is read only after three non-NUL bytes have matched at s.
        unsigned low = high != 0 ? surrogateAt(s + 3, 0xdc00) : 0;
        if (low != 0) {
            // 0xd83d and 0xde00 give 0x10000 + 0xf400 + 0x200 = 0x1f600, written as F0 9F 98 80.
            unsigned code = 0x10000u + ((high - 0xd800u) << 10) + (low - 0xdc00u);
            out += static_cast<char>(0xf0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
            s += 6;
            continue;
        }
        // A surrogate without its partner also passes through here, byte by byte.
        out += static_cast<char>(*s++);
    }
    result.swap(out);
    return true;
}

std::string toModifiedUtf8(const char *text)
{
    std::string out;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    while (*s != '\0') {
        int length = characterLength(s);
        if (length == 0) {
            out += kReplacement;
            // Advancing by one byte lets the next valid character survive: E2 82 41 becomes two
            // replacements and 'A'.
            s++;
        } else if (length == 4) {
            unsigned code = ((s[0] & 0x07u) << 18) | ((s[1] & 0x3fu) << 12) |
                            ((s[2] & 0x3fu) << 6) | (s[3] & 0x3fu);
            // Leaves 20 bits, ten for each half: 0x1f600 becomes 0xf600, which splits into 0xd83d
            // and 0xde00.
            code -= 0x10000u;
            appendThreeByte(out, 0xd800u + (code >> 10));
            appendThreeByte(out, 0xdc00u + (code & 0x3ffu));
            s += 4;
        } else {
            out.append(reinterpret_cast<const char *>(s), static_cast<size_t>(length));
            s += length;
        }
    }
    return out;
}
