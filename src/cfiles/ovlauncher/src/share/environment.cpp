// Expansion of environment references in a text and editing of environment
// variables.

#include "environment.h"

#include <stdlib.h>
#include <string.h>

#include "launchertext.h"

namespace {

// The characters [begin, end) of text.
OVString slice(const char *text, int begin, int end)
{
    // The end is exclusive, so equal bounds give an empty text. Nothing checks the range here:
    // callers must keep it inside text.
    OVString part;
    for (int i = begin; i < end; i++)
        part += text[i];
    return part;
}

bool isLetter(char c)
{
    // Plain ASCII ranges keep the answer independent of the locale, and a negative char simply
    // fails both tests.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isNameCharacter(char c)
{
    return isLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

bool isValidName(const OVString &name)
{
    // The length test comes first so that name[0] is read only when it exists. Digits and '_' are
    // refused here but accepted from the second character on.
    if (name.length() == 0 || !isLetter(name[0]))
        return false;
    for (int i = 1; i < name.length(); i++)
        if (!isNameCharacter(name[i]))
            return false;
    return true;
}

// The two spellings of a reference: what opens it, what closes it, and the
// character that problems name for an unclosed one.
struct ReferenceForm {
    // Added to the start of the reference, this gives the first character of the name: 1 skips
    // "%", 2 skips "${".
    int openingLength;
    char closing;
    const char *shown;
};
const ReferenceForm percentForm = {1, '%', "%"};
const ReferenceForm braceForm = {2, '}', "{"};

// The reference whose first character is at start: replaced, kept or, when it
// is no reference after all, its first character copied. Returns where the
// scan goes on.
int expandReference(const char *text, int length, int start, const ReferenceForm &form,
                    ExpansionResult &result)
{
    // Problems count characters from one, so a reference at index 0 is reported at character 1.
    OVString position = OVString::valueOf(start + 1);
    int nameStart = start + form.openingLength;
    // The opening is the last thing in the text. For "50%", start is 2 and nameStart 3, equal to
    // the length: the '%' is copied and the scan ends at 3.
    if (nameStart >= length) {
        result.addProblem(OVString("unmatched ") + form.shown +
                          " encountered at end of unexpanded environment string");
        result.appendText(text[start]);
        return start + 1;
    }
    // The first closing character ends the name. In "%A%" the name starts at 1 and closes at 2,
    // and the scan resumes at 3.
    const char *closing =
        static_cast<const char *>(memchr(text + nameStart, form.closing, length - nameStart));
    if (closing == nullptr) {
        result.addProblem(OVString("unmatched ") + form.shown + " encountered at character " +
                          position + " of unexpanded environment string");
        result.appendText(text[start]);
        return start + 1;
    }
    int closeAt = static_cast<int>(closing - text);
    // Only the first character is copied, so the second '%' of "%%" may still open a reference:
    // "%%PATH%" becomes '%' followed by the value of PATH.
    if (closeAt == nameStart) {
        result.addProblem(OVString("missing variable name encountered ") + position +
                          " characters into unexpanded environment string");
        result.appendText(text[start]);
        return start + 1;
    }
    // Going on right after the opening keeps later references alive: in "100% of %HOME%" the first
    // '%' is followed by a space and is copied alone, and %HOME% is still expanded.
    if (!isLetter(text[nameStart])) {
        result.addProblem(OVString("invalid variable name encountered ") + position +
                          " characters into unexpanded environment string");
        result.appendText(text[start]);
        return start + 1;
    }
    OVString name = slice(text, nameStart, closeAt);
    // A reference that is not replaced stays as written: ordinary JVM arguments
    // such as -Xlog:gc*:file=gc_%p_%t.log or ${app.placeholder} hold texts that
    // read like references.
    OVString reference = slice(text, start, closeAt + 1);
    if (!isValidName(name)) {
        result.addProblem(OVString("invalid variable name '") + name + "' encountered");
        result.appendText(reference);
    } else if (const char *value = getenv(name.c_str())) {
        // The scan continues in text, behind the reference, so references inside the value are not
        // expanded. A variable that is set but empty adds nothing and is no problem.
        result.appendText(OVString(value));
    } else {
        result.addProblem(OVString("variable '") + name + "' undefined");
        result.appendText(reference);
    }
    return closeAt + 1;
}

} // namespace

ExpansionResult::ExpansionResult(const ExpansionResult &other) : text(other.text)
{
    // The list holds pointers to strings this object owns. Copying the pointers would make two
    // results delete the same strings, so each string is duplicated.
    copyProblems(other);
}

ExpansionResult &ExpansionResult::operator=(const ExpansionResult &other)
{
    // Assigning a result to itself would otherwise delete the problems before they are copied.
    if (this != &other) {
        text = other.text;
        clearProblems();
        copyProblems(other);
    }
    return *this;
}

ExpansionResult::~ExpansionResult()
{
    clearProblems();
}

void ExpansionResult::addProblem(const OVString &problem)
{
    problems.add(new OVString(problem));
}

void ExpansionResult::clearProblems()
{
    // The list stores untyped pointers, so the strings are deleted here, before the list forgets
    // them.
    for (int i = 0; i < problems.size(); i++)
        delete static_cast<OVString *>(problems.get(i));
    problems.clear();
}

void ExpansionResult::copyProblems(const ExpansionResult &other)
{
    for (int i = 0; i < other.problems.size(); i++)
        addProblem(other.getProblem(i));
}

ExpansionResult expandEnvironment(const char *text, int mode)
{
    ExpansionResult result;
    if (text == nullptr)
        return result;
    // A mode that is none of the three leaves both flags false, and the text is copied unchanged.
    bool percent = mode == EXPAND_PERCENT || mode == EXPAND_BOTH;
    bool braces = mode == EXPAND_BRACES || mode == EXPAND_BOTH;
    int length = static_cast<int>(strlen(text));
    int i = 0;
    while (i < length) {
        // expandReference returns at least i + 1 on every path, which guarantees that this loop
        // ends.
        if (percent && text[i] == '%') {
            i = expandReference(text, length, i, percentForm, result);
        } else if (braces && text[i] == '$' && i + 1 < length && text[i + 1] == '{') {
            i = expandReference(text, length, i, braceForm, result);
        } else {
            result.appendText(text[i]);
            i++;
        }
    }
    return result;
}

void modifyEnvironmentVariable(const char *name, const char *value, const char *separator, int mode)
{
    if (name == nullptr)
        return;
    if (mode == ENVIRONMENT_SET) {
        if (value == nullptr)
            removeProcessVariable(name);
        else
            setProcessVariable(name, value);
        return;
    }
    // Any mode other than set, append or prepend removes the variable, whatever the value is.
    if (mode != ENVIRONMENT_APPEND && mode != ENVIRONMENT_PREPEND) {
        removeProcessVariable(name);
        return;
    }
    // Without a value there is nothing to add, and the variable stays as it is; in set mode the
    // same null removes it.
    if (value == nullptr)
        return;
    const char *current = getenv(name);
    // An unset or empty variable takes the value alone, so no stray separator ends up at its edge.
    if (current == nullptr || current[0] == '\0') {
        setProcessVariable(name, value);
        return;
    }
    // With "/a" present, ":" as separator and "/b" as value, appending gives "/a:/b" and
    // prepending "/b:/a". The new text is complete before the variable changes, so the pointer
    // from getenv is no longer needed by then.
    OVString between(separator);
    OVString changed = mode == ENVIRONMENT_APPEND ? OVString(current) + between + value
                                                  : OVString(value) + between + current;
    setProcessVariable(name, changed.c_str());
}

OVString getEnvironmentValue(const char *name)
{
    const char *value = name != nullptr ? getenv(name) : nullptr;
    return OVString(value);
}
