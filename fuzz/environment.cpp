// The launcher's environment services: expansion of variable references in a
// text, and setting, appending and prepending a variable.
//
// Input: a byte for the expansion mode (%NAME%, ${NAME} or both), a byte for
// the edit (its mode in the low two bits; bit 2: the variable is set before,
// bit 3: to the empty text; bit 4: the value is NULL; bit 5: the separator is
// NULL), then line-separated texts: the text to expand, the value, the
// separator and the variable's value before. A few variables are set in the
// process for the references to find (OVFUZZ_A, OVFUZZ_EMPTY, HOME_DIR).
//
// Properties checked, against a model written here from the rules:
// - the expanded text and the problems, in order, with their positions: a set
//   variable's reference replaced by its value, every other reference kept as
//   written;
// - the variable after an edit (the edits touch only the variable OVFUZZ_EDIT).

#include <stdlib.h>

#include <string>
#include <vector>

#include "environment.h"
#include "fuzz_support.h"

namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isValidName(const std::string &name)
{
    if (name.empty() || !isLetter(name[0]))
        return false;
    for (char c : name)
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '_')
            return false;
    return true;
}

struct Expanded {
    std::string text;
    std::vector<std::string> problems;
};

Expanded expand(const std::string &t, int mode)
{
    Expanded out;
    const bool percent = mode == EXPAND_PERCENT || mode == EXPAND_BOTH;
    const bool braces = mode == EXPAND_BRACES || mode == EXPAND_BOTH;
    size_t i = 0;
    while (i < t.size()) {
        const bool isPercent = percent && t[i] == '%';
        const bool isBrace = braces && t[i] == '$' && i + 1 < t.size() && t[i + 1] == '{';
        if (!isPercent && !isBrace) {
            out.text += t[i++];
            continue;
        }
        const char closing = isPercent ? '%' : '}';
        const std::string shown = isPercent ? "%" : "{";
        const std::string position = std::to_string(i + 1);
        const size_t nameStart = i + (isPercent ? 1 : 2);
        const size_t close = nameStart < t.size() ? t.find(closing, nameStart) : std::string::npos;
        std::string problem;
        if (nameStart >= t.size())
            problem = "unmatched " + shown + " encountered at end of unexpanded environment string";
        else if (close == std::string::npos)
            problem = "unmatched " + shown + " encountered at character " + position +
                      " of unexpanded environment string";
        else if (close == nameStart)
            problem = "missing variable name encountered " + position +
                      " characters into unexpanded environment string";
        else if (!isLetter(t[nameStart]))
            problem = "invalid variable name encountered " + position +
                      " characters into unexpanded environment string";
        if (!problem.empty()) {
            // No reference after all: its first character is copied.
            out.problems.push_back(problem);
            out.text += t[i++];
            continue;
        }
        const std::string name = t.substr(nameStart, close - nameStart);
        const std::string reference = t.substr(i, close + 1 - i);
        if (!isValidName(name)) {
            out.problems.push_back("invalid variable name '" + name + "' encountered");
            out.text += reference;
        } else if (const char *value = getenv(name.c_str())) {
            out.text += value;
        } else {
            out.problems.push_back("variable '" + name + "' undefined");
            out.text += reference;
        }
        i = close + 1;
    }
    return out;
}

const char kEdited[] = "OVFUZZ_EDIT";

void checkEdit(unsigned flags, const std::string &value, const std::string &separator,
               const std::string &before)
{
    const int mode = static_cast<int>(flags & 3);
    const bool setBefore = (flags & 4) != 0;
    const std::string initial = (flags & 8) != 0 ? std::string() : before;
    const char *v = (flags & 16) != 0 ? nullptr : value.c_str();
    const char *s = (flags & 32) != 0 ? nullptr : separator.c_str();
    if (setBefore)
        setenv(kEdited, initial.c_str(), 1);
    else
        unsetenv(kEdited);

    // The model: set (NULL removes); append or prepend (to an unset or empty
    // variable: the value alone; a NULL value changes nothing); any other mode
    // removes.
    bool set = setBefore;
    std::string after = setBefore ? initial : std::string();
    if (mode == ENVIRONMENT_SET) {
        set = v != nullptr;
        after = v != nullptr ? v : "";
    } else if (mode == ENVIRONMENT_APPEND || mode == ENVIRONMENT_PREPEND) {
        if (v != nullptr) {
            if (!set || after.empty())
                after = v;
            else if (mode == ENVIRONMENT_APPEND)
                after = after + (s != nullptr ? s : "") + v;
            else
                after = std::string(v) + (s != nullptr ? s : "") + after;
            set = true;
        }
    } else {
        set = false;
        after.clear();
    }

    modifyEnvironmentVariable(kEdited, v, s, mode);
    const char *now = getenv(kEdited);
    FUZZ_CHECK((now != nullptr) == set, "the variable is %s after edit %d, the model %s",
               now != nullptr ? "set" : "unset", mode, set ? "set" : "unset");
    FUZZ_CHECK(now == nullptr || after == now, "the variable holds %zu bytes, the model %zu",
               strlen(now), after.size());
    FUZZ_CHECK(std::string(getEnvironmentValue(kEdited).c_str()) == after,
               "the value read back differs");
    unsetenv(kEdited);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        setenv("OVFUZZ_A", "alpha", 1);
        setenv("OVFUZZ_EMPTY", "", 1);
        setenv("HOME_DIR", "/home/fuzz", 1);
        return true;
    }();
    (void)ready;
    if (size < 2)
        return 0;
    const int mode = data[0] % 3;
    const unsigned flags = data[1];
    std::vector<std::string> pieces = ovfuzz::split(data + 2, size - 2, '\n');
    pieces.resize(4);
    for (std::string &p : pieces)
        p = ovfuzz::cText(p);

    const ExpansionResult result = expandEnvironment(pieces[0].c_str(), mode);
    const Expanded model = expand(pieces[0], mode);
    FUZZ_CHECK(std::string(result.getText().c_str()) == model.text,
               "expanded into \"%s\", the model \"%s\"", result.getText().c_str(),
               model.text.c_str());
    std::vector<std::string> problems;
    for (int i = 0; i < result.getProblemCount(); ++i)
        problems.emplace_back(result.getProblem(i).c_str());
    FUZZ_CHECK(problems == model.problems, "%zu problems (%s), the model %zu (%s)", problems.size(),
               problems.empty() ? "" : problems[0].c_str(), model.problems.size(),
               model.problems.empty() ? "" : model.problems[0].c_str());
    const ExpansionResult copy = result;
    FUZZ_CHECK(copy.getProblemCount() == result.getProblemCount() &&
                   copy.getText() == result.getText(),
               "a copy of the result differs");

    checkEdit(flags, pieces[1], pieces[2], pieces[3]);
    return 0;
}
