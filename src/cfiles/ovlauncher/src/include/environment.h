#ifndef ENVIRONMENT_H
#define ENVIRONMENT_H

// The launcher's environment services: expansion of variable references in a
// text (with a list of problems in place of exceptions), setting, appending
// and prepending a variable with a separator, and reading one.

#include "ovlist.h"
#include "ovstring.h"

// The expanded text and the problems met on the way, in order.
class ExpansionResult {
public:
    ExpansionResult() = default;
    ExpansionResult(const ExpansionResult &other);
    ExpansionResult &operator=(const ExpansionResult &other);
    ~ExpansionResult();

    const OVString &getText() const { return text; }
    int getProblemCount() const { return problems.size(); }
    // Problem i, from 0.
    const OVString &getProblem(int i) const { return *static_cast<OVString *>(problems.get(i)); }

    void appendText(char c) { text += c; }
    void appendText(const OVString &more) { text += more; }
    void addProblem(const OVString &problem);

private:
    void clearProblems();
    void copyProblems(const ExpansionResult &other);

    OVString text;
    OVList problems; // OVString *, owned
};

// Which references expandEnvironment replaces.
enum {
    EXPAND_PERCENT = 0, // %NAME%
    EXPAND_BRACES = 1,  // ${NAME}
    EXPAND_BOTH = 2
};

// Copies text, replacing each reference to a set variable by its value. A
// variable name starts with a letter and goes on with letters, digits and '_'.
// A reference that is not replaced (its variable is not set, its name is not
// valid) stays in the text as written, and a problem says why; so do a lone
// '%', an unclosed reference and an empty name. Positions in problems count
// from 1 and name the '%' or '$' of the reference. A NULL text gives "".
ExpansionResult expandEnvironment(const char *text, int mode);

// How modifyEnvironmentVariable changes a variable.
enum {
    ENVIRONMENT_SET = 0,
    ENVIRONMENT_APPEND = 1, // current value, separator, value
    ENVIRONMENT_PREPEND = 2 // value, separator, current value
};

// Sets the variable to value (a NULL value removes it), or appends or prepends
// value with the separator between (NULL: nothing between). Appending to or
// prepending to a variable that is unset or empty sets it to the value alone;
// a NULL value then leaves the variable as it is. Any other mode removes the
// variable. A NULL name does nothing.
void modifyEnvironmentVariable(const char *name, const char *value, const char *separator,
                               int mode);

// The variable's value; empty when it is not set (or name is NULL).
OVString getEnvironmentValue(const char *name);

// The process environment itself (posix sources).
bool setProcessVariable(const char *name, const char *value);
void removeProcessVariable(const char *name);

#endif
