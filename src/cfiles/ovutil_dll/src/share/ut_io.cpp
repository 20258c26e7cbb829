// The formatted-output family: trio formats, this layer serialises.
//
// trio calls its ":enter" and ":leave" callbacks only around its own
// registration and look-ups of user-defined conversions, not around an output
// call as a whole. So each output call here takes the I/O lock itself, formats
// the whole text into a buffer and hands it to the stream in one write: lines of
// different threads never mix. The lock is taken once per thread (a nested
// request, such as trio's own look-up inside an output call, only counts), so
// the lock functions need not allow re-entry.

#include "ut_io.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <mutex>

#include <trio.h>
#include <triop.h>

#include "ovlock.h"
#include "ut_general.h"

namespace {

// Set once by UT_io_initialize; read by every output call.
std::atomic<UT_IoLockFunction> ioEnter(nullptr);
std::atomic<UT_IoLockFunction> ioLeave(nullptr);
std::once_flag ioInitialized;
std::once_flag conversionsRegistered;
// Per thread: how deep it is inside the I/O lock, and the leave function that
// belongs to the enter it called (so a lock installed meanwhile is never left
// without having been entered).
thread_local int ioDepth = 0;
thread_local UT_IoLockFunction ioHeldLeave = nullptr;
std::atomic<int> quietOutput(0);

void enterIo()
{
    if (ioDepth++ != 0)
        return;
    UT_IoLockFunction enter = ioEnter.load();
    UT_IoLockFunction leave = ioLeave.load();
    if (enter != nullptr && leave != nullptr) {
        enter();
        ioHeldLeave = leave;
    }
}

void leaveIo()
{
    if (--ioDepth != 0)
        return;
    UT_IoLockFunction leave = ioHeldLeave;
    ioHeldLeave = nullptr;
    if (leave != nullptr)
        leave();
}

// The I/O lock as a lockable object, for OVLockGuard.
struct IoLock {
    void lock() { enterIo(); }
    void unlock() { leaveIo(); }
};
IoLock ioLock;

int trioEnter(trio_pointer_t)
{
    enterIo();
    return 0;
}

int trioLeave(trio_pointer_t)
{
    leaveIo();
    return 0;
}

// trio's error code for a failed or refused call.
int trioError(int code)
{
    return -code;
}

// "%<utf8:s>" prints a string argument as "%s" would (NULL included), and
// "%<utf8:c>" a character argument as a one-character string. The bytes go out
// unchanged; the conversion only marks the text as UTF-8.
int utf8Conversion(trio_pointer_t ref)
{
    const char *modifier = trio_get_format(ref);
    if (modifier == nullptr)
        return 0;
    if (strcmp(modifier, "s") == 0) {
        trio_print_string(ref, static_cast<const char *>(trio_get_argument(ref)));
    } else if (strcmp(modifier, "c") == 0) {
        // trio fetches every user-defined argument as a pointer; a char passed
        // through "..." is an int in the low bits of that slot.
        char text[2] = {static_cast<char>(reinterpret_cast<uintptr_t>(trio_get_argument(ref))),
                        '\0'};
        trio_print_string(ref, text);
    }
    return 0;
}

// "%<cmsg:date>": a pointer to a 64-bit count of nanoseconds since 1970-01-01
// 00:00 UTC, printed as the local time of the whole seconds and the
// milliseconds. Counts before 1970 round down to the second before, so the
// milliseconds are always 0 to 999.
int cmsgConversion(trio_pointer_t ref)
{
    const char *modifier = trio_get_format(ref);
    if (modifier == nullptr || strcmp(modifier, "date") != 0)
        return 0;
    const int64_t *count = static_cast<const int64_t *>(trio_get_argument(ref));
    if (count == nullptr) {
        trio_print_string(ref, nullptr);
        return 0;
    }
    int64_t seconds = *count / 1000000000;
    int64_t remainder = *count % 1000000000;
    if (remainder < 0) {
        remainder += 1000000000;
        --seconds;
    }
    time_t when = static_cast<time_t>(seconds);
    struct tm local;
    UT_localtime(&when, &local);
    char text[64];
    if (strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
        text[0] = '\0';
    trio_print_ref(ref, "%s.%03u", text, static_cast<unsigned>(remainder / 1000000));
    return 0;
}

// The user conversions, registered once: by UT_io_initialize, or by the first
// output call when that comes earlier (the conversions would otherwise be
// skipped and their arguments printed wrongly). Numbers are printed the same in
// every locale, so the decimal point is fixed to ".".
void registerConversions()
{
    std::call_once(conversionsRegistered, [] {
        static char decimalPoint[] = ".";
        trio_locale_set_decimal_point(decimalPoint);
        trio_register(utf8Conversion, "utf8");
        trio_register(cmsgConversion, "cmsg");
    });
}

// Formats and writes one output call whole, under the I/O lock.
int writeFormatted(FILE *stream, const char *format, va_list args)
{
    if (stream == nullptr || format == nullptr)
        return trioError(TRIO_EINVAL);
    registerConversions();
    OVLockGuard<IoLock> hold(ioLock);
    char local[2048];
    va_list first;
    va_copy(first, args);
    int length = trio_vsnprintf(local, sizeof local, format, first);
    va_end(first);
    if (length < 0)
        return length;

    char *text = local;
    if (static_cast<size_t>(length) >= sizeof local) {
        // Plain malloc: the allocation trace itself writes through here.
        text = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
        if (text == nullptr)
            return trioError(TRIO_ENOMEM);
        va_list second;
        va_copy(second, args);
        length = trio_vsnprintf(text, static_cast<size_t>(length) + 1, format, second);
        va_end(second);
        if (length < 0) {
            free(text);
            return length;
        }
    }
    size_t written = fwrite(text, 1, static_cast<size_t>(length), stream);
    if (text != local)
        free(text);
    return written == static_cast<size_t>(length) ? length : trioError(TRIO_ERRNO);
}

} // namespace

void UT_io_initialize(UT_IoLockFunction enter, UT_IoLockFunction leave)
{
    std::call_once(ioInitialized, [enter, leave] {
        registerConversions();
        if (enter != nullptr && leave != nullptr) {
            ioLeave.store(leave);
            ioEnter.store(enter);
            // ":leave" first: trio takes ":enter" in use at once, and its next
            // registration or look-up must find both.
            trio_register(trioLeave, ":leave");
            trio_register(trioEnter, ":enter");
        }
    });
}

int UT_vfprintf(FILE *stream, const char *format, va_list args)
{
    return writeFormatted(stream, format, args);
}

int UT_fprintf(FILE *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = writeFormatted(stream, format, args);
    va_end(args);
    return result;
}

int UT_vprintf(const char *format, va_list args)
{
    return writeFormatted(stdout, format, args);
}

int UT_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = writeFormatted(stdout, format, args);
    va_end(args);
    return result;
}

int UT_sprintf(char *buffer, const char *format, ...)
{
    if (buffer == nullptr || format == nullptr)
        return trioError(TRIO_EINVAL);
    registerConversions();
    va_list args;
    va_start(args, format);
    int result = trio_vsprintf(buffer, format, args);
    va_end(args);
    return result;
}

int UT_vsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    if (format == nullptr || (buffer == nullptr && size > 0))
        return trioError(TRIO_EINVAL);
    registerConversions();
    return trio_vsnprintf(buffer, size, format, args);
}

int UT_snprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = UT_vsnprintf(buffer, size, format, args);
    va_end(args);
    return result;
}

int UT_SetQuietOutput(int quiet)
{
    return quietOutput.exchange(quiet);
}

int UT_Output(const char *format, ...)
{
    int quiet = quietOutput.load();
    if (quiet)
        return quiet;
    va_list args;
    va_start(args, format);
    int result = writeFormatted(stderr, format, args);
    va_end(args);
    fflush(stderr);
    return result;
}
