// Readable forms of JVM class names, type signatures and method names.

#include "ut_javaname.h"

#include <string.h>

#include <string>

#include "ut_memory.h"

namespace {

// Every result of this part leaves through here as a separate heap string, since the std::string
// it was built in dies with its function; the caller owns the copy.
char *heapCopy(const std::string &text)
{
    return UT_STRALLOC(text.c_str());
}

void appendDotted(std::string &out, const char *name, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        out += name[i] == '/' ? '.' : name[i];
}

// The JVM's limit on the dimensions of an array type.
const size_t kMaxDimensions = 255;

// Decodes the type that begins at signature into out and returns where the
// next type begins; NULL (out unchanged) when no type begins there. An array
// type is counted, not walked by recursion, so no descriptor can exhaust the
// stack; one of more than 255 dimensions is malformed.
const char *decodeType(const char *signature, std::string &out)
{
    size_t dimensions = 0;
    while (signature[dimensions] == '[')
        ++dimensions;
    if (dimensions > kMaxDimensions)
        return nullptr;
    const char *element = signature + dimensions;
    const char *name = nullptr;
    const char *next = element + 1;
    switch (*element) {
    case 'B': name = "byte"; break;
    case 'C': name = "char"; break;
    case 'D': name = "double"; break;
    case 'F': name = "float"; break;
    case 'I': name = "int"; break;
    case 'J': name = "long"; break;
    case 'S': name = "short"; break;
    case 'V': name = "void"; break;
    case 'Z': name = "boolean"; break;
    case 'L': {
        // The class name runs to the ';', so one without it is refused before out is touched. For
        // "[[Ljava/lang/String;" dimensions is 2, the name becomes "java.lang.String", and the
        // loop below appends " [ ]" twice.
        const char *end = strchr(element + 1, ';');
        if (end == nullptr)
            return nullptr;
        appendDotted(out, element + 1, static_cast<size_t>(end - element - 1));
        next = end + 1;
        break;
    }
    default: return nullptr;
    }
    if (name != nullptr)
        out += name;
    for (size_t i = 0; i < dimensions; ++i)
        out += " [ ]";
    return next;
}

} // namespace

char *UT_DecodeJavaTypeSignature(const char *signature)
{
    if (signature == nullptr)
        return nullptr;
    std::string type;
    // Only the first type counts and text behind it is ignored: "II" gives "int". An empty string
    // begins no type and gives NULL.
    if (decodeType(signature, type) == nullptr)
        return nullptr;
    return heapCopy(type);
}

char *UT_JavaClassName(const char *name)
{
    if (name == nullptr)
        return nullptr;
    // The JVM names array classes by their descriptor ("[I") but other classes plainly
    // ("java/lang/String"), so only the former need decoding. A malformed array name gives NULL.
    if (name[0] == '[')
        return UT_DecodeJavaTypeSignature(name);
    std::string dotted;
    appendDotted(dotted, name, strlen(name));
    return heapCopy(dotted);
}

char *UT_JavaName(const char *className, const char *methodName, const char *signature)
{
    std::string returnType, separator, parameters;
    if (signature != nullptr) {
        if (methodName == nullptr)
            methodName = "*";
        // With class "a/B" and method "m", "(I[J)V" gives "void a.B.m(int, long [ ])". The opening
        // parenthesis may be missing.
        const char *p = signature[0] == '(' ? signature + 1 : signature;
        parameters = "(";
        bool first = true;
        while (*p != '\0' && *p != ')') {
            std::string type;
            const char *next = decodeType(p, type);
            // A malformed parameter ends the list but keeps those already decoded. As p stays on
            // it, the search below still finds the ')' and the return type: "(IX)V" lists just
            // "int".
            if (next == nullptr)
                break;
            if (!first)
                parameters += ", ";
            parameters += type;
            first = false;
            p = next;
        }
        parameters += ")";
        const char *close = strchr(p, ')');
        if (close != nullptr)
            decodeType(close + 1, returnType);
        separator = " ";
    } else {
        parameters = "()";
    }

    std::string result = returnType + separator;
    if (className != nullptr)
        appendDotted(result, className, strlen(className));
    // Without a method name and signature only the class name is printed; the "()" set above is
    // dropped.
    if (methodName != nullptr) {
        if (className != nullptr)
            result += '.';
        result += methodName;
        result += parameters;
    }
    return heapCopy(result);
}

int UT_SplitJavaName(const char *name, char **className, char **methodName, int starPackage)
{
    // Both outputs are cleared first, so a caller that gets 0 for a NULL name never holds stale
    // pointers.
    if (className != nullptr)
        *className = nullptr;
    if (methodName != nullptr)
        *methodName = nullptr;
    if (name == nullptr)
        return 0;

    std::string text(name);
    std::string cls, method;
    size_t length = text.size();
    // Only a trailing "()" marks a method: "a.B.run()" splits at the last dot into "a.B" and
    // "run", "run()" gets the class "*", and "a.B" is a class with the method "*".
    if (length >= 2 && text.compare(length - 2, 2, "()") == 0) {
        text.erase(length - 2);
        size_t dot = text.rfind('.');
        if (dot == std::string::npos) {
            cls = "*";
            method = text;
        } else {
            cls = text.substr(0, dot);
            method = text.substr(dot + 1);
        }
        if (method.empty())
            method = "*";
    } else {
        cls = text;
        method = "*";
    }
    // "Foo" becomes "*.Foo", matching the class in whichever package; a name with a dot, or a bare
    // "*", stays as it is.
    if (starPackage && cls.find('.') == std::string::npos && cls != "*")
        cls = "*." + cls;
    if (cls == "*.*")
        cls = "*";

    if (className != nullptr)
        *className = heapCopy(cls);
    if (methodName != nullptr)
        *methodName = heapCopy(method);
    return 1;
}
