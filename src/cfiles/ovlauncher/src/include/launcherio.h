#ifndef LAUNCHERIO_H
#define LAUNCHERIO_H

// The launcher's standard streams: redirection and its own gated output.

#include <stdio.h>

// Points standard output (or error, or any stream) at the file, appending or
// truncating; a NULL path points it back at the terminal. False when the
// target cannot be opened: the stream then stays as it was.
bool redirectStdout(const char *path, bool append);
bool redirectStderr(const char *path, bool append);
bool redirectStream(FILE *stream, const char *path, bool append);

// The output flag (initially on; the launcher turns it off for -ov_quiet).
void setLauncherOutput(bool on);
bool launcherOutput();
// While the output flag is on, formats to standard error and flushes.
void launcherPrint(const char *format, ...);

#endif
