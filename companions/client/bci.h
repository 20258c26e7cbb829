#ifndef CLIENT_BCI_H
#define CLIENT_BCI_H

// The client's rewriting of the application's classes as they load
// (-ov_client_bci): with "methods" each method calls the instrumentation
// class's methodEntry0 at its start, methodExit0 before each return and, from a
// catch-all handler around its body (not in constructors), methodExitException0
// before the exception leaves it; with "lines" each line calls lineExecute0
// with its number before its first instruction. The events these calls make
// are counted per method and per line, for the snapshot and the record.

#include <stdint.h>

#include <string>

#include "ov_api.h"
#include "ut_snapshot.h"

namespace client_bci {

// Reads the option values: kinds "methods" and/or "lines" (a comma list), and
// the class-name pattern of the classes to rewrite (default: every class that
// is not the JDK's own). false, with the reason, for a value it cannot use.
bool configure(const char *kinds, const char *classes, std::string &why);
bool enabled();
bool countsLines();

// class_load_hook: rewrites the class when it is one to rewrite, through the
// record's allocator; a class the class-file library refuses, or whose new
// layout cannot be written, stays as it was.
void rewrite(AG_ClassBytes *bytes);

// The events of the rewritten code, on the calling thread.
void methodEntry(const OVAPI_Method *m);
void methodExit(const OVAPI_Method *m);
void line(int32_t line);

// Sections "methods" (entries and exits of each method called) and, when lines
// are counted, "lines" (each executed line's hits) of a snapshot.
void writeSections(UT_SFFile *file);
// The same as record lines ("calls ...", "lines ..."), and the rewriting's
// statistics ("bci ...").
void writeRecord(void (*writeLine)(const std::string &line));
std::string statistics();

} // namespace client_bci

#endif
