// Log settings (the language of ORVANE_DEBUG and -ov_debug): the input is one
// setting text.
//
// Properties checked, against a parser written here from the rules of the
// language:
// - the entries (name, level, argument text), the unset level for names
//   without one, and the messages of a parse error, for two default levels;
// - a copy and a merge hold the same entries;
// - the substitutions of a setting text ("%c", "%p", "%t", "%u", "%%");
// - a log made from the text, when its "logfile" entry names a plain file name
//   (any other path is left alone: the fuzzer must not write where it likes),
//   opens that file in the scratch folder as the entry says (appending, or
//   truncating, with time stamps or not) and, with a size limit, keeps the
//   file within the limit, one entry and its markers.

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ovlist.h"
#include "ovlog.h"
#include "ut_debug.h"
#include "ut_memory.h"

namespace {

struct Category {
    int level;
    std::string args;
    bool operator==(const Category &o) const { return level == o.level && args == o.args; }
};
using Settings = std::map<std::string, Category>;
using Strings = std::vector<std::string>;

// The language: entries separated by ","; each a name up to "(", ")", ":" or ","
// (leading white space skipped), an optional argument text in parentheses (to
// the matching one; unmatched, the rest of the text, and parsing ends), an
// optional ":" and level (strtol; no digits is 0, negative is -1, above INT_MAX
// is INT_MAX). Anything but "," or the end after an entry is an error: the
// entry is not added and parsing ends.
Settings parse(const std::string &text, int defaultLevel, Strings *messages)
{
    Settings out;
    size_t p = 0;
    const size_t n = text.size();
    while (p < n) {
        while (p < n && isspace(static_cast<unsigned char>(text[p])))
            ++p;
        if (p >= n)
            break;
        size_t end = text.find_first_of("():,", p);
        if (end == std::string::npos)
            end = n;
        const std::string name = text.substr(p, end - p);
        p = end;
        std::string args;
        if (p < n && text[p] == '(') {
            int depth = 1;
            size_t q = p + 1;
            for (; q < n; ++q) {
                if (text[q] == '(')
                    ++depth;
                else if (text[q] == ')' && --depth == 0)
                    break;
            }
            if (q >= n) {
                messages->push_back("ovshared_unmatched_paren");
                out[name] = Category{defaultLevel, text.substr(p + 1)};
                return out;
            }
            args = text.substr(p + 1, q - p - 1);
            p = q + 1;
        }
        int level = defaultLevel;
        if (p < n && text[p] == ':') {
            const char *digits = text.c_str() + p + 1;
            char *stop = nullptr;
            long value = strtol(digits, &stop, 10);
            if (stop == digits)
                value = 0;
            level = value < 0 ? -1 : value > INT_MAX ? INT_MAX : static_cast<int>(value);
            p = static_cast<size_t>(stop - text.c_str());
        }
        if (p < n && text[p] != ',') {
            messages->push_back("ovshared_invalid_log_str");
            return out;
        }
        out[name] = Category{level, args};
        ++p;
    }
    return out;
}

Settings entriesOf(const OVLogSettings &settings)
{
    OVList names;
    settings.getNames(names);
    Settings out;
    for (int i = 0; i < names.size(); ++i) {
        const char *name = static_cast<const char *>(names.get(i));
        const OVLogCategory *c = settings.getCategory(name);
        FUZZ_CHECK(c != nullptr, "the name \"%s\" has no entry", name);
        FUZZ_CHECK(settings.getLevel(name) == c->getLevel() &&
                       std::string(settings.getArgs(name)) == c->getArgs().c_str(),
                   "the getters disagree with the entry \"%s\"", name);
        out[name] = Category{c->getLevel(), c->getArgs().c_str()};
    }
    return out;
}

std::string show(const Settings &s)
{
    std::string out;
    for (const auto &kv : s)
        out += "[" + kv.first + "(" + kv.second.args + "):" + std::to_string(kv.second.level) + "]";
    return out;
}

void checkSettings(const std::string &text, int defaultLevel, int unsetLevel)
{
    Strings messages;
    const Settings model = parse(text, defaultLevel, &messages);
    ovfuzz::startRecording();
    OVLogSettings settings(text.c_str(), defaultLevel, unsetLevel);
    const Strings issued = ovfuzz::stopRecording();
    const Settings got = entriesOf(settings);
    FUZZ_CHECK(got == model, "parsed %s, the model %s", show(got).c_str(), show(model).c_str());
    FUZZ_CHECK(issued == messages, "issued %zu messages, the model %zu", issued.size(),
               messages.size());
    const std::string absent = "\x01no such category";
    FUZZ_CHECK(settings.getLevel(absent.c_str()) == unsetLevel &&
                   settings.getArgs(absent.c_str()) == nullptr,
               "a name without an entry");

    OVLogSettings copy(settings);
    FUZZ_CHECK(entriesOf(copy) == model, "the copy differs");
    OVLogSettings merged(nullptr, defaultLevel, unsetLevel);
    merged.merge(settings);
    merged.merge(copy);
    FUZZ_CHECK(entriesOf(merged) == model, "the merge differs");
}

// ---- substitutions ----------------------------------------------------------------

std::string substituted(const char *component, const char *text)
{
    char *s = UT_DebugSubstitute(component, text);
    std::string out = s;
    UT_FREE(s);
    return out;
}

void checkSubstitutions(const std::string &text)
{
    static const std::string pid = substituted("x", "%p");
    static const std::string temp = substituted("x", "%t");
    static const std::string user = substituted("x", "%u");
    std::string model;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 >= text.size()) {
            model += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
        case 'c': model += "fz"; break;
        case 'p': model += pid; break;
        case 't': model += temp; break;
        case 'u': model += user; break;
        case '%': model += '%'; break;
        default: model += '%'; model += c;
        }
    }
    const std::string got = substituted("fz", text.c_str());
    FUZZ_CHECK(got == model, "substituted \"%s\", the model \"%s\"", got.c_str(), model.c_str());
}

