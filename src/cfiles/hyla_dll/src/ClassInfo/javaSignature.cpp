// Java field and method descriptors and the one-entry argument cache.

#include "javaSignature.h"

#include <stdlib.h>
#include <string.h>

#include <ostream>

#include "errorMsg.h"
#include "recovery.h"
#include "vector.h"

// Decodes JVM field and method descriptors held as plain text, and answers questions about their
// length, arguments, stack use, opcodes and sizes. A HY_Signature stores only a pointer, often
// into the middle of a longer descriptor, so lengths come from the grammar and not from the
// terminator. parse() splits a method descriptor into one static list that all signatures share,
// with the return type at index 0 and the arguments from index 1. Because another signature may
// have filled that list since, the methods that read it call parse() first. The opcode and size
// lookups need only the first letter and leave the list alone.
#define HY_SIG_HEADER "classInfo\\include\\javaSignature"
#define HY_SIG_SOURCE "ClassInfo\\javaSignature"
#define HY_SIG_CUT_SHORT "ptr[0] != NATIVE_C('\\0')"
#define HY_SIG_BAD_LETTER "ptr[0] is a type letter"

using hyla::guarded;

const char *const HY_Signature::VOID_SIG = "V";
const char *const HY_Signature::BOOLEAN_SIG = "Z";
const char *const HY_Signature::BYTE_SIG = "B";
const char *const HY_Signature::CHAR_SIG = "C";
const char *const HY_Signature::SHORT_SIG = "S";
const char *const HY_Signature::INTEGER_SIG = "I";
const char *const HY_Signature::LONG_SIG = "J";
const char *const HY_Signature::FLOAT_SIG = "F";
const char *const HY_Signature::DOUBLE_SIG = "D";
// The values stand with the declarations in the class; these definitions give the constants
// storage, so code may bind a reference to them.
const uint32_t HY_Signature::VOID_SIZE;
const uint32_t HY_Signature::BOOLEAN_SIZE;
const uint32_t HY_Signature::BYTE_SIZE;
const uint32_t HY_Signature::CHAR_SIZE;
const uint32_t HY_Signature::SHORT_SIZE;
const uint32_t HY_Signature::INTEGER_SIZE;
const uint32_t HY_Signature::FLOAT_SIZE;
const uint32_t HY_Signature::LONG_SIZE;
const uint32_t HY_Signature::DOUBLE_SIZE;
const uint32_t HY_Signature::REFERENCE_SIZE;
const uint32_t HY_Signature::ARRAY_SIZE;

// Address of the descriptor whose types are now in currArguments, or null when the list belongs to
// none.
const char *HY_Signature::currSig = nullptr;
// Made at load and never destroyed: JVM threads may still ask while the process
// exits. Its nodes come from the list-node heap once the library is set up.
HY_Vector *HY_Signature::currArguments = ::new HY_Vector();
// The array entry is separate from the method entry, so parsing an array leaves the parsed
// arguments of a method in place.
const char *HY_Signature::arraySig = nullptr;
char HY_Signature::arrayType = 0;

