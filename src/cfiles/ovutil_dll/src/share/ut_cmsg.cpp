// Console messages: the issuer chain, the default issuer with its routing by
// category, the warning level and the issuer that records a message as
// properties of an option list.
//
// The chain, the routing and the warning level are process-wide. Issuers are
// added and routing is set during start-up on one thread; messages may be
// issued from any thread afterwards, so the shared words are atomics (no lock
// is taken on the way of a message). A routed file that fails is given up by
// one thread while others may still be writing to it: it is closed by whoever
// lets go of it last (see RoutedFile).

#include "ut_cmsg.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "ovprefixedprint.h"
#include "ut_io.h"
#include "ut_memory.h"
#include "ut_options.h"
#include "ut_state.h"

namespace {

struct IssuerNode {
    UT_CmsgIssuer issuer;
    IssuerNode *next;
};

int defaultIssuer(const UT_Cmsg *message, va_list args);

// The static last node: every message ends at the default issuer.
IssuerNode default_node = {defaultIssuer, nullptr};
std::atomic<IssuerNode *> chain_head{&default_node};

std::atomic<unsigned int> warning_level{3};

// Standard error as it was when the library was loaded.
FILE *const loaded_standard_error = stderr;

// A message issued from another library's static initialiser may come before
// ours has run.
FILE *standardError()
{
    return loaded_standard_error != nullptr ? loaded_standard_error : stderr;
}

// A file that UT_SetMessages opened for a category. Its count holds one
// reference for the route that names it and one for every thread writing to it
// right now; the stream is closed when the count drops to 0, so a thread that
// gives the route up never closes a stream another thread still writes to. The
// records are never freed (one per file opened), so a thread that read a route
// may always look at the count, even of a record that was let go meanwhile.
struct RoutedFile {
    FILE *stream;
    std::atomic<long> references;
};

// Routing of the default issuer, one word per category: nullptr is standard
// error, &suppressed_route the "none" marker, anything else a routed file.
RoutedFile suppressed_route = {nullptr, {1}};
std::atomic<RoutedFile *> routes[UT_CMSG_CATEGORY_COUNT];

bool isFile(const RoutedFile *route)
{
    return route != nullptr && route != &suppressed_route;
}

// The category's route, with a reference taken when it is a file; a file that
// was let go between reading the route and taking the reference is passed
// over, and the route read again.
RoutedFile *holdRoute(int category)
{
    for (;;) {
        RoutedFile *route = routes[category].load(std::memory_order_acquire);
        if (!isFile(route))
            return route;
        long count = route->references.load(std::memory_order_acquire);
        while (count > 0 && !route->references.compare_exchange_weak(count, count + 1,
                                                                     std::memory_order_acq_rel))
            ;
        if (count > 0)
            return route;
    }
}

void letGo(RoutedFile *route)
{
    if (isFile(route) && route->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::fclose(route->stream);
        route->stream = nullptr;
    }
}

const char *const category_names[UT_CMSG_CATEGORY_COUNT] = {"none", "system", "threshold_assert",
                                                            "deadlock", "runtime"};

const char *severityPrefix(int severity)
{
    switch (severity) {
    case UT_CMSG_SEV_FATAL: return "Orvane Fatal Error: ";
    case UT_CMSG_SEV_ERROR: return "Orvane Error: ";
    case UT_CMSG_SEV_WARNING: return "Orvane Warning: ";
    case UT_CMSG_SEV_INFO: return "Orvane Info: ";
    default: return "";
    }
}

// Passes the message down the chain, newest issuer first. An issuer that
// answers 1 gets the message again; each call receives a fresh copy of the
// arguments, since a va_list that was read from cannot be read again.
int issue(const UT_Cmsg *message, va_list args)
{
    int result = 0;
    for (IssuerNode *node = chain_head.load(std::memory_order_acquire); node != nullptr;
         node = node->next) {
        do {
            va_list copy;
            va_copy(copy, args);
            result = node->issuer(message, copy);
            va_end(copy);
        } while (result == 1);
    }
    return result;
}

// Prints the prefix and the formatted text with one formatted-output call, so
// that the line reaches the stream whole. The prefixes hold no "%".
int printMessage(FILE *stream, const char *prefix, const char *text, va_list args)
{
    return OV_vfprintPrefixed(stream, prefix, text, args);
}

// Result 0: printed or suppressed; 2: not printable (an unknown category or
// standard error failing); 1: the routed file failed and was given up, so the
// chain hands the same message to this issuer again, now for standard error.
int defaultIssuer(const UT_Cmsg *message, va_list args)
{
    int category = message->category;
    if (category < 0 || category >= UT_CMSG_CATEGORY_COUNT)
        return 2;

    RoutedFile *route = holdRoute(category);
    bool system = category == UT_CMSG_CAT_SYSTEM;
    if (route == &suppressed_route) {
        // Fatal rows, and errors while nobody else would see them, are never
        // swallowed.
        bool alone = chain_head.load(std::memory_order_acquire) == &default_node;
        if (!system || !(message->severity == UT_CMSG_SEV_FATAL ||
                         (message->severity == UT_CMSG_SEV_ERROR && alone)))
            return 0;
        route = nullptr;
    }
    FILE *destination = route == nullptr ? standardError() : route->stream;

    int written = printMessage(destination, system ? severityPrefix(message->severity) : "",
                               message->text, args);
    bool failed = written < 0;
    if (std::fflush(destination) != 0 || std::ferror(destination))
        failed = true;
    if (!failed) {
        letGo(route);
        return 0;
    }

    if (route == nullptr) {
        // Nowhere else to go; clear the flag so a later message tries again.
        std::clearerr(destination);
        return 2;
    }
    // The thread that takes the file out of the route says so once; every
    // thread whose write failed hands its message on to standard error.
    RoutedFile *expected = route;
    bool gaveUp =
        routes[category].compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    if (gaveUp)
        letGo(route); // the route's own reference
    letGo(route);
    if (gaveUp)
        UT_Error(ut_messages, ut_message_io_fail);
    return 1;
}

// Replaces a category's route; a file it held before is closed once no thread
// writes to it any more.
void setRoute(int category, RoutedFile *route)
{
    RoutedFile *old = routes[category].exchange(route, std::memory_order_acq_rel);
    if (old != route)
        letGo(old);
}

// The category whose name begins with the word, ignoring case; -1 for an
// empty word, one that begins no name or one that begins several.
int findCategory(const char *word)
{
    size_t length = std::strlen(word);
    if (length == 0)
        return -1;
    int found = -1;
    for (int category = 0; category < UT_CMSG_CATEGORY_COUNT; ++category) {
        if (strncasecmp(category_names[category], word, length) == 0) {
            if (found >= 0)
                return -1;
            found = category;
        }
    }
    return found;
}

void appendProperty(UT_OptionList **list, const char *name, const char *value)
{
    UT_appendToOptionList(list, UT_createOption(name, value));
}

} // namespace

