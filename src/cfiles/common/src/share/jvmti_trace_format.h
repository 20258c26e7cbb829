#ifndef JVMTI_TRACE_FORMAT_H
#define JVMTI_TRACE_FORMAT_H

// The JVMTI trace's argument lists: each traced function and callback names
// the format of its arguments, and the compiler checks it against the types
// the JDK's header gives the slot, so a line never reads an argument of
// another width. Pointers, handles, enumerations and function pointers print
// with "%p", 32-bit integers with "%ld", 64-bit integers and locations with
// "%I64d" (or "0x%I64X"), floating-point values with "%g", booleans with "%d",
// characters with "%c" and input texts with "%<utf8:s>".

#include <jvmti.h>
#include <stdint.h>

#include <type_traits>

namespace jvmtitrace {

// The conversion an argument type asks for, as one letter.
template <class T>
constexpr char kindOf()
{
    if constexpr (std::is_same_v<T, const char *>)
        return 'S';
    else if constexpr (std::is_pointer_v<T> || std::is_enum_v<T> || std::is_same_v<T, jvalue>)
        return 'P';
    else if constexpr (std::is_same_v<T, jint>)
        return 'L';
    else if constexpr (std::is_same_v<T, jlong>)
        return 'J';
    else if constexpr (std::is_floating_point_v<T>)
        return 'G';
    else if constexpr (std::is_same_v<T, jboolean>)
        return 'D';
    else if constexpr (std::is_same_v<T, char>)
        return 'C';
    else
        return '?';
}

constexpr bool startsWith(const char *text, const char *prefix)
{
    for (; *prefix != '\0'; text++, prefix++)
        if (*text != *prefix)
            return false;
    return true;
}

// The letter of the conversion that begins after a '%' at text.
constexpr char conversionAt(const char *text)
{
    if (startsWith(text, "<utf8:s>"))
        return 'S';
    if (startsWith(text, "I64d") || startsWith(text, "I64X"))
        return 'J';
    if (startsWith(text, "ld"))
        return 'L';
    if (startsWith(text, "p"))
        return 'P';
    if (startsWith(text, "g"))
        return 'G';
    if (startsWith(text, "d"))
        return 'D';
    if (startsWith(text, "c"))
        return 'C';
    return '?';
}

// Whether the format's conversions are, in order, those the types ask for.
template <class... A>
constexpr bool formatFits(const char *format)
{
    constexpr char kinds[] = {kindOf<A>()..., '\0'};
    int next = 0;
    for (const char *p = format; *p != '\0'; p++) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            p++;
            continue;
        }
        char kind = conversionAt(p + 1);
        if (kinds[next] == '\0' || kinds[next] != kind)
            return false;
        next++;
    }
    return kinds[next] == '\0';
}

// An argument as the formatted output reads it for its conversion.
template <class T>
auto shown(T value)
{
    if constexpr (std::is_same_v<T, const char *>)
        return value != nullptr ? value : "(null)";
    else if constexpr (std::is_pointer_v<T>)
        return (const void *)value;
    else if constexpr (std::is_enum_v<T>)
        return (const void *)(intptr_t)value;
    else if constexpr (std::is_same_v<T, jvalue>)
        return (const void *)(intptr_t)value.j;
    else if constexpr (std::is_same_v<T, jint>)
        return (long)value;
    else if constexpr (std::is_same_v<T, jlong>)
        return (long long)value;
    else if constexpr (std::is_floating_point_v<T>)
        return (double)value;
    else
        return (int)value;
}

} // namespace jvmtitrace

#endif
