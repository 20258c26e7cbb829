// Properties files and settings (OVL) files: the reader, the writer, the
// one-entry encoder and the settings-file checks.
//
// The format is the one java.util.Properties reads and writes. Keys and values
// are UTF-8 in memory; on disk everything outside printable ASCII is a \u escape,
// so the files are plain ASCII and a Java program reading them with
// Properties.load(InputStream) sees the same characters.

#include "ut_properties.h"

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ovlog.h"
#include "ut_cmsg.h"
#include "ut_memory.h"
#include "ut_options_internal.h"
#include "ut_state.h"
#include "ut_string.h"

namespace {

// A growing byte buffer, always NUL-terminated.
struct Buffer {
    char *data = nullptr;
    size_t length = 0;
    size_t capacity = 0;

    explicit Buffer(size_t initial) : capacity(initial)
    {
        data = static_cast<char *>(UT_MALLOC(capacity));
    }
    ~Buffer() { UT_FREE(data); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    void clear()
    {
        length = 0;
        data[0] = '\0';
    }
    void add(char c)
    {
        if (length + 1 >= capacity) {
            capacity *= 2;
            data = static_cast<char *>(UT_REALLOC(data, capacity));
        }
        data[length++] = c;
        data[length] = '\0';
    }
    void add(const char *text)
    {
        while (*text)
            add(*text++);
    }
};

// ---- Reading -------------------------------------------------------------------

enum LineResult {
    LINE_READ,
    LINE_END_OF_FILE,
    LINE_FAILED
};

// One line of the file as it was read, and where its text begins in the
// logical line it belongs to; errors are reported against it.
struct PhysicalLine {
    size_t start;
    int number;
    std::string text;
};

struct Reader {
    const char *path;
    FILE *stream;
    bool quiet;
    int lineNumber = 0;
    Buffer line{200};
    // The logical line being parsed: the lines of one entry joined, each
    // continuation's backslash and the indentation of the line after it gone.
    Buffer logical{200};
    std::vector<PhysicalLine> parts;
    size_t cursor = 0;
    // Where a failure was found, for the parse-error message.
    int errorLine = 0;
    std::string errorText;

    Reader(const char *p, FILE *s, bool q) : path(p), stream(s), quiet(q) {}

