#ifndef UT_PROCESS_H
#define UT_PROCESS_H

/* Starting child processes from argument vectors, waiting for them and reading
 * their exit codes, and facts about the running program. Results are 1/0 or a
 * pointer/NULL; failures are logged under the categories "exec" and "error".
 *
 * A child is started directly from its argument vector (no shell, no quoting):
 * element 0 names the program (searched along PATH when it holds no '/'), the
 * vector ends with NULL. The child gets the caller's environment, default
 * handling of SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE and no blocked
 * signals. */

#include "ut_export.h"

/* A started process. Once it has ended and was waited for, reaped is set and
 * status holds its exit code, so it can be asked again. */
typedef struct UT_Process {
    int pid;    /* process id; 0 for none */
    int reaped; /* non-zero once the process has been waited for */
    int status; /* when reaped: the exit status, 128+N after death by signal N,
                   or -1 when it could not be read */
} UT_Process;

/* Starts argv in directory (NULL: the caller's); fills *process (may be NULL).
 * 1 started, 0 failed. */
UT_API int UT_Spawn(const char *const *argv, const char *directory, UT_Process *process);
/* Starts argv and waits for its end; 1 after it has ended (exit code stored
 * through exit_code, may be NULL), 0 when it did not start or the wait failed. */
UT_API int UT_SpawnWait(const char *const *argv, const char *directory, int *exit_code);
/* The shell's execute service: verb NULL or "open" starts argv as UT_Spawn does
 * (the show mode has no meaning here); any other verb fails with 0. */
UT_API int UT_BrokenExecute(const char *const *argv, const char *directory, const char *verb,
                            int show, UT_Process *process);
/* UT_BrokenExecute and a wait, like UT_SpawnWait. */
UT_API int UT_BrokenExecuteWait(const char *const *argv, const char *directory, const char *verb,
                                int show, int *exit_code);
/* 0 while the process runs (exit_code untouched); 1 when it has ended, with the
 * exit code stored when it can be read. */
UT_API int UT_CheckExit(UT_Process *process, int *exit_code);
/* Waits without limit until one of count processes has ended; sets *ended to
 * it and *exit_code to its exit code (either may be NULL; the code only when it
 * can be read). 1 when one ended, 0 when the wait fails. */
UT_API int UT_Wait(UT_Process *processes, int count, UT_Process **ended, int *exit_code);
/* The caller will not wait for the started process: its end is collected in
 * the background (by a thread of its own, with every signal blocked), so it
 * leaves no zombie process behind. The record is marked reaped, with an
 * unknown status (-1) unless the process had ended already. 1 when the collection is under way or the process had
 * ended already, 0 when no thread could be started (the record is kept, so
 * the caller can still wait). */
UT_API int UT_DetachProcess(UT_Process *process);

/* New heap text (UT_free): the directory of the running program, without a
 * trailing '/'; NULL when it cannot be found. */
UT_API char *UT_FindExeHome(void);
/* The id of the current process. */
UT_API int UT_GetProcessID(void);

/* Signals for a program that starts a child and waits for it. Installs
 * handlers of SIGINT, SIGTERM and SIGHUP that never end this process: a
 * signal that another process sent is passed on to the signal target (see
 * UT_SetSignalTarget), and one that the terminal sent to its whole foreground
 * group, which the child receives by itself, is only taken. Nothing is ever
 * ignored, so a child does not inherit an ignored signal. 1 on success. */
UT_API int UT_ForwardSignals(void);
/* The process that forwarded signals go to from now on; NULL (or a process
 * already waited for) for none. */
UT_API void UT_SetSignalTarget(const UT_Process *process);

#endif
