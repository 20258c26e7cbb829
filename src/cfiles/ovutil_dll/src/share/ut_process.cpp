// The command-line text of an argument vector, for the log.

#include "ut_process_internal.h"

#include <string.h>

namespace {

// From here on the argument holds only backslashes and double quotes.
bool onlyBackslashesAndQuotes(const char *from)
{
    for (; *from != '\0'; from++) {
        if (*from != '\\' && *from != '"')
            return false;
    }
    return true;
}

} // namespace

std::string ut_quotedCommandLine(const char *const *argv)
{
    std::string line;
    if (argv == nullptr)
        return line;
    for (int i = 0; argv[i] != nullptr; i++) {
        if (i > 0)
            line += ' ';
        line += '"';
        for (const char *c = argv[i]; *c != '\0'; c++) {
            if (*c == '"') {
                line += "\"\"\"";
            } else if (*c == '\\') {
                line += (c[1] == '"' || onlyBackslashesAndQuotes(c)) ? "\\\\" : "\\";
            } else {
                line += *c;
            }
        }
        line += '"';
    }
    return line;
}