// ---- the log file -----------------------------------------------------------------

bool plainFileName(const std::string &path)
{
    if (path.empty() || path.size() > 64 || path[0] == '.')
        return false;
    for (char c : path)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            return false;
    return true;
}

// A size of the "logfile" setting: decimal, times 1024 after "k" or "K", times
// 1048576 after "m" or "M".
unsigned long sizeOf(const std::string &text)
{
    char *end = nullptr;
    unsigned long value = strtoul(text.c_str(), &end, 10);
    if (*end == 'k' || *end == 'K')
        value *= 1024UL;
    else if (*end == 'm' || *end == 'M')
        value *= 1048576UL;
    return value;
}

std::string readWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void checkLogFile(const std::string &text)
{
    Strings ignored;
    const Settings model = parse(text, 1, &ignored);
    auto logfile = model.find("logfile");
    if (logfile == model.end() || logfile->second.args.empty())
        return;
    const std::string &args = logfile->second.args;
    std::string path = args;
    bool truncate = false, stamped = false;
    unsigned long limit = 0;
    if (args.find_first_of("(),") != std::string::npos) {
        const Settings file = parse(args, 1, &ignored);
        auto level = [&](const char *name) {
            auto e = file.find(name);
            return e == file.end() ? 0 : e->second.level;
        };
        auto arg = [&](const char *name) {
            auto e = file.find(name);
            return e == file.end() ? std::string() : e->second.args;
        };
        stamped = level("timestamp") != 0;
        truncate = level("truncate") != 0;
        path = arg("name");
        if (!arg("size").empty())
            limit = sizeOf(arg("size"));
    }
    if (!plainFileName(path) || limit > 1u << 20)
        return;

    const ovfuzz::Scratch &scratch = ovfuzz::Scratch::get();
    scratch.empty();
    const std::string full = scratch.file(path.c_str());
    const std::string old = "old entry\n";
    {
        std::ofstream(full, std::ios::binary) << old;
    }
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr || chdir(scratch.path().c_str()) != 0)
        abort();
    ovfuzz::startRecording();
    OVLog *log = new OVLog(text.c_str(), 1, nullptr);
    (void)ovfuzz::stopRecording();
    const size_t entry = strlen("entry 00 of the fuzz log\n");
    for (int i = 0; i < 64; ++i)
        OVLog_printPlain(log, "entry %02d of the fuzz log\n", i);
    FUZZ_CHECK(log->getTimestamp() == stamped, "time stamps %d, the setting %d",
               log->getTimestamp() ? 1 : 0, stamped ? 1 : 0);
    delete log;
    if (chdir(here) != 0)
        abort();

    const std::string written = readWhole(full);
    std::string entries;
    for (int i = 0; i < 64; ++i) {
        char line[64];
        snprintf(line, sizeof line, "entry %02d of the fuzz log\n", i);
        entries += line;
    }
    if (limit == 0) {
        // Appended behind what the file held, unless truncated first.
        FUZZ_CHECK(written == (truncate ? std::string() : old) + entries,
                   "the log file \"%s\" holds %zu bytes", path.c_str(), written.size());
    } else if (limit >= entries.size()) {
        // Written from the start of the file, the end marker behind the newest
        // entry.
        FUZZ_CHECK(written == entries + "\n\n*** END OF LOG ***\n",
                   "the log file \"%s\" holds %zu bytes", path.c_str(), written.size());
    } else {
        // Rotating: the limit, one entry past it, the end-of-file and the start
        // markers at most.
        const size_t bound = limit + entry + 200;
        FUZZ_CHECK(written.size() <= std::max(bound, old.size()),
                   "the log file holds %zu bytes, limit %lu", written.size(), limit);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ovfuzz::quietMessages();
    const std::string text = ovfuzz::cText(std::string(reinterpret_cast<const char *>(data), size));
    checkSettings(text, 1, 0);
    checkSettings(text, -7, 3);
    checkSubstitutions(text);
    checkLogFile(text);
    return 0;
}
