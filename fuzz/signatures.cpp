// Java signatures and descriptors: the readable names of the utility library
// (UT_DecodeJavaTypeSignature, UT_JavaClassName, UT_JavaName,
// UT_SplitJavaName) and the class-file library's descriptor (HY_Signature).
//
// Input: a descriptor, then optionally a line feed and a class name, and a line
// feed and a method name (for UT_JavaName).
//
// Properties checked, against a descriptor grammar and the naming rules
// written here:
// - every readable name equals the model's;
// - for a well-formed field or method descriptor, HY_Signature gives the
//   grammar's length, arguments, return type, stack slots, opcodes and array
//   dimensions; a method descriptor the grammar refuses does not parse;
// - a failed check of the class-file library ends at the caller's recovery
//   point, never in a crash.

#include <setjmp.h>

#include <string>
#include <vector>

#include "errorMsg.h"
#include "fuzz_support.h"
#include "hyla_recovery_point.h"
#include "hyla.h"
#include "javaSignature.h"
#include "ut_javaname.h"
#include "ut_memory.h"

namespace {

// ---- the readable names -----------------------------------------------------------

std::string dotted(const std::string &name)
{
    std::string out = name;
    for (char &c : out)
        if (c == '/')
            c = '.';
    return out;
}

// A null result doubles as the test for "not a primitive letter" in decode and fieldLength. "V"
// counts as one here, so decode turns even "[V" into "void [ ]"; fieldLength handles "V" itself
// before it asks.
const char *primitiveName(char c)
{
    switch (c) {
    case 'B': return "byte";
    case 'C': return "char";
    case 'D': return "double";
    case 'F': return "float";
    case 'I': return "int";
    case 'J': return "long";
    case 'S': return "short";
    case 'V': return "void";
    case 'Z': return "boolean";
    default: return nullptr;
    }
}

// The Java name of the type at i and where the next one begins; false when no
// type begins there. Arrays: the element's name and " [ ]" per dimension.
bool decode(const std::string &s, size_t i, std::string *name, size_t *next)
{
    // For "[[I" from 0, d becomes 2 and at 2, the base name is "int", the result "int [ ] [ ]" and
    // the next type begins at 3.
    size_t d = 0;
    while (i + d < s.size() && s[i + d] == '[')
        ++d;
    const size_t at = i + d;
    if (at >= s.size())
        return false;
    std::string base;
    if (s[at] == 'L') {
        // The search begins after the "L", so "L;" decodes to an empty name. In
        // "[Ljava/lang/String;" the semicolon is at 18, which gives "java.lang.String [ ]" and a
        // next position of 19.
        const size_t semi = s.find(';', at + 1);
        if (semi == std::string::npos)
            return false;
        base = dotted(s.substr(at + 1, semi - at - 1));
        *next = semi + 1;
    } else if (primitiveName(s[at]) != nullptr) {
        base = primitiveName(s[at]);
        *next = at + 1;
    } else {
        // None of the false returns has written to name or next, so the caller's values stay as
        // they were.
        return false;
    }
    for (size_t k = 0; k < d; ++k)
        base += " [ ]";
    *name = base;
    return true;
}

// Takes ownership of a string the library returned: the text is copied before UT_FREE releases it.
// A null becomes "(null)", the spelling the models use for a refusal, so both cases compare as
// plain strings.
std::string taken(char *text)
{
    std::string out = text != nullptr ? text : "(null)";
    UT_FREE(text);
    return out;
}

// Descriptors of more than 255 dimensions are malformed; what the functions
// make of them is not judged here, only that they come back.
size_t dimensions(const std::string &s)
{
    size_t d = 0;
    while (d < s.size() && s[d] == '[')
        ++d;
    return d;
}

// The same text plays several parts here: a descriptor, a class name, a signature, a method name
// and a method pattern. A null cls or method means that the input had no such line, and it is
// passed on to UT_JavaName as null.
void checkNames(const std::string &desc, const std::string *cls, const std::string *method)
{
    std::string name;
    size_t next = 0;
    // Only the first type counts and whatever follows it is ignored: "IJ" decodes as "int".
    const bool decodes = decode(desc, 0, &name, &next);
    const std::string got = taken(UT_DecodeJavaTypeSignature(desc.c_str()));
    if (dimensions(desc) <= 255) {
        FUZZ_CHECK(got == (decodes ? name : "(null)"), "decoded \"%s\" as \"%s\", the model \"%s\"",
                   desc.c_str(), got.c_str(), decodes ? name.c_str() : "(null)");
        // Only a text that begins with "[" is read as a descriptor here. Any other is taken as a
        // class name with its slashes turned into dots, so "I" stays "I" and does not become
        // "int".
        const std::string className = taken(UT_JavaClassName(desc.c_str()));
        const std::string modelClass = desc.empty() || desc[0] != '[' ? dotted(desc)
                                       : decodes                      ? name
                                                                      : "(null)";
        FUZZ_CHECK(className == modelClass, "class name of \"%s\": \"%s\"", desc.c_str(),
                   className.c_str());
    }

    // The method: parameters decoded until one does not decode or ")" comes;
    // the return type after the first ")" from there.
    if (dimensions(desc) <= 255) {
        // A missing method name shows as "*" in the readable name.
        const char *m = method != nullptr ? method->c_str() : "*";
        // The opening parenthesis is optional in the model: "IJ)V" gives the same parameters as
        // "(IJ)V".
        size_t p = !desc.empty() && desc[0] == '(' ? 1 : 0;
        std::string params = "(";
        bool first = true;
        while (p < desc.size() && desc[p] != ')') {
            std::string type;
            size_t after = 0;
            // Stopping here leaves p on the text that did not decode, and the parameters found so
            // far are kept.
            if (!decode(desc, p, &type, &after))
                break;
            params += (first ? "" : ", ") + type;
            first = false;
            p = after;
        }
        params += ")";
        std::string ret;
        // The search starts at p, so it also passes over text that stopped the loop. With neither
        // class nor method, "(IX)V" stops at "X" with p at 2, finds ")" at 3 and gives "void
        // *(int)". Without a ")" the return type stays empty and the model begins with a space.
        const size_t close = desc.find(')', p);
        if (close != std::string::npos && !decode(desc, close + 1, &ret, &next))
            ret.clear();
        std::string model = ret + " ";
        if (cls != nullptr)
            model += dotted(*cls) + ".";
        model += std::string(m) + params;
        const std::string got2 =
            taken(UT_JavaName(cls != nullptr ? cls->c_str() : nullptr,
                              method != nullptr ? method->c_str() : nullptr, desc.c_str()));
        FUZZ_CHECK(got2 == model, "method name \"%s\", the model \"%s\"", got2.c_str(),
                   model.c_str());
    }
    if (cls != nullptr) {
        // With a null signature the descriptor text serves as the method name. It is expected back
        // unchanged, slashes included, with empty parentheses and no return type.
        const std::string got3 = taken(UT_JavaName(cls->c_str(), desc.c_str(), nullptr));
        FUZZ_CHECK(got3 == dotted(*cls) + "." + desc + "()", "no signature: \"%s\"", got3.c_str());
    }

    // A method pattern: "pkg.Class.method()" splits at the last "." before "()".
    for (int star = 0; star < 2; ++star) {
        // Without a closing "()" the whole text is the class pattern and the method is "*".
        std::string c = desc, mm = "*";
        // "a.b.c()" gives class "a.b" and method "c"; "c()" has no dot and gives class "*"; "a.()"
        // has an empty method name, which becomes "*".
        if (desc.size() >= 2 && desc.compare(desc.size() - 2, 2, "()") == 0) {
            const std::string t = desc.substr(0, desc.size() - 2);
            const size_t dot = t.rfind('.');
            c = dot == std::string::npos ? "*" : t.substr(0, dot);
            mm = dot == std::string::npos ? t : t.substr(dot + 1);
            if (mm.empty())
                mm = "*";
        }
        // With the flag set, a class without a dot may be in any package: "Foo.run()" gives
        // "*.Foo". A bare "*" already matches everything and stays as it is.
        if (star && c.find('.') == std::string::npos && c != "*")
            c = "*." + c;
        // This applies with either flag value, for instance to "*.*.run()", whose class part is
        // "*.*".
        if (c == "*.*")
            c = "*";
        // Both strings come back owned by the caller; taken copies and frees each of them.
        char *gotClass = nullptr, *gotMethod = nullptr;
        FUZZ_CHECK(UT_SplitJavaName(desc.c_str(), &gotClass, &gotMethod, star) == 1, "split");
        const std::string a = taken(gotClass), b = taken(gotMethod);
        FUZZ_CHECK(a == c && b == mm, "split \"%s\" (%d) into \"%s\" and \"%s\"", desc.c_str(),
                   star, a.c_str(), b.c_str());
    }
}

// ---- the class-file library's descriptor ------------------------------------------------

// Length of the field type at i (void where allowed); 0 when none is there.
size_t fieldLength(const std::string &s, size_t i, bool allowVoid)
{
    size_t d = 0;
    while (i + d < s.size() && s[i + d] == '[')
        ++d;
    const size_t at = i + d;
    if (at >= s.size())
        return 0;
    const char c = s[at];
    // Void is never an array element, so "[V" has length 0 even where void is allowed.
    if (c == 'V')
        return allowVoid && d == 0 ? 1 : 0;
    if (c == 'L') {
        // The length is counted from i, so brackets and semicolon are included: "[Lp/A;" gives 6.
        // Since a type takes at least one character, 0 can only mean failure.
        const size_t semi = s.find(';', at + 1);
        return semi == std::string::npos ? 0 : semi - i + 1;
    }
    return primitiveName(c) != nullptr ? d + 1 : 0;
}

// Expects the first character of the whole type, not of an array's element: "[J" is asked about as
// "[" and takes one slot, though a long alone takes two.
unsigned long slots(char c)
{
    return c == 'J' || c == 'D' ? 2 : c == 'V' ? 0 : 1;
}

// Runs f inside a recovery point; true when the library failed.
template <class F>
bool fails(F &&f)
{
    return hyla_test::failsInLibrary(f);
}

// The vectors at and length run in parallel: entry k holds the offset and the length of argument k
// in the descriptor. The fields are to be used only when valid is true, because a refused
// descriptor can leave them partly filled.
struct Method {
    bool valid = false;
    std::vector<size_t> at, length;
    size_t returnAt = 0, returnLength = 0;
};

// For "(I[J)V" the arguments are at 1 and 2 with lengths 1 and 2, and the return type is at 5 with
// length 1. That ends at 6, the size of the text, so the descriptor is valid.
Method methodOf(const std::string &s)
{
    Method m;
    if (s.empty() || s[0] != '(')
        return m;
    size_t i = 1;
    while (i < s.size() && s[i] != ')') {
        // The false refuses void as a parameter, so "(V)V" is not valid.
        const size_t n = fieldLength(s, i, false);
        if (n == 0)
            return m;
        m.at.push_back(i);
        m.length.push_back(n);
        i += n;
    }
    if (i >= s.size())
        return m;
    m.returnAt = i + 1;
    m.returnLength = fieldLength(s, i + 1, true);
    // The return type must end the text: in "()VX" it ends at 3 while the size is 4.
    m.valid = m.returnLength != 0 && m.returnAt + m.returnLength == s.size();
    return m;
}

// Needs the valid Method that methodOf made from the same text. Library calls run inside fails,
// which tells only whether the library failed, so their results come out through captured
// variables.
void checkMethod(const std::string &s, const Method &m)
{
    const char *text = s.c_str();
    HY_Signature sig(text);
    unsigned long length = 0;
    bool failed = fails([&] { length = sig.getLength(); });
    FUZZ_CHECK(!failed && length == s.size(), "the method descriptor \"%s\" has the length %lu",
               text, failed ? 0ul : length);
    failed = fails([&] { sig.parse(); });
    FUZZ_CHECK(!failed, "the method descriptor \"%s\" does not parse", text);
    unsigned long count = 0;
    failed = fails([&] { count = sig.getNumArguments(); });
    FUZZ_CHECK(!failed && count == m.at.size(), "\"%s\": %lu arguments", text, count);
    unsigned long sum = 0;
    for (size_t k = 0; k < m.at.size(); ++k) {
        unsigned long n = 0;
        char first = 0;
        failed = fails([&] {
            // The library numbers arguments from 1, the model from 0.
            HY_Signature a = sig.getArgument(k + 1);
            n = a.getLength();
            first = a.getDescriptor();
        });
        FUZZ_CHECK(!failed && n == m.length[k] && first == text[m.at[k]],
                   "\"%s\": argument %zu of length %lu", text, k + 1, n);
        sum += text[m.at[k]] == '[' ? 1 : slots(text[m.at[k]]);
    }
    // With two arguments, for example, asking for the third must fail.
    FUZZ_CHECK(fails([&] { (void)sig.getArgument(m.at.size() + 1); }),
               "\"%s\": an argument past the last", text);
    unsigned long ret = 0;
    char retFirst = 0;
    failed = fails([&] {
        HY_Signature r = sig.getReturnType();
        ret = r.getLength();
        retFirst = r.getDescriptor();
    });
    FUZZ_CHECK(!failed && ret == m.returnLength && retFirst == text[m.returnAt],
               "\"%s\": the return type", text);
    unsigned long stack = 0, minStack = 0;
    failed = fails([&] {
        stack = sig.getNumStack();
        minStack = sig.getMinStack();
    });
    const unsigned long retSlots = slots(text[m.returnAt]);
    // The minimum stack must also hold the result: "()J" has no argument slots but needs 2, while
    // "(IJ)V" needs the 3 of its arguments.
    FUZZ_CHECK(!failed && stack == sum && minStack == std::max(sum, retSlots),
               "\"%s\": stack %lu and %lu, the model %lu and %lu", text, stack, minStack, sum,
               std::max(sum, retSlots));
    // Asked of the method as a whole, the return opcode is 177 whatever the return type, so "(I)J"
    // gives 177 and not the 173 of a long.
    FUZZ_CHECK(sig.getArrayDimension() == 0 && sig.getLoadOpcode() == 0 &&
                   sig.getStoreOpcode() == 0 && sig.getReturnOpcode() == 177,
               "\"%s\": opcodes", text);
    FUZZ_CHECK(fails([&] { (void)sig.sizeOf(); }), "\"%s\": a method has a field size", text);
}

// What is expected of a field type by its first character: the JVM opcodes that load, store and
// return it, and its size in bytes.
struct Letter {
    char c;
    int load, store, ret;
    uint32_t size;
};
// Byte, char, short and boolean share the int opcodes, as the JVM handles them as ints. Void has
// no load or store, hence the zeros. The size in the "[" row is a filler that checkField does not
// compare.
const Letter kLetters[] = {
    {'B', 21, 54, 172, 4}, {'C', 21, 54, 172, 4}, {'I', 21, 54, 172, 4}, {'S', 21, 54, 172, 4},
    {'Z', 21, 54, 172, 4}, {'F', 23, 56, 174, 4}, {'J', 22, 55, 173, 8}, {'D', 24, 57, 175, 8},
    {'L', 25, 58, 176, 4}, {'[', 25, 58, 176, 0}, {'V', 0, 0, 177, 0},
};

// Expects a text that is exactly one field type, or "V" alone; checkDescriptor makes sure of that.
void checkField(const std::string &s)
{
    const char *text = s.c_str();
    HY_Signature sig(text);
    unsigned long length = 0;
    bool failed = fails([&] { length = sig.getLength(); });
    FUZZ_CHECK(!failed && length == s.size(), "the field descriptor \"%s\" has the length %lu",
               text, length);
    FUZZ_CHECK(sig.isNullTerminated() && sig.getUtf8() == text, "\"%s\": not terminated", text);
    FUZZ_CHECK(sig.getNumArguments() == 0, "\"%s\": a field type with arguments", text);
    FUZZ_CHECK(fails([&] { (void)sig.getArgument(1); }), "\"%s\": a field's argument", text);
    const size_t d = dimensions(s);
    unsigned long dimension = 0;
    char element = 0;
    failed = fails([&] {
        dimension = sig.getArrayDimension();
        element = sig.getArrayType().getDescriptor();
    });
    // The element is the character after the brackets: "[[D" gives dimension 2 and "D". Without
    // brackets d is 0 and the type is its own element.
    FUZZ_CHECK(!failed && dimension == d && element == text[d], "\"%s\": dimension %lu", text,
               dimension);
    for (const Letter &l : kLetters) {
        if (l.c != text[0])
            continue;
        FUZZ_CHECK(sig.getLoadOpcode() == l.load && sig.getStoreOpcode() == l.store &&
                       sig.getReturnOpcode() == l.ret,
                   "\"%s\": opcodes", text);
        FUZZ_CHECK(sig.getNumStack() == slots(l.c) && sig.getMinStack() == slots(l.c),
                   "\"%s\": stack slots", text);
        uint32_t size = 0;
        // A library failure is accepted as an answer here; only a size that does come back is
        // compared.
        if (!fails([&] { size = sig.sizeOf(); }))
            FUZZ_CHECK(size == l.size || l.c == '[', "\"%s\": field size %u", text, size);
    }
    if (text[0] == 'L') {
        // Drops the "L" and the semicolon, so "Lp/A;" must be a reference of "p/A". An array of
        // classes begins with "[" and does not get here.
        const std::string name = s.substr(1, s.size() - 2);
        FUZZ_CHECK(sig.isReferenceOf(name.c_str()), "\"%s\" is no reference of \"%s\"", text,
                   name.c_str());
    }
}

// A text gets at most one of the strict checks. One that begins with "(" but is malformed must
// fail to parse; one such as "IJ", whose first type does not fill it, gets only the queries at the
// end.
void checkDescriptor(const std::string &s)
{
    const Method m = methodOf(s);
    if (m.valid) {
        checkMethod(s, m);
    } else if (!s.empty() && s[0] == '(') {
        HY_Signature sig(s.c_str());
        FUZZ_CHECK(fails([&] { sig.parse(); }), "the malformed method descriptor \"%s\" parsed",
                   s.c_str());
    } else if (!s.empty() && fieldLength(s, 0, true) == s.size()) {
        checkField(s);
    }
    // Every query on any text: a result or the caller's recovery point.
    HY_Signature sig(s.c_str());
    (void)fails([&] { (void)sig.getLength(); });
    (void)fails([&] { (void)sig.isNullTerminated(); });
    (void)fails([&] { (void)sig.getNumArguments(); });
    (void)fails([&] { (void)sig.getNumStack(); });
    (void)fails([&] { (void)sig.getMinStack(); });
    (void)fails([&] { (void)sig.getReturnType().getLength(); });
    (void)fails([&] { (void)sig.getArrayType().getLength(); });
    (void)fails([&] { (void)sig.sizeOf(); });
    (void)fails([&] { (void)(sig == HY_Signature("(IJ)V")); });
    (void)fails([&] { (void)sig.isReferenceOf("java/lang/String"); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The static makes the library's set-up run once per process, on the first input and before
    // any HY_Signature is made.
    static const bool ready = (initialize_hyla_dll(), true);
    (void)ready;
    const std::vector<std::string> lines = ovfuzz::split(data, size, '\n');
    const std::string desc = ovfuzz::cText(lines[0]);
    std::string cls, method;
    if (lines.size() > 1)
        cls = ovfuzz::cText(lines[1]);
    if (lines.size() > 2)
        method = ovfuzz::cText(lines[2]);
    // The number of lines decides, not their content: an empty second line is passed as an empty
    // class name, a missing one as null. Lines after the third are ignored.
    checkNames(desc, lines.size() > 1 ? &cls : nullptr, lines.size() > 2 ? &method : nullptr);
    checkDescriptor(desc);
    return 0;
}
