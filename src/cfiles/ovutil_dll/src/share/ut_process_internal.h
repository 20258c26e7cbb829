#ifndef UT_PROCESS_INTERNAL_H
#define UT_PROCESS_INTERNAL_H

// Process helpers shared inside the utility library (not exported).

#include <string>

// The argument vector as one command-line text with the Windows quoting rules
// (every argument in double quotes, a double quote written three times, a
// backslash doubled before a quote or in a trailing run), kept for the "exec"
// log lines; nothing ever parses it back.
std::string ut_quotedCommandLine(const char *const *argv);

#endif
