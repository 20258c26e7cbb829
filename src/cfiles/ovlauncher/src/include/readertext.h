#ifndef READERTEXT_H
#define READERTEXT_H

// The text that the launcher's XML and DTD readers parse: read whole from a
// stream, and a place in it named for an error message.

#include <stdio.h>

#include "ovstring.h"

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
// carriage return that ends it).
OVString describeParsePosition(const OVString &text, int position);

#endif
