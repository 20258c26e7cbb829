#ifndef LAUNCHERTEXT_H
#define LAUNCHERTEXT_H

// Text helpers that the launcher's sources share: joining strings, the XML
// readers' white space and words, reading a stream whole, and naming a place
// in a parsed text for an error message.

#include <stdio.h>

#include "ovstring.h"

// The two texts one after the other.
OVString operator+(const OVString &left, const OVString &right);

// Tab, line feed, form feed, carriage return and blank: the white space of
// the XML and DTD readers.
inline bool isXmlSpace(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The position of the first character at or after from that is (or, for
// skipXmlSpace, is not) XML white space; the length when there is none.
int skipXmlSpace(const OVString &text, int from);
int findXmlSpace(const OVString &text, int from);

// The position after the first closing text at or after from (a construct
// such as a comment or a processing instruction whose opening text starts at
// from - opened); throws OVException unclosed when there is none.
int skipPast(const OVString &text, int from, const char *closing, const char *unclosed);

enum ReaderTextResult {
    READER_TEXT_READ,
    READER_TEXT_NO_SIZE,   // the stream cannot be measured (seek, tell)
    READER_TEXT_SHORT,     // it ended before its size
    READER_TEXT_READ_ERROR // a read failed
};

// Reads the whole stream, from its start, into text (every byte kept, NUL
// included); text is unchanged unless the result is READER_TEXT_READ.
ReaderTextResult readWholeStream(FILE *file, OVString &text);

// "error parsing DTD at line <n>: <line>": the line number of position in
// text (1 plus the line feeds before it) and that line's text (without a
// carriage return that ends it, and up to a NUL byte).
OVString describeParsePosition(const OVString &text, int position);

// Where the first NUL byte of text stands, -1 when there is none. Neither XML
// nor a DTD holds one, and the readers' names and values, C texts, would end
// at it: the readers refuse it where it stands.
int findNulByte(const OVString &text);

#endif
