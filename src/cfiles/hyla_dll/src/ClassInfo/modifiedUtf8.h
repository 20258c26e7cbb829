#ifndef HY_MODIFIEDUTF8_H
#define HY_MODIFIEDUTF8_H

#include <stddef.h>

#include <string>

namespace hyla {

/* A caller's text in the form a class file stores texts in (modified UTF-8):
 * a character above U+FFFF becomes its UTF-16 surrogate pair, each half written
 * as three bytes, and a NUL byte becomes C0 80. Text that is already in that
 * form (as read from a class file) stays as it is. Anything else - a stray
 * continuation byte, an overlong or cut-short sequence, a byte F5 to FF - is
 * refused with the assertion "text is UTF-8": the JVM would refuse the class. */
class ModifiedUtf8 {
public:
    explicit ModifiedUtf8(const char *text);
    /* The length bytes of text, which may hold NUL bytes. */
    ModifiedUtf8(const char *text, size_t length);
    ModifiedUtf8(const ModifiedUtf8 &) = delete;
    ModifiedUtf8 &operator=(const ModifiedUtf8 &) = delete;

    /* The stored form, NUL-terminated (it holds no NUL byte of its own). */
    const char *text() const { return converted ? form.c_str() : given; }
    size_t length() const { return converted ? form.size() : givenLength; }

private:
    void convert(const char *text, size_t length);

    const char *given;
    size_t givenLength;
    bool converted;
    std::string form;
};

} // namespace hyla

#endif
