#ifndef MODIFIED_UTF8_H
#define MODIFIED_UTF8_H

// Texts as the JNI string functions give and take them (modified UTF-8: a
// character above U+FFFF as the two three-byte forms of its UTF-16 surrogates,
// the character U+0000 as the bytes C0 80) and as the system uses them
// (standard UTF-8). The JNI natives of the user interface and of the installer
// both compile this in.

#include <string>

// Standard UTF-8 of a modified UTF-8 text: a surrogate pair becomes the one
// four-byte character; everything else is kept as it stands. false (result
// untouched) when the text holds U+0000, which no system text can carry.
bool fromModifiedUtf8(const char *text, std::string &result);

// Modified UTF-8 of a UTF-8 text, ready for NewStringUTF: a four-byte
// character becomes its surrogate pair, and a byte that begins no well-formed
// character becomes U+FFFD, so the JVM is never handed malformed text.
std::string toModifiedUtf8(const char *text);

#endif
