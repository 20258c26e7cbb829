// Option tables and the value checks their handlers use.

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "ovlog.h"
#include "ut_cmsg.h"
#include "ut_memory.h"
#include "ut_options.h"
#include "ut_options_internal.h"
#include "ut_state.h"
#include "ut_string.h"

// The "args" lines go to the library's log, when one is installed.
#define UT_ARGS_LOG(...) OVLog_printIfSafe(ut_log, "args", 1, __VA_ARGS__)

// ---- Applying a table -----------------------------------------------------------

int UT_applyOptions(UT_OptionDescriptor **table, UT_OptionList **list)
{
    if (table == nullptr) {
        return 1;
    }
    UT_OptionList *none = nullptr;
    if (list == nullptr) {
        list = &none;
    }

    // First pass: every row takes every option of its name out of the list, in
    // list order, so the last one given wins.
    for (UT_OptionDescriptor **row = table; *row != nullptr; ++row) {
        UT_OptionDescriptor *descriptor = *row;
        UT_OptionList *node;
        while ((node = ut_optionFindNode(*list, descriptor->name)) != nullptr) {
            if (node->option->value == nullptr) {
                // Left in the list: the caller still owns what it gave.
                UT_Error(ut_messages, ut_option_no_value, node->option->name);
                return 0;
            }
            UT_Option *option = ut_optionUnlink(list, node);
            if (descriptor->option != nullptr) {
                UT_Warning(2, ut_messages, ut_dup_opt, descriptor->name, descriptor->option->value);
                UT_ARGS_LOG("args: Argument '%s' is specified multiple times.  "
                            "Ignoring previous value of '%s'.\n",
                            descriptor->name, descriptor->option->value);
                UT_freeOption(descriptor->option);
            }
            descriptor->option = option;
        }
    }

    // Second pass: every handler runs, in table order, also for absent options.
    for (UT_OptionDescriptor **row = table; *row != nullptr; ++row) {
        UT_OptionDescriptor *descriptor = *row;
        UT_Option *option = descriptor->option;
        UT_ARGS_LOG("args: Applying \"%s\" with value \"%s\"\n", descriptor->name,
                    option != nullptr ? option->value : "~NO VALUE SPECIFIED~");
        if ((descriptor->flags & UT_OPTION_DEPRECATED) != 0 && option != nullptr) {
            UT_Warning(3, ut_messages, ut_deprecated_opt,
                       descriptor->shortHelp != nullptr ? descriptor->shortHelp : "");
        }
        if (descriptor->apply != nullptr && !descriptor->apply(descriptor->name, option)) {
            UT_ARGS_LOG("args: Apply failed for \"%s\"\n", descriptor->name);
            return 0;
        }
    }
    return 1;
}

void UT_resetOptions(UT_OptionDescriptor **table)
{
    if (table == nullptr) {
        return;
    }
    for (UT_OptionDescriptor **row = table; *row != nullptr; ++row) {
        UT_freeOption((*row)->option);
        (*row)->option = nullptr;
    }
}

// ---- Value checks ---------------------------------------------------------------

namespace {

// The trimmed value of an option, freed with the holder.
class TrimmedValue {
public:
    explicit TrimmedValue(const UT_Option *option)
        : text_(option != nullptr && option->value != nullptr ? UT_trim(option->value) : nullptr)
    {}
    ~TrimmedValue() { UT_FREE(text_); }
    TrimmedValue(const TrimmedValue &) = delete;
    TrimmedValue &operator=(const TrimmedValue &) = delete;
    const char *get() const { return text_; }

private:
    char *text_;
};

// The checks need an option with a value; a handler that passes one without
// gets the no-value message rather than a crash.
bool hasValue(const UT_Option *option)
{
    if (option == nullptr) {
        return false;
    }
    if (option->value == nullptr) {
        UT_Error(ut_messages, ut_option_no_value, option->name != nullptr ? option->name : "");
        return false;
    }
    return true;
}

} // namespace

int UT_validateSingleValue(const UT_Option *option, ...)
{
    if (!hasValue(option)) {
        return 0;
    }
    TrimmedValue value(option);
    va_list args;
    va_start(args, option);
    va_list again;
    va_copy(again, args);
    for (const char *allowed; (allowed = va_arg(args, const char *)) != nullptr;) {
        if (ut_optionEqualNoCase(value.get(), allowed)) {
            va_end(again);
            va_end(args);
            return 1;
        }
    }
    va_end(args);

    // The message names the allowed values joined by "|", in the order given.
    size_t length = 1;
    va_list measure;
    va_copy(measure, again);
    for (const char *allowed; (allowed = va_arg(measure, const char *)) != nullptr;) {
        length += strlen(allowed) + 1;
    }
    va_end(measure);
    char *joined = static_cast<char *>(UT_MALLOC(length));
    char *out = joined;
    for (const char *allowed; (allowed = va_arg(again, const char *)) != nullptr;) {
        if (out != joined) {
            *out++ = '|';
        }
        size_t piece = strlen(allowed);
        memcpy(out, allowed, piece);
        out += piece;
    }
    *out = '\0';
    va_end(again);
    UT_Error(ut_messages, ut_option_bad_value, option->name, value.get(), option->name, joined);
    UT_FREE(joined);
    return 0;
}

// Decimal digits only, with an optional sign; never a locale's own forms.
static bool parseDecimal(const char *text, long *result)
{
    const char *digits = text;
    if (*digits == '+' || *digits == '-') {
        ++digits;
    }
    if (*digits < '0' || *digits > '9') {
        return false;
    }
    for (const char *c = digits; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
    }
    errno = 0;
    char *end = nullptr;
    long number = strtol(text, &end, 10);
    if (errno == ERANGE || end == text || *end != '\0') {
        return false; // out of long's range counts as out of every range
    }
    *result = number;
    return true;
}

int UT_validateNumericValue(const UT_Option *option, long min, long max)
{
    if (!hasValue(option)) {
        return 0;
    }
    TrimmedValue value(option);
    long number = 0;
    if (parseDecimal(value.get(), &number) && number >= min && number <= max) {
        return 1;
    }
    UT_Error(ut_messages, ut_option_bad_int, option->name, value.get());
    return 0;
}

int UT_matches(const UT_Option *option, const char *text)
{
    if (option == nullptr || option->value == nullptr || text == nullptr) {
        return 0;
    }
    TrimmedValue value(option);
    char *trimmed = UT_trim(text);
    int equal = ut_optionEqualNoCase(value.get(), trimmed);
    UT_FREE(trimmed);
    return equal;
}

int UT_getBooleanValue(const UT_Option *option)
{
    return UT_matches(option, "true");
}