namespace {

// The text the cached arguments were parsed from. A hit needs the same address
// and the same content, so a descriptor that now lives where another one lived
// never gets the other's arguments.
char *cachedText = nullptr;
// Bytes allocated at cachedText, not the length of the text in it. It never shrinks, so a shorter
// descriptor reuses the buffer.
size_t cachedCapacity = 0;

bool cachedTextEquals(const char *text)
{
    return cachedText != nullptr && strcmp(cachedText, text) == 0;
}

void rememberText(const char *text)
{
    size_t n = strlen(text) + 1;
    if (n > cachedCapacity) {
        // The result goes to a local first: when realloc fails the old block is still valid, and
        // cachedText and cachedCapacity must go on describing it.
        char *grown = static_cast<char *>(realloc(cachedText, n));
        if (grown == nullptr)
            throw std::bad_alloc();
        cachedText = grown;
        cachedCapacity = n;
    }
    memcpy(cachedText, text, n);
}

bool isFieldLetter(char c)
{
    // strchr also finds the terminating NUL, so without the first test the end of a string would
    // pass as a type letter. 'V' is left out because it is valid only as a return type.
    return c != 0 && strchr("BCDFIJSZL[", c) != nullptr;
}

// Length of the field type at p; "V" only where allowVoid (a return type). A NUL
// where a type is expected means the descriptor was cut short.
unsigned long typeLength(const char *p, bool allowVoid)
{
    HY_CHECK_INTERNAL(p[0] != '\0', HY_SIG_CUT_SHORT, HY_SIG_SOURCE);
    // Where void is not allowed, 'V' falls through to the letter check below and fails there.
    if (p[0] == 'V' && allowVoid)
        return 1;
    HY_CHECK_INTERNAL(isFieldLetter(p[0]), HY_SIG_BAD_LETTER, HY_SIG_SOURCE);
    if (p[0] == 'L') {
        const char *ptr = strchr(p, ';');
        HY_CHECK_INTERNAL(ptr != nullptr, "ptr != NULL", HY_SIG_HEADER);
        // Counts both the 'L' and the ';': "Ljava/lang/String;" gives 17 + 1 = 18.
        return static_cast<unsigned long>(ptr - p) + 1;
    }
    if (p[0] == '[') {
        unsigned long d = 0;
        while (p[d] == '[')
            ++d;
        // The element may not be void, so "[V" fails, while "[[I" gives 2 + 1 = 3.
        return d + typeLength(p + d, false);
    }
    return 1;
}

// Length of one argument type at p, for measuring a method descriptor: a class
// name runs to its ';', an array covers its element type, and any other
// character counts one. Measuring refuses nothing the parse would (an unknown
// letter, a class name without its ';'): it steps over it a character at a time.
unsigned long argumentLength(const char *p)
{
    unsigned long d = 0;
    while (p[d] == '[')
        ++d;
    if (p[d] == 'L') {
        const char *ptr = strchr(p + d, ';');
        if (ptr != nullptr)
            return static_cast<unsigned long>(ptr - p) + 1;
    }
    // When the text ends after the brackets the NUL is not counted, so the caller's pointer stops
    // on it and not past it. For a nonempty p the result is at least 1, which keeps the loop in
    // getLength() moving.
    return p[d] == '\0' ? d : d + 1;
}

// Stack slots for a type letter: long and double take two, void and '(' take none.
unsigned long slotsOf(char c)
{
    switch (c) {
    case 'B':
    case 'C':
    case 'I':
    case 'S':
    case 'Z':
    case 'F':
    case 'L':
    case '[': return 1;
    case 'J':
    case 'D': return 2;
    default: return 0;
    }
}

} // namespace

// The cache's keeper: drops the method entry, or every entry.
class HY_SignatureCache {
public:
    // The list holds pointers into descriptor text owned elsewhere, so there are no elements to
    // free. The text buffer is emptied but kept for the next parse.
    static void dropMethod()
    {
        HY_Signature::currSig = nullptr;
        HY_Signature::currArguments->removeAll();
        if (cachedText != nullptr)
            cachedText[0] = '\0';
    }
    static void dropAll()
    {
        dropMethod();
        HY_Signature::arraySig = nullptr;
        HY_Signature::arrayType = 0;
    }
};

namespace hyla {

void signatureCacheReset()
{
    HY_SignatureCache::dropAll();
}

} // namespace hyla

// The text is not copied and must outlive this object and every signature taken from it by
// getArgument() or getReturnType().
HY_Signature::HY_Signature(const char *text) : signature(text)
{
    HY_CHECK_ASSERT(text != nullptr, "signature != NULL", HY_SIG_HEADER);
}

HY_Signature::~HY_Signature()
{
    // Once a signature goes away its text may be freed or changed, so the entry for that address
    // is dropped, whichever object parsed it. Argument and return type signatures point further
    // into the text, so destroying them leaves the entry alone.
    if (currSig == signature && currSig != nullptr)
        HY_SignatureCache::dropMethod();
    if (arraySig == signature)
        arraySig = nullptr;
}

unsigned long HY_Signature::getLength() const
{
    return guarded([&]() -> unsigned long {
        const char *p = signature;
        if (p[0] == '(') {
            // The arguments are walked type by type: a class name may hold a ')'
            // (the JVM allows it), so the first ')' need not end the list.
            const char *ptr = p + 1;
            // For "(ILjava/lang/String;)V" the steps are 1 and 18, which puts ptr on the ')' at
            // offset 20; the length is 20 + 1 + 1 = 22.
            while (*ptr != '\0' && *ptr != ')')
                ptr += argumentLength(ptr);
            HY_CHECK_INTERNAL(*ptr == ')' && ptr[1] != '\0',
                              "ptr != NULL && ptr[1] != NATIVE_C('\\0')", HY_SIG_HEADER);
            return static_cast<unsigned long>(ptr - p) + 1 + typeLength(ptr + 1, true);
        }
        if (p[0] == '[') {
            parse();
            unsigned long d = getArrayDimension();
            return d + typeLength(p + d, false);
        }
        // Void is allowed here so that a return type standing alone can be measured.
        return typeLength(p, true);
    });
}

