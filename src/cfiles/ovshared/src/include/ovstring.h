#ifndef OVSTRING_H
#define OVSTRING_H

#include <iosfwd>

// A byte string modelled on Java's String, but mutable. Indexes are byte
// positions; comparisons are of unsigned bytes. Misuse throws OVException.
class OVString {
public:
    OVString();
    // A copy of the text; NULL counts as "".
    OVString(const char *text);
    OVString(const OVString &other);
    virtual ~OVString();

    int length() const { return len; }
    int getCapacity() const { return capacity; }
    const char *c_str() const { return buffer; }

    // i not below the length (or negative) throws OVException "index out of range".
    char charAt(int i) const;
    char &operator[](int i);
    char operator[](int i) const;

    // -1, 0 or 1.
    int compareTo(const OVString &s) const;
    bool equals(const OVString &s) const;
    bool equalsIgnoreCase(const OVString &s) const;
    bool operator==(const OVString &s) const { return equals(s); }
    bool operator!=(const OVString &s) const { return !equals(s); }
    bool operator<(const OVString &s) const { return compareTo(s) < 0; }
    bool operator>(const OVString &s) const { return compareTo(s) > 0; }
    bool operator<=(const OVString &s) const { return compareTo(s) <= 0; }
    bool operator>=(const OVString &s) const { return compareTo(s) >= 0; }

    OVString &operator=(const OVString &s);
    OVString &operator+=(char c);
    OVString &operator+=(const OVString &s);
    OVString &concat(const OVString &s) { return *this += s; }

    bool startsWith(const OVString &s) const { return startsWith(s, 0); }
    bool startsWith(const OVString &s, int offset) const;
    bool endsWith(const OVString &s) const;

    // First position at or after from (a negative from counts as 0); -1 when
    // absent, when this string is empty or when from is not below the length.
    int indexOf(char c) const { return indexOf(c, 0); }
    int indexOf(char c, int from) const;
    int indexOf(const OVString &s) const { return indexOf(s, 0); }
    int indexOf(const OVString &s, int from) const;
    // Last position at or before from; -1 when absent or when from is negative
    // or not below the length.
    int lastIndexOf(char c) const { return lastIndexOf(c, len - 1); }
    int lastIndexOf(char c, int from) const;
    // Last start at or before from at which s lies wholly inside this string
    // (a from beyond the last possible start counts as that start); -1 for an
    // empty s, a negative from or no match.
    int lastIndexOf(const OVString &s) const { return lastIndexOf(s, len - s.len); }
    int lastIndexOf(const OVString &s, int from) const;

    // [begin, end); begin and end are swapped when end < begin; an end above
    // the length (or a negative index) throws OVException "Index out of range
    // with substring".
    OVString substring(int begin) const { return substring(begin, len); }
    OVString substring(int begin, int end) const;
    OVString toLowerCase() const;
    OVString toUpperCase() const;
    // Without leading and trailing isspace characters.
    OVString trim() const;

    // Every c1 becomes c2, in place.
    void replace(char c1, char c2);
    // Every occurrence of s1, left to right, becomes s2; replaced text is not
    // scanned again. An empty s1 changes nothing.
    void replace(const OVString &s1, const OVString &s2);
    // Shortens to n characters when n is below the length.
    void truncate(int n);
    // Replaces the text with the formatted text (the UT_printf conversions);
    // unchanged when formatting fails.
    void format(const char *format, ...);

    static OVString valueOf(bool b);
    static OVString valueOf(int i);
    static OVString valueOf(unsigned int u);
    static OVString valueOf(char c);
    static OVString valueOf(const char *text);
    static OVString valueOf(float f);
    static OVString valueOf(long l);
    static OVString valueOf(unsigned long ul);

private:
    OVString(const char *text, int length);
    void reserve(int newCapacity);
    void append(const char *text, int length);

    char *buffer;
    int capacity;
    int len;
};

// Writes the text.
std::ostream &operator<<(std::ostream &out, const OVString &s);
// Reads one white-space separated word (of any length).
std::istream &operator>>(std::istream &in, OVString &s);

#endif
