/*
 * Wraps the 16-bit flag word of a class file so that single bits can be asked for by name. The
 * word converts implicitly from and to an integer, and all 16 bits are kept, including those that
 * have no constant here. Combinations are not checked: a word with several visibility bits set
 * answers true to each of them.
 */
#ifndef HY_ACCESSFLAGS_H
#define HY_ACCESSFLAGS_H

#include <stdint.h>

#include <iosfwd>

#include "hyExport.h"

/* Access flags of a class or member. */
class HY_CLASS HY_AccessFlags {
public:
    static const uint16_t ACC_PUBLIC = 0x0001;
    static const uint16_t ACC_PRIVATE = 0x0002;
    static const uint16_t ACC_PROTECTED = 0x0004;
    static const uint16_t ACC_STATIC = 0x0008;
    static const uint16_t ACC_FINAL = 0x0010;
    /* The class-file format reuses bits by context: on a class 0x0020 is ACC_SUPER, and on a
       method 0x0040 and 0x0080 mean bridge and varargs. The matching tests below look only at the
       bit, so the caller must know what the word belongs to. */
    static const uint16_t ACC_SYNCHRONIZED = 0x0020;
    static const uint16_t ACC_VOLATILE = 0x0040;
    static const uint16_t ACC_TRANSIENT = 0x0080;
    static const uint16_t ACC_NATIVE = 0x0100;
    static const uint16_t ACC_INTERFACE = 0x0200;
    static const uint16_t ACC_ABSTRACT = 0x0400;

    HY_AccessFlags() : flags(0) {}
    HY_AccessFlags(uint16_t f) : flags(f) {}
    HY_AccessFlags &operator=(const HY_AccessFlags &) = default;
    HY_AccessFlags(const HY_AccessFlags &) = default;
    /* Compares the whole word: 0x0011 is not equal to ACC_PUBLIC, though isPublic() is true for
       it. */
    bool operator==(uint16_t f) const { return flags == f; }
    bool operator==(const HY_AccessFlags &o) const { return flags == o.flags; }
    operator unsigned short() const { return flags; }

    bool isPublic() const { return (flags & ACC_PUBLIC) != 0; }
    bool isPrivate() const { return (flags & ACC_PRIVATE) != 0; }
    bool isProtected() const { return (flags & ACC_PROTECTED) != 0; }
    bool isStatic() const { return (flags & ACC_STATIC) != 0; }
    bool isFinal() const { return (flags & ACC_FINAL) != 0; }
    bool isSynchronized() const { return (flags & ACC_SYNCHRONIZED) != 0; }
    bool isVolatile() const { return (flags & ACC_VOLATILE) != 0; }
    bool isTransient() const { return (flags & ACC_TRANSIENT) != 0; }
    bool isNative() const { return (flags & ACC_NATIVE) != 0; }
    bool isInterface() const { return (flags & ACC_INTERFACE) != 0; }
    bool isAbstract() const { return (flags & ACC_ABSTRACT) != 0; }

private:
    uint16_t flags;
};

/* Each set bit from the lowest up as its word and a blank; the five upper bits
 * as "0x0800" to "0x8000". */
HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_AccessFlags &flags);

#endif