// False for a type inside a longer descriptor: the 'I' of "(I)V" is followed by ')'.
bool HY_Signature::isNullTerminated() const
{
    return guarded([&]() -> bool { return signature[getLength()] == '\0'; });
}

const char *HY_Signature::getUtf8() const
{
    return guarded([&]() -> const char * {
        HY_CHECK_ASSERT(isNullTerminated(), "isNullTerminated()", HY_SIG_HEADER);
        return signature;
    });
}

// Fills the shared list for a method, or the array entry for an array; a plain type such as "I"
// fails the check.
void HY_Signature::parse() const
{
    guarded([&] {
        if (isArray()) {
            unsigned long d = getArrayDimension();
            char element = signature[d];
            HY_CHECK_INTERNAL(element != '\0', HY_SIG_CUT_SHORT, HY_SIG_SOURCE);
            HY_CHECK_INTERNAL(isFieldLetter(element), HY_SIG_BAD_LETTER, HY_SIG_SOURCE);
            arraySig = signature;
            arrayType = element;
            return;
        }
        HY_CHECK_ASSERT(isMethod(), "isMethod() || isArray()", HY_SIG_HEADER);
        if (currSig == signature && cachedTextEquals(signature))
            return;
        // The old entry goes before the list is refilled, so arguments of two descriptors never
        // mix.
        HY_SignatureCache::dropMethod();
        try {
            const char *ptr = signature + 1;
            for (;;) {
                if (ptr[0] == ')') {
                    unsigned long n = typeLength(ptr + 1, true);
                    HY_CHECK_ASSERT(ptr[n + 1] == '\0',
                                    "ptr[HY_Signature(ptr + 1).getLength() + 1] == "
                                    "NATIVE_C('\\0')",
                                    HY_SIG_HEADER);
                    // Going in front of the arguments, the return type gets index 0: "(IJ)V" ends
                    // as V, I, J.
                    currArguments->prepend(const_cast<char *>(ptr + 1));
                    break;
                }
                HY_CHECK_INTERNAL(ptr[0] != '\0', HY_SIG_CUT_SHORT, HY_SIG_SOURCE);
                unsigned long n = typeLength(ptr, false);
                currArguments->append(const_cast<char *>(ptr));
                ptr += n;
            }
            rememberText(signature);
            // Set last, since rememberText() can throw and currSig must not name an entry without
            // its text.
            currSig = signature;
        } catch (...) {
            // A descriptor that failed half way leaves no arguments behind.
            HY_SignatureCache::dropMethod();
            throw;
        }
    });
}

// The return type takes one place in the list, hence the minus one. Callers test isMethod() first,
// because for an array parse() would leave another descriptor's list in place.
unsigned long HY_Signature::argumentCount() const
{
    parse();
    return currArguments->getSize() - 1;
}

unsigned long HY_Signature::getNumArguments() const
{
    return guarded([&]() -> unsigned long { return isMethod() ? argumentCount() : 0; });
}

// Arguments count from 1. The result points into this descriptor, so it usually has more text
// after its own type.
HY_Signature HY_Signature::getArgument(unsigned long num) const
{
    return guarded([&]() -> HY_Signature {
        HY_CHECK_ASSERT(isMethod() && num != 0 && num <= getNumArguments(),
                        "isMethod() && num != 0 && num <= getNumArguments()", HY_SIG_HEADER);
        parse();
        return HY_Signature(static_cast<const char *>((*currArguments)[num]));
    });
}

HY_Signature HY_Signature::getReturnType() const
{
    return guarded([&]() -> HY_Signature {
        HY_CHECK_ASSERT(isMethod(), "isMethod()", HY_SIG_HEADER);
        parse();
        return HY_Signature(static_cast<const char *>((*currArguments)[0]));
    });
}

unsigned long HY_Signature::getArrayDimension() const
{
    unsigned long d = 0;
    while (signature[d] == '[')
        ++d;
    return d;
}

