// Text helpers of the launcher's sources.

#include "launchertext.h"

#include <string.h>

#include "ovexception.h"
#include "ut_files.h"

// Small helpers for joining, scanning and reading text and for describing a parse error. The
// scanners take a start index and return a new one, so calls can be chained; nothing here keeps
// state between calls.
OVString operator+(const OVString &left, const OVString &right)
{
    OVString joined(left);
    joined += right;
    return joined;
}

int skipXmlSpace(const OVString &text, int from)
{
    while (from < text.length() && isXmlSpace(text[from]))
        from++;
    return from;
}

int findXmlSpace(const OVString &text, int from)
{
    while (from < text.length() && !isXmlSpace(text[from]))
        from++;
    return from;
}

// Returns the index just after the closing text: for "<!--a-->" from 4 with "-->", the match is at
// 5 and the result is 8. Without a match it throws with the caller's message.
int skipPast(const OVString &text, int from, const char *closing, const char *unclosed)
{
    int at = text.indexOf(closing, from);
    if (at < 0)
        throw OVException(unclosed);
    return at + static_cast<int>(strlen(closing));
}

// Finds the size by seeking to the end, so the stream must be seekable. text is assigned only
// after a complete read and is otherwise unchanged.
ReaderTextResult readWholeStream(FILE *file, OVString &text)
{
    if (UT_fseeko(file, 0, SEEK_END) != 0)
        return READER_TEXT_NO_SIZE;
    int64_t size = UT_ftello(file);
    // Sizes above the largest 32-bit int are refused, as string positions here are ints.
    if (size < 0 || size > 0x7fffffff || UT_fseeko(file, 0, SEEK_SET) != 0)
        return READER_TEXT_NO_SIZE;
    OVString bytes;
    char buffer[8192];
    int64_t total = 0;
    while (total < size) {
        size_t wanted = size - total < static_cast<int64_t>(sizeof buffer)
                            ? static_cast<size_t>(size - total)
                            : sizeof buffer;
        size_t got = fread(buffer, 1, wanted, file);
        if (got == 0)
            break;
        for (size_t i = 0; i < got; i++)
            bytes += buffer[i];
        total += static_cast<int64_t>(got);
    }
    // Tested before the length, so a read error is not reported as a short file.
    if (ferror(file))
        return READER_TEXT_READ_ERROR;
    if (total < size)
        return READER_TEXT_SHORT;
    text = bytes;
    return READER_TEXT_READ;
}

OVString describeParsePosition(const OVString &text, int position)
{
    if (position > text.length())
        position = text.length();
    if (position < 0)
        position = 0;
    int line = 1;
    int lineStart = 0;
    for (int i = 0; i < position; i++)
        if (text[i] == '\n') {
            line++;
            lineStart = i + 1;
        }
    int lineEnd = text.indexOf('\n', lineStart);
    if (lineEnd < 0)
        lineEnd = text.length();
    // The shown line also stops at a NUL byte.
    int nul = text.indexOf('\0', lineStart);
    if (nul >= 0 && nul < lineEnd)
        lineEnd = nul;
    // A line ended by CR LF is shown without its CR.
    if (lineEnd > lineStart && text[lineEnd - 1] == '\r')
        lineEnd--;
    OVString place("error parsing DTD at line ");
    place += OVString::valueOf(line);
    place += ": ";
    place += text.substring(lineStart, lineEnd);
    return place;
}

int findNulByte(const OVString &text)
{
    for (int i = 0; i < text.length(); i++)
        if (text[i] == '\0')
            return i;
    return -1;
}
