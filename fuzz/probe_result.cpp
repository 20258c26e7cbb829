// The JVM probe's result file as the launcher reads it: the input's first line
// is the token the launcher expects, the rest is the file (parseProbeResult).
// The same input, cut at NUL bytes into names and values, is also written as
// the probe writes it and read back.
//
// Properties checked, against a model written here from the file's rules:
// - the file is taken exactly when its first line (up to the first line feed)
//   is the token;
// - after it the lines (cut at line feeds only) alternate name and value, a
//   missing last value being empty; "\\" stands for a backslash and "\n" for
//   a line feed, any other backslash for itself; a later name replaces an
//   earlier one;
// - names and values the probe writes (escaped, one a line) come back exactly.

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hashmap.h"
#include "jvmtest.h"
#include "ut_memory.h"

namespace {

using Properties = std::map<std::string, std::string>;

std::string unescaped(const std::string &line)
{
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == 'n')) {
            out += line[i + 1] == 'n' ? '\n' : '\\';
            i++;
        } else {
            out += line[i];
        }
    }
    return out;
}

std::string escaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The model's reading; false when the file is refused. Names and values are
// C texts in the launcher's map, so they end at a NUL byte.
bool modelRead(const std::string &file, const std::string &token, Properties &properties)
{
    const size_t end = file.find('\n');
    if (end == std::string::npos || file.substr(0, end) != token)
        return false;
    std::vector<std::string> lines;
    for (size_t start = end + 1; start < file.size();) {
        size_t next = file.find('\n', start);
        if (next == std::string::npos)
            next = file.size();
        lines.push_back(unescaped(file.substr(start, next - start)));
        start = next + 1;
    }
    for (size_t i = 0; i < lines.size(); i += 2)
        properties[ovfuzz::cText(lines[i])] =
            i + 1 < lines.size() ? ovfuzz::cText(lines[i + 1]) : std::string();
    return true;
}

bool launcherRead(const std::string &file, const std::string &token, Properties &properties)
{
    OVString text;
    for (char c : file)
        text += c;
    HashMap map;
    bool taken = parseProbeResult(text, OVString(token.c_str()), map);
    for (int i = 0; i < map.size(); i++) {
        properties[map.keyAt(i)] = static_cast<const char *>(map.valueAt(i));
        UT_FREE(map.valueAt(i));
    }
    return taken;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ovfuzz::quietMessages();
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t end = input.find('\n');
    const std::string token = ovfuzz::cText(input.substr(0, end));
    const std::string file = end == std::string::npos ? std::string() : input.substr(end + 1);

    Properties expected, actual;
    const bool modelTakes = modelRead(file, token, expected);
    const bool launcherTakes = launcherRead(file, token, actual);
    FUZZ_CHECK(modelTakes == launcherTakes, "taken %d, the model %d", launcherTakes, modelTakes);
    FUZZ_CHECK(expected == actual, "the properties differ from the model's");

    // The probe's own writing of the input's pieces (NUL-free, as Java strings
    // passed to the launcher are).
    std::vector<std::string> pieces = ovfuzz::split(data, size, '\0');
    Properties written;
    std::string answer = "4242\n";
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
        answer += escaped(pieces[i]) + "\n" + escaped(pieces[i + 1]) + "\n";
        written[pieces[i]] = pieces[i + 1];
    }
    Properties back;
    FUZZ_CHECK(launcherRead(answer, "4242", back), "the probe's own answer was refused");
    FUZZ_CHECK(back == written, "the probe's answer reads back otherwise");
    return 0;
}