UT_API int UT_Error(const UT_Cmsg *table, int index, ...)
{
    va_list args;
    va_start(args, index);
    int result = issue(&table[index], args);
    va_end(args);
    return result;
}

UT_API int UT_ConsoleMessage(const UT_Cmsg *table, int index, ...)
{
    va_list args;
    va_start(args, index);
    int result = issue(&table[index], args);
    va_end(args);
    return result;
}

UT_API int UT_Warning(unsigned int level, const UT_Cmsg *table, int index, ...)
{
    unsigned int current = warning_level.load(std::memory_order_relaxed);
    if (current == 0 || level > current)
        return static_cast<int>(current);
    va_list args;
    va_start(args, index);
    int result = issue(&table[index], args);
    va_end(args);
    return result;
}

UT_API void UT_Fatal(int exit_code, const UT_Cmsg *table, int index, ...)
{
    va_list args;
    va_start(args, index);
    issue(&table[index], args);
    va_end(args);
    std::exit(exit_code);
}

UT_API void UT_SetWarningLevel(unsigned int level)
{
    warning_level.store(level, std::memory_order_relaxed);
}

UT_API void UT_ConsoleMessageIssuer(UT_CmsgIssuer issuer)
{
    IssuerNode *node = static_cast<IssuerNode *>(UT_MALLOC(sizeof(IssuerNode)));
    node->issuer = issuer;
    node->next = chain_head.load(std::memory_order_acquire);
    while (!chain_head.compare_exchange_weak(node->next, node, std::memory_order_acq_rel))
        ;
}

