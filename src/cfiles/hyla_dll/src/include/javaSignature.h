#ifndef HY_JAVASIGNATURE_H
#define HY_JAVASIGNATURE_H

#include <stdint.h>

#include <iosfwd>

#include "hyExport.h"
#include "opcodeType.h"

class HY_Vector;

/* A Java field or method descriptor (I, [[Ljava/lang/String;, (IJ)V). The text is
 * not copied: a signature points into text owned by someone else, and an argument
 * signature points into the middle of its method descriptor, so it is not
 * terminated after its own length. The arguments of the method descriptor parsed
 * last are kept in a one-entry cache. */
class HY_CLASS HY_Signature {
public:
    /* text must not be NULL (assertion "signature != NULL"). */
    HY_Signature(const char *text);
    HY_Signature(const HY_Signature &other) = default;
    HY_Signature &operator=(const HY_Signature &other) = default;
    /* Drops the cache entry that refers to this signature's own text. */
    ~HY_Signature();

    char getDescriptor() const { return signature[0]; }
    bool isMethod() const { return signature[0] == '('; }
    bool isArray() const { return signature[0] == '['; }
    bool isReference() const { return signature[0] == 'L'; }

    /* Length of the one type that starts at the text. */
    unsigned long getLength() const;
    bool isNullTerminated() const;
    /* The text; it must end after getLength() characters. */
    const char *getUtf8() const;
    /* Fills the cache for a method or array descriptor. */
    void parse() const;

    unsigned long getNumArguments() const;
    /* Argument num, counted from 1. */
    HY_Signature getArgument(unsigned long num) const;
    HY_Signature getReturnType() const;
    unsigned long getArrayDimension() const;
    HY_Signature getArrayType() const;
    /* Operand-stack slots: of the type, or for a method of its arguments. */
    unsigned long getNumStack() const;
    /* For a method the greater of the argument and the return-type slots. */
    unsigned long getMinStack() const;
    OpcodeType getLoadOpcode() const;
    OpcodeType getStoreOpcode() const;
    OpcodeType getReturnOpcode() const;
    /* Size in bytes of a field of the type. */
    uint32_t sizeOf() const;
    /* The first getLength() characters of both texts are equal. */
    bool operator==(const HY_Signature &other) const;
    /* A class reference whose class name equals the first characters of name. */
    bool isReferenceOf(const char *name) const;

    static const char *const VOID_SIG;
    static const char *const BOOLEAN_SIG;
    static const char *const BYTE_SIG;
    static const char *const CHAR_SIG;
    static const char *const SHORT_SIG;
    static const char *const INTEGER_SIG;
    static const char *const LONG_SIG;
    static const char *const FLOAT_SIG;
    static const char *const DOUBLE_SIG;

    static const uint32_t VOID_SIZE = 0;
    static const uint32_t BOOLEAN_SIZE = 4;
    static const uint32_t BYTE_SIZE = 4;
    static const uint32_t CHAR_SIZE = 4;
    static const uint32_t SHORT_SIZE = 4;
    static const uint32_t INTEGER_SIZE = 4;
    static const uint32_t FLOAT_SIZE = 4;
    static const uint32_t LONG_SIZE = 8;
    static const uint32_t DOUBLE_SIZE = 8;
    static const uint32_t REFERENCE_SIZE = 4;
    static const uint32_t ARRAY_SIZE = 4;

private:
    friend class HY_SignatureCache;
    unsigned long argumentCount() const;

    const char *signature;

    static const char *currSig;
    static HY_Vector *currArguments;
    static const char *arraySig;
    static char arrayType;
};

/* Writes the text (assertion "signature.isNullTerminated()" otherwise). */
HY_CPP_API std::ostream &operator<<(std::ostream &os, const HY_Signature &signature);

#endif
