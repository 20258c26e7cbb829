#ifndef OVTOKENIZER_H
#define OVTOKENIZER_H

#include <stdio.h>

// Splits a text at any of a set of delimiter bytes. A run of delimiters ends one
// token, so a text that starts with delimiters gives one empty token first and
// trailing delimiters add none.
class OVTokenizer {
public:
    // NULL for either argument throws OVException "OVTokenizer cannot take null
    // values in constructor".
    OVTokenizer(const char *text, const char *delimiters);
    // Reads the whole stream, from its start when it can seek, as the text.
    OVTokenizer(FILE *stream, const char *delimiters);
    ~OVTokenizer();
    OVTokenizer(const OVTokenizer &) = delete;
    OVTokenizer &operator=(const OVTokenizer &) = delete;

    bool hasMoreTokens() const { return position < length; }
    // Copies the next token and a NUL into buffer, which must hold
    // nextTokenLength() bytes; throws OVException "no more tokens" at the end.
    void nextToken(char *buffer);
    // The buffer size the next token needs (its length + 1); -1 at the end.
    int nextTokenLength() const;
    // The tokens left from the current position on.
    int countTokens() const;
    // Index of the first delimiter at or after position; the length when none.
    int findDelimiter(int position) const;

private:
    void init(char *ownedText, int textLength, const char *delimiters);
    bool isDelimiter(char c) const;
    int skipDelimiters(int position) const;

    char *text;
    char *delimiters;
    int delimiterCount;
    int position;
    int length;
    signed char maxDelimiter;
};

#endif
