#ifndef LAUNCHERPROCESS_H
#define LAUNCHERPROCESS_H

// Runs program with count arguments (no shell: each argument arrives as
// given). With wait, returns the exit code (128+N after death by signal N);
// without, 0 once started. Throws OVException "failed to start process".
int runProcess(const char *program, const char *const *arguments, int count, bool wait);

#endif