UT_API int UT_SetMessages(const char *routing)
{
    int count = 0;
    char **entries = UT_parseOptionValues(routing, &count);
    if (entries == nullptr)
        return 1;

    int result = 1;
    for (int i = 0; i < count; ++i) {
        char *word = entries[i];
        char *destination = std::strchr(word, ':');
        if (destination != nullptr)
            *destination++ = '\0';

        int category = findCategory(word);
        if (category < 0) {
            UT_Error(ut_messages, ut_msg_bad_category, word);
            result = 0;
            break;
        }
        if (destination == nullptr || *destination == '\0' ||
            std::strcmp(destination, "default") == 0) {
            setRoute(category, nullptr);
        } else if (std::strcmp(destination, "none") == 0) {
            setRoute(category, &suppressed_route);
        } else {
            // Close-on-exec: a message file is this process's, not its children's.
            FILE *file = std::fopen(destination, "ae");
            if (file == nullptr) {
                UT_Error(ut_messages, ut_msg_append_err, destination);
                result = 0;
                break;
            }
            // Kept for good (see RoutedFile); the stream itself is closed when let go.
            RoutedFile *route = new (std::nothrow) RoutedFile{file, {1}};
            if (route == nullptr)
                UT_ALLOC_FAILED(sizeof(RoutedFile));
            setRoute(category, route);
        }
    }

    for (int i = 0; i < count; ++i)
        UT_FREE(entries[i]);
    UT_FREE(entries);
    return result;
}

UT_API int UT_FindCmsg(const UT_Cmsg *table, int row_count, const char *key)
{
    if (table == nullptr || key == nullptr)
        return row_count;
    for (int i = 0; i < row_count; ++i) {
        if (table[i].key != nullptr && std::strcmp(table[i].key, key) == 0)
            return i;
    }
    return row_count;
}

UT_API void UT_PropertyIssuer(const char *prefix, unsigned long n, struct UT_OptionList **list,
                              const UT_Cmsg *message, va_list args)
{
    // Room for the prefix, the words "param" and "value" and 67 more bytes:
    // enough for the dots and the two numbers of the longest name.
    size_t name_size = std::strlen(prefix) + std::strlen("param") + std::strlen("value") + 67;
    char *name = static_cast<char *>(UT_MALLOC(name_size));
    char number[65];

    std::snprintf(name, name_size, "%s.%lu.%s", prefix, n, "category");
    std::snprintf(number, sizeof number, "%d", message->category);
    appendProperty(list, name, number);
    std::snprintf(name, name_size, "%s.%lu.%s", prefix, n, "severity");
    std::snprintf(number, sizeof number, "%d", message->severity);
    appendProperty(list, name, number);
    std::snprintf(name, name_size, "%s.%lu.%s", prefix, n, "name");
    appendProperty(list, name, message->key);
    std::snprintf(name, name_size, "%s.%lu.%s", prefix, n, "params");
    std::snprintf(number, sizeof number, "%d", message->param_count);
    appendProperty(list, name, number);

    for (int i = 0; i < message->param_count; ++i) {
        unsigned int position = static_cast<unsigned int>(i) + 1;
        int type = message->param_types[i];

        std::snprintf(name, name_size, "%s.%lu.%si.%u.%s", prefix, n, "param", position, "type");
        std::snprintf(number, sizeof number, "%d",
                      type == UT_CMSG_PARAM_STRING1 ? UT_CMSG_PARAM_STRING : type);
        appendProperty(list, name, number);

        std::snprintf(name, name_size, "%s.%lu.%s.%u.%s", prefix, n, "param", position, "value");
        const char *value = number;
        switch (type) {
        case UT_CMSG_PARAM_STRING:
        case UT_CMSG_PARAM_STRING1: value = va_arg(args, const char *); break;
        case UT_CMSG_PARAM_INT32:
            std::snprintf(number, sizeof number, "%" PRId64,
                          static_cast<int64_t>(va_arg(args, int)));
            break;
        case UT_CMSG_PARAM_INT64:
            std::snprintf(number, sizeof number, "%" PRId64, va_arg(args, int64_t));
            break;
        case UT_CMSG_PARAM_INT64_PTR: {
            const int64_t *pointer = va_arg(args, const int64_t *);
            // A missing pointer is recorded as a missing value, like a NULL string.
            if (pointer == nullptr)
                value = nullptr;
            else
                std::snprintf(number, sizeof number, "%" PRId64, *pointer);
            break;
        }
        default:
            // The argument's width is unknown, so it is not consumed.
            ut_traceIf(ut_level_error, 1, "error: unknown message parameter type: %d\n", type);
            number[0] = '\0';
            break;
        }
        appendProperty(list, name, value);
    }

    UT_FREE(name);
}