// Strips all dimensions at once: "[[I" gives "I", not "[I". A signature that is no array is
// returned as it is.
HY_Signature HY_Signature::getArrayType() const
{
    return guarded([&]() -> HY_Signature {
        if (!isArray())
            return *this;
        parse();
        return HY_Signature(signature + getArrayDimension());
    });
}

// For a method this adds up the declared arguments only, without a receiver: "(IJ)V" gives 1 + 2 =
// 3.
unsigned long HY_Signature::getNumStack() const
{
    return guarded([&]() -> unsigned long {
        if (!isMethod())
            return slotsOf(signature[0]);
        unsigned long n = getNumArguments(), slots = 0;
        for (unsigned long i = 1; i <= n; ++i)
            slots += getArgument(i).getNumStack();
        return slots;
    });
}

// The arguments and the result are not on the stack together, so the larger one decides: "(I)J"
// gives 2.
unsigned long HY_Signature::getMinStack() const
{
    return guarded([&]() -> unsigned long {
        if (!isMethod())
            return getNumStack();
        unsigned long args = getNumStack();
        unsigned long ret = getReturnType().getNumStack();
        return args > ret ? args : ret;
    });
}

// The JVM handles the small integer types as int, so they share one opcode. Void and method
// descriptors give opc_nop.
OpcodeType HY_Signature::getLoadOpcode() const
{
    switch (signature[0]) {
    case 'B':
    case 'C':
    case 'I':
    case 'S':
    case 'Z': return opc_iload;
    case 'F': return opc_fload;
    case 'J': return opc_lload;
    case 'D': return opc_dload;
    case 'L':
    case '[': return opc_aload;
    default: return opc_nop;
    }
}

OpcodeType HY_Signature::getStoreOpcode() const
{
    switch (signature[0]) {
    case 'B':
    case 'C':
    case 'I':
    case 'S':
    case 'Z': return opc_istore;
    case 'F': return opc_fstore;
    case 'J': return opc_lstore;
    case 'D': return opc_dstore;
    case 'L':
    case '[': return opc_astore;
    default: return opc_nop;
    }
}

// The default covers void. For a method, call this on its getReturnType(), as the first letter of
// the whole descriptor is '('.
OpcodeType HY_Signature::getReturnOpcode() const
{
    switch (signature[0]) {
    case 'B':
    case 'C':
    case 'I':
    case 'S':
    case 'Z': return opc_ireturn;
    case 'F': return opc_freturn;
    case 'J': return opc_lreturn;
    case 'D': return opc_dreturn;
    case 'L':
    case '[': return opc_areturn;
    default: return opc_return;
    }
}

uint32_t HY_Signature::sizeOf() const
{
    switch (signature[0]) {
    case 'Z': return BOOLEAN_SIZE;
    case 'B': return BYTE_SIZE;
    case 'C': return CHAR_SIZE;
    case 'S': return SHORT_SIZE;
    case 'I': return INTEGER_SIZE;
    case 'F': return FLOAT_SIZE;
    case 'J': return LONG_SIZE;
    case 'D': return DOUBLE_SIZE;
    case 'L': return REFERENCE_SIZE;
    // An array field holds a reference like any other object field.
    case '[': return ARRAY_SIZE;
    case 'V': return VOID_SIZE;
    default: HY_AssertFailed("false", HY_SIG_SOURCE, __LINE__);
    }
}

// Compares over this type's own length, so the 'I' inside "(I)V" equals a separate "I".
bool HY_Signature::operator==(const HY_Signature &other) const
{
    return guarded([&]() -> bool { return strncmp(signature, other.signature, getLength()) == 0; });
}

bool HY_Signature::isReferenceOf(const char *name) const
{
    return guarded([&]() -> bool {
        if (signature[0] != 'L')
            return false;
        const char *ptr = strchr(signature, ';');
        HY_CHECK_INTERNAL(ptr != nullptr, "ptr != NULL", HY_SIG_HEADER);
        // Leaves out the 'L' and the ';': for "Ljava/lang/Object;" this is 17 - 1 = 16.
        size_t k = static_cast<size_t>(ptr - signature) - 1;
        return strncmp(signature + 1, name, k) == 0;
    });
}

std::ostream &operator<<(std::ostream &os, const HY_Signature &signature)
{
    return guarded([&]() -> std::ostream & {
        HY_CHECK_ASSERT(signature.isNullTerminated(), "signature.isNullTerminated()",
                        HY_SIG_HEADER);
        return os << signature.getUtf8();
    });
}
