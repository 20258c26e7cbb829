#ifndef OV_FUZZ_SUPPORT_H
#define OV_FUZZ_SUPPORT_H

// What the fuzz targets share: a property that does not hold aborts like a
// crash and says which one; the console messages of the libraries are
// silenced (or recorded, for a target that judges them); a private scratch
// folder for the readers that take a path; the pieces of an input.

#include <ctype.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ut_cmsg.h"

namespace ovfuzz {

[[noreturn]] inline void fail(const char *file, int line, const char *condition, const char *format,
                              ...) __attribute__((format(printf, 4, 5)));

[[noreturn]] inline void fail(const char *file, int line, const char *condition, const char *format,
                              ...)
{
    fprintf(stderr, "\n==fuzz== property failed at %s:%d: %s\n==fuzz== ", file, line, condition);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fprintf(stderr, "\n");
    abort();
}

// The messages issued since the last clear, by table key, when recording.
inline std::vector<std::string> &recordedMessages()
{
    static std::vector<std::string> keys;
    return keys;
}

inline bool &recording()
{
    static bool on = false;
    return on;
}

inline int recordingIssuer(const UT_Cmsg *message, va_list)
{
    if (recording())
        recordedMessages().push_back(message->key != nullptr ? message->key : "");
    return 0;
}

// Every category of the default issuer goes nowhere; the recorder sees each
// message first. Once per process (issuers are never removed).
inline void quietMessages()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    UT_SetMessages("none:none,system:none,threshold:none,deadlock:none,runtime:none");
    UT_ConsoleMessageIssuer(recordingIssuer);
}

inline void startRecording()
{
    recordedMessages().clear();
    recording() = true;
}

inline std::vector<std::string> stopRecording()
{
    recording() = false;
    std::vector<std::string> keys;
    keys.swap(recordedMessages());
    return keys;
}

// A folder of this process, removed at exit: in /dev/shm when there is one (the
// readers that take a path run several file operations per input, which a disk
// folder slows down tenfold), else under the temporary folder.
class Scratch {
public:
    static Scratch &get()
    {
        static Scratch scratch;
        return scratch;
    }
    const std::string &path() const { return path_; }
    std::string file(const char *name) const { return path_ + "/" + name; }

    // Writes the bytes to the named file of the folder and returns its path.
    std::string write(const char *name, const uint8_t *data, size_t size) const
    {
        std::string p = file(name);
        FILE *f = fopen(p.c_str(), "wb");
        if (f == nullptr)
            abort();
        if (size > 0 && fwrite(data, 1, size, f) != size)
            abort();
        fclose(f);
        return p;
    }

    // Removes everything inside the folder.
    void empty() const
    {
        std::error_code ignored;
        for (const auto &entry : std::filesystem::directory_iterator(path_, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }

    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

private:
    Scratch()
    {
        std::error_code ignored;
        const std::filesystem::path base = access("/dev/shm", W_OK) == 0
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path(ignored);
        std::string pattern = (base / "ovfuzz-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr)
            abort();
        path_ = pattern;
    }
    std::string path_;
};

// The input cut at each occurrence of the separator byte (n pieces for n - 1
// separators); a piece is the bytes between them, NUL bytes included.
inline std::vector<std::string> split(const uint8_t *data, size_t size, char separator)
{
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (static_cast<char>(data[i]) == separator)
            pieces.emplace_back();
        else
            pieces.back().push_back(static_cast<char>(data[i]));
    }
    return pieces;
}

inline bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Whether the file format carries the text unchanged: the writer escapes UTF-8
// characters as their UTF-16 code units and the reader joins a surrogate pair
// again. So the text must be UTF-8, where a lone surrogate (which the writer
// and the reader both pass as a three-byte form) may stand, but not a high
// surrogate right before a low one (the reader would make one character of
// them).
inline bool carried(const std::string &text)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    bool afterHigh = false;
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        size_t length;
        if (c < 0x80) {
            length = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
        } else {
            return false;
        }
        if (i + length > n)
            return false;
        for (size_t k = 1; k < length; ++k)
            if (!isContinuation(s[i + k]))
                return false;
        bool high = false;
        if (length == 3) {
            if (c == 0xE0 && s[i + 1] < 0xA0)
                return false; // overlong
            if (c == 0xED) {
                high = s[i + 1] < 0xB0;
                if (!high && afterHigh)
                    return false; // a pair the reader would join
            }
        }
        if (length == 4 && ((c == 0xF0 && s[i + 1] < 0x90) || (c == 0xF4 && s[i + 1] > 0x8F)))
            return false;
        afterHigh = high;
        i += length;
    }
    return true;
}

// The text without the white space (isspace) at its ends.
inline std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// A text as the C functions see it: up to its first NUL byte.
inline std::string cText(const std::string &bytes)
{
    return std::string(bytes.c_str());
}

} // namespace ovfuzz

#define FUZZ_CHECK(cond, ...)                                                                      \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ovfuzz::fail(__FILE__, __LINE__, #cond, __VA_ARGS__);                                  \
    } while (0)

#endif