    // The failure lies at offset in the logical line: in the line it came from.
    void failAt(size_t offset)
    {
        failInLine();
        for (const PhysicalLine &part : parts) {
            if (part.start > offset)
                break;
            errorLine = part.number;
            errorText = part.text;
        }
    }
    // The failure lies in the line just read.
    void failInLine()
    {
        errorLine = lineNumber;
        errorText = line.data;
    }
};

// Reads the next line without its line end (LF, CRLF or a lone CR). A NUL byte
// or a read error of the stream is a failure of the line being read.
LineResult readLine(Reader &r)
{
    r.line.clear();
    r.cursor = 0;
    int c = getc(r.stream);
    if (c == EOF && !ferror(r.stream))
        return LINE_END_OF_FILE;
    r.lineNumber++; // a read error counts against the line it was reading
    for (;;) {
        if (c == EOF)
            return ferror(r.stream) ? LINE_FAILED : LINE_READ;
        if (c == '\n')
            return LINE_READ;
        if (c == '\r') {
            int next = getc(r.stream);
            if (next != '\n' && next != EOF)
                ungetc(next, r.stream);
            if (next == EOF && ferror(r.stream))
                return LINE_FAILED;
            return LINE_READ;
        }
        if (c == '\0')
            return LINE_FAILED;
        r.line.add(static_cast<char>(c));
        c = getc(r.stream);
    }
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\f';
}

// Reads the next logical line into r.logical, the way java.util.Properties
// reads them: blank lines and comment lines between entries are skipped; a line
// that ends in an odd number of backslashes continues on the next line, whose
// leading blanks are dropped; the continued line is text whatever it begins
// with ("#" included), and a blank one ends the entry. Returns 1 with a line,
// 0 at the end of the file, -1 after a failure (its messages issued, row 16
// excepted).
int readLogicalLine(Reader &r)
{
    r.logical.clear();
    r.parts.clear();
    bool continued = false;
    for (;;) {
        LineResult read = readLine(r);
        if (read == LINE_FAILED) {
            r.failInLine();
            return -1;
        }
        if (read == LINE_END_OF_FILE) {
            if (!continued || r.logical.length == 0)
                return 0;
            if (!r.quiet)
                UT_Error(ut_messages, ut_option_eof, r.path);
            r.failAt(r.logical.length);
            return -1;
        }
        const char *text = r.line.data;
        size_t i = 0;
        while (isBlank(text[i]))
            i++;
        if (r.logical.length == 0) {
            // Nothing of an entry yet: blank and comment lines are skipped.
            if (text[i] == '\0' || text[i] == '#' || text[i] == '!') {
                continued = false;
                continue;
            }
        } else if (text[i] == '\0') {
            return 1; // a blank line ends a continued entry
        }
        r.parts.push_back({r.logical.length, r.lineNumber, r.line.data});
        size_t backslashes = 0;
        for (; text[i] != '\0'; i++) {
            r.logical.add(text[i]);
            backslashes = text[i] == '\\' ? backslashes + 1 : 0;
        }
        continued = backslashes % 2 == 1;
        if (!continued)
            return 1;
        r.logical.length--; // the continuation's backslash is not part of the text
        r.logical.data[r.logical.length] = '\0';
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void addUtf8(Buffer &out, unsigned long code)
{
    if (code < 0x80) {
        out.add(static_cast<char>(code));
    } else if (code < 0x800) {
        out.add(static_cast<char>(0xC0 | (code >> 6)));
        out.add(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.add(static_cast<char>(0xE0 | (code >> 12)));
        out.add(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.add(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.add(static_cast<char>(0xF0 | (code >> 18)));
        out.add(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.add(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.add(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Reads the four hexadecimal digits of a \u escape at text (just after the "u").
// On failure issues the bad-escape message with the characters that follow the
// "u" (fewer than four) or the digits up to and including the bad one.
bool readCodeUnit(const Reader &r, const char *text, unsigned *unit)
{
    unsigned value = 0;
    for (int i = 0; i < 4; i++) {
        int digit = text[i] == '\0' ? -1 : hexValue(text[i]);
        if (digit < 0) {
            if (!r.quiet) {
                char shown[5];
                size_t count = text[i] == '\0' ? i : i + 1;
                memcpy(shown, text, count);
                shown[count] = '\0';
                UT_Error(ut_messages, ut_option_bad_unicode_escape, shown);
            }
            return false;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    *unit = value;
    return true;
}

// Decodes the \u escape whose "u" is at text[0] into out; returns the number of
// characters consumed after the backslash, or 0 after a message. A high
// surrogate directly followed by an escaped low surrogate is one character
// above U+FFFF (this is how Java writes such characters); any other surrogate
// is encoded on its own. The code unit 0 ends the stored string.
size_t decodeUnicode(const Reader &r, const char *text, Buffer &out)
{
    unsigned unit;
    if (!readCodeUnit(r, text + 1, &unit))
        return 0;
    if (unit >= 0xD800 && unit <= 0xDBFF && text[5] == '\\' && text[6] == 'u') {
        unsigned low;
        bool hex = true;
        for (int i = 7; i < 11; i++)
            hex = hex && text[i] != '\0' && hexValue(text[i]) >= 0;
        if (hex && readCodeUnit(r, text + 7, &low) && low >= 0xDC00 && low <= 0xDFFF) {
            addUtf8(out,
                    0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) + (low - 0xDC00));
            return 11;
        }
    }
    addUtf8(out, unit);
    return 5;
}

char escapedControl(char c)
{
    switch (c) {
    case 't': return '\t';
    case 'n': return '\n';
    case 'r': return '\r';
    case 'f': return '\f';
    default: return c;
    }
}

// Decodes the key at the cursor; the cursor ends on the character that ended it.
bool readKey(Reader &r, Buffer &key)
{
    const char *text = r.logical.data;
    size_t i = r.cursor;
    for (;;) {
        char c = text[i];
        if (c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ':' ||
            c == '=') {
            break;
        }
        if (c != '\\') {
            key.add(c);
            i++;
            continue;
        }
        char next = text[i + 1];
        if (next == '\0') { // a backslash at the end of the line ends the key
            i++;
            break;
        }
        if (next == 'u') {
            size_t used = decodeUnicode(r, text + i + 1, key);
            if (used == 0) {
                if (!r.quiet)
                    UT_Error(ut_messages, ut_option_bad_name);
                r.failAt(i);
                return false;
            }
            i += 1 + used;
            continue;
        }
        key.add(escapedControl(next));
        i += 2;
    }
    r.cursor = i;
    if (key.data[0] == '\0') {
        if (!r.quiet)
            UT_Error(ut_messages, ut_option_bad_name);
        r.failAt(0);
        return false;
    }
    return true;
}

// Skips blanks, one ":" or "=", and blanks again. A key that ran to the end of
// its line has no separator at all.
bool readSeparator(Reader &r)
{
    const char *text = r.logical.data;
    size_t start = r.cursor;
    size_t i = start;
    while (isBlank(text[i]))
        i++;
    if (text[i] == ':' || text[i] == '=')
        i++;
    while (isBlank(text[i]))
        i++;
    if (i == start) {
        if (!r.quiet)
            UT_Error(ut_messages, ut_option_bad_separator);
        r.failAt(i);
        return false;
    }
    r.cursor = i;
    return true;
}

// Decodes the rest of the logical line as the value. A backslash at its very
// end (where the file ended in a continuation) is dropped.
bool readValue(Reader &r, Buffer &value)
{
    const char *text = r.logical.data;
    size_t i = r.cursor;
    while (text[i] != '\0') {
        char c = text[i];
        if (c != '\\') {
            value.add(c);
            i++;
            continue;
        }
        char next = text[i + 1];
        if (next == '\0')
            break;
        if (next == 'u') {
            size_t used = decodeUnicode(r, text + i + 1, value);
            if (used == 0) {
                r.failAt(i);
                return false;
            }
            i += 1 + used;
            continue;
        }
        value.add(escapedControl(next));
        i += 2;
    }
    return true;
}

// Reads one entry. Returns 1 with an entry, 0 at the end of the file, -1 after
// an error (whose messages, row 16 excepted, are issued).
int readEntry(Reader &r, Buffer &key, Buffer &value)
{
    key.clear();
    value.clear();
    int line = readLogicalLine(r);
    if (line <= 0)
        return line;
    r.cursor = 0;
    if (!readKey(r, key) || !readSeparator(r) || !readValue(r, value))
        return -1;
    return 1;
}

// ---- Writing ---------------------------------------------------------------------

const char kHeader[] =
    "# This OVL file was generated by Orvane.  If you want to edit this file, note\n"
    "# the following rules:\n"
    "# * enter one item per line\n"
    "# * do not use quotes\n"
    "# * replace the backslash (\\) with a double backslash (\\\\)\n"
    "# * use jvm_arg_#= to introduce Java options (where # is order of execution)\n"
    "# * use app_arg_#= to introduce program arguments (where # is order of \n"
    "# * execution)\n"
    "# * see Orvane Options in the guide for a list of options and their arguments\n"
    "\n";

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

void addEscape(Buffer &out, unsigned code)
{
    char text[8];
    snprintf(text, sizeof text, "\\u%04x", code & 0xFFFFu);
    out.add(text);
}

// Encodes one key or value onto out: printable ASCII stays (a backslash doubled,
// in a key ":" and "=" escaped), the usual controls become \t \n \f \r, UTF-8
// sequences become \u escapes of their UTF-16 code units, and any other byte a
// \u escape of its value.
void encode(Buffer &out, const char *text, bool isKey)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text ? text : "");
    size_t length = strlen(reinterpret_cast<const char *>(s));
    // Spaces from here to the end of a value are escaped, so that a reader,
    // which keeps trailing spaces anyway, cannot lose them to a trimming editor.
    size_t trailingSpaces = length;
    while (trailingSpaces > 0 && s[trailingSpaces - 1] == ' ')
        trailingSpaces--;
    bool leading = true;
    for (size_t i = 0; i < length;) {
        unsigned char c = s[i];
        if (c != ' ')
            leading = false;
        if (c >= '!' && c <= '~') {
            // A key that begins with "#" or "!" would read as a comment line.
            if (c == '\\' ||
                (isKey && (c == ':' || c == '=' || (i == 0 && (c == '#' || c == '!'))))) {
                out.add('\\');
            }
            out.add(static_cast<char>(c));
            i++;
            continue;
        }
        if (c >= 0xC0 && c <= 0xDF && i + 1 < length && isContinuation(s[i + 1])) {
            addEscape(out, ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu));
            i += 2;
            continue;
        }
        if (c >= 0xE0 && c <= 0xEF && i + 2 < length && isContinuation(s[i + 1]) &&
            isContinuation(s[i + 2])) {
            addEscape(out, ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu));
            i += 3;
            continue;
        }
        if (c >= 0xF0 && c <= 0xF7 && i + 3 < length && isContinuation(s[i + 1]) &&
            isContinuation(s[i + 2]) && isContinuation(s[i + 3])) {
            unsigned long code = ((c & 0x07ul) << 18) | ((s[i + 1] & 0x3Ful) << 12) |
                                 ((s[i + 2] & 0x3Ful) << 6) | (s[i + 3] & 0x3Ful);
            if (code >= 0x10000 && code <= 0x10FFFF) {
                // A character above U+FFFF: its UTF-16 surrogate pair, as Java
                // writes it and as the reader joins it again.
                code -= 0x10000;
                addEscape(out, static_cast<unsigned>(0xD800 + (code >> 10)));
                addEscape(out, static_cast<unsigned>(0xDC00 + (code & 0x3FF)));
                i += 4;
                continue;
            }
        }
        switch (c) {
        case '\t': out.add("\\t"); break;
        case '\n': out.add("\\n"); break;
        case '\f': out.add("\\f"); break;
        case '\r': out.add("\\r"); break;
        case ' ':
            if (isKey || leading || i >= trailingSpaces)
                out.add('\\');
            out.add(' ');
            break;
        default: addEscape(out, c); break;
        }
        i++;
    }
}

// Names as the settings-file rules compare them: byte by byte through tolower.
struct FoldedHash {
    size_t operator()(std::string_view name) const
    {
        uint64_t h = 1469598103934665603ull; // FNV-1a
        for (unsigned char c : name) {
            h ^= static_cast<unsigned char>(tolower(c));
            h *= 1099511628211ull;
        }
        return static_cast<size_t>(h);
    }
};

struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (tolower(static_cast<unsigned char>(a[i])) !=
                tolower(static_cast<unsigned char>(b[i])))
                return false;
        }
        return true;
    }
};

} // namespace

UT_API UT_OptionList *UT_readPropertiesFile(const char *path, int quiet)
{
    FILE *stream = path ? fopen(path, "r") : nullptr;
    if (!stream) {
        if (!quiet)
            UT_Error(ut_messages, ut_option_input_open_failed, path ? path : "(null)");
        return nullptr;
    }
    // The XML settings format of old releases is no longer read.
    static const char kXml[] = "<?xml";
    size_t matched = 0;
    while (matched < 5) {
        int c = getc(stream);
        if (c == EOF || c != kXml[matched])
            break;
        matched++;
    }
    if (matched == 5) {
        if (!quiet)
            UT_Error(ut_messages, ut_option_xml, path);
        fclose(stream);
        return nullptr;
    }
    if (fseek(stream, 0, SEEK_SET) != 0) {
        if (!quiet)
            UT_Error(ut_messages, ut_option_input_seek_failed, path);
        fclose(stream);
        return nullptr;
    }
    clearerr(stream);

    Reader reader(path, stream, quiet != 0);
    UT_OptionList *list = nullptr;
    UT_OptionList *tail = nullptr; // appends go here, not along the whole list
    Buffer key(64);
    Buffer value(200);
    int result;
    while ((result = readEntry(reader, key, value)) > 0)
        tail = ut_optionAppendAtTail(&list, tail, UT_createOption(key.data, value.data));
    if (result < 0) {
        if (!quiet) {
            UT_Error(ut_messages, ut_option_parse_err, path, reader.errorLine,
                     reader.errorText.c_str());
        }
        UT_freeOptionList(&list);
    }
    fclose(stream);
    return list;
}

UT_API int UT_writePropertiesFile(const char *path, const UT_OptionList *list)
{
    FILE *stream = path ? fopen(path, "w") : nullptr;
    if (!stream) {
        UT_Error(ut_messages, ut_option_output_open_failed, path ? path : "(null)");
        return 0;
    }
    fputs(kHeader, stream);
    Buffer line(200);
    for (const UT_OptionList *node = list; node; node = node->next) {
        // A line "=value" has no key and would make the reader refuse the whole
        // file: an option without a name is left out.
        const char *name = node->option->name;
        if (name == nullptr || name[0] == '\0') {
            OVLog_printIfSafe(ut_log, "error", 1,
                              "error: %s: an option without a name is not written\n", path);
            continue;
        }
        line.clear();
        encode(line, node->option->name, true);
        line.add('=');
        encode(line, node->option->value, false);
        line.add('\n');
        fwrite(line.data, 1, line.length, stream);
    }
    bool failed = fflush(stream) != 0 || ferror(stream) != 0;
    failed = (fclose(stream) != 0) || failed;
    if (failed) {
        UT_Error(ut_messages, ut_option_output_failed, path);
        return 0;
    }
    return 1;
}

UT_API char *UT_createNativeProperty(const char *key, const char *value)
{
    Buffer text(64);
    encode(text, key, true);
    text.add('=');
    encode(text, value, false);
    return UT_STRALLOC(text.data);
}

UT_API UT_OptionList *UT_readOvlPropertiesFile(const char *path)
{
    UT_OptionList *list = UT_readPropertiesFile(path, 0);
    if (!list) {
        UT_Error(ut_messages, ut_option_bad_ovl, path ? path : "(null)");
        return nullptr;
    }
    const UT_Option *first = list->option;
    if (UT_strcasecmp(first->name, UT_OVL_VERSION_KEY) != 0) {
        UT_Error(ut_messages, ut_option_missing_ovl_version, path, UT_OVL_VERSION);
        UT_freeOptionList(&list);
        return nullptr;
    }
    if (!first->value || strcmp(first->value, UT_OVL_VERSION) != 0) {
        UT_Error(ut_messages, ut_option_bad_ovl_version, path, first->value ? first->value : "",
                 UT_OVL_VERSION);
        UT_freeOptionList(&list);
        return nullptr;
    }
    const UT_OptionList *second = list->next;
    if (!second || UT_strcasecmp(second->option->name, UT_ORVANE_VERSION_KEY) != 0 ||
        !second->option->value || second->option->value[0] == '\0') {
        UT_Error(ut_messages, ut_option_missing_orvane_version, path);
        UT_freeOptionList(&list);
        return nullptr;
    }
    // The first entry whose name a later one repeats (without case), or that is
    // -ov_input, ends the scan. Names are looked up in a hash that folds case as
    // it goes: one pass finds each name's first entry and its first repeat, a
    // second reports in list order.
    struct Namesakes {
        const UT_OptionList *first;
        const UT_OptionList *repeat;
    };
    size_t count = 0;
    for (const UT_OptionList *node = list; node; node = node->next)
        ++count;
    std::unordered_map<std::string_view, Namesakes, FoldedHash, FoldedEqual> names(count);
    for (const UT_OptionList *node = list; node; node = node->next) {
        if (!node->option->name)
            continue;
        auto found = names.emplace(node->option->name, Namesakes{node, nullptr});
        if (!found.second && found.first->second.repeat == nullptr)
            found.first->second.repeat = node;
    }
    for (const UT_OptionList *node = list; node; node = node->next) {
        const UT_Option *option = node->option;
        if (!option->name)
            continue;
        const Namesakes &n = names.find(option->name)->second;
        if (n.first == node && n.repeat != nullptr) {
            UT_Error(ut_messages, ut_option_dup_property, n.repeat->option->name, path);
            UT_freeOptionList(&list);
            return nullptr;
        }
        if (UT_strcasecmp(option->name, "-ov_input") == 0) {
            UT_Error(ut_messages, ut_option_ov_input, path);
            UT_freeOptionList(&list);
            return nullptr;
        }
    }
    return list;
}

UT_API int UT_writeOvlFile(const char *path, const UT_OptionList *list)
{
    UT_OptionList *copy = nullptr;
    UT_appendListToOptionList(&copy, list);
    UT_Option *ovlVersion = UT_findAndRemoveOption(&copy, UT_OVL_VERSION_KEY);
    if (!ovlVersion)
        ovlVersion = UT_createOption(UT_OVL_VERSION_KEY, UT_OVL_VERSION);
    UT_Option *orvaneVersion = UT_findAndRemoveOption(&copy, UT_ORVANE_VERSION_KEY);
    if (!orvaneVersion)
        orvaneVersion = UT_createOption(UT_ORVANE_VERSION_KEY, UT_ORVANE_VERSION);
    UT_prependToOptionList(&copy, orvaneVersion);
    UT_prependToOptionList(&copy, ovlVersion);
    int result = UT_writePropertiesFile(path, copy);
    UT_freeOptionList(&copy);
    return result;
}
