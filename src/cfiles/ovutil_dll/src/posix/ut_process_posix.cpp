// Child processes on POSIX systems: posix_spawn from an argument vector and
// waitpid, never a shell.

#include "ut_process.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ut_files_internal.h"
#include "ut_memory.h"
#include "ut_process_internal.h"
#include "ut_state.h"
#include "ut_string.h"

extern char **environ;

namespace {

// The Windows limit the command-line length line compares with.
const long kMaxPath = 260;

// Signals a child starts with at their default action, whatever this process
// does with them (a process that ignores SIGINT would otherwise pass that on).
const int kDefaultSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

void logArguments(const char *title, const char *const *argv)
{
    ut_traceIf(ut_level_exec, 1, "exec: %s\n", title);
    for (int i = 0; argv[i] != nullptr; i++)
        ut_traceIf(ut_level_exec, 1, "exec: %d: %s\n", i, argv[i]);
}

// Starts argv; 0 or the error number.
int startProcess(const char *const *argv, const char *directory, pid_t *pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int rc = posix_spawn_file_actions_init(&actions);
    if (rc != 0)
        return rc;
    rc = posix_spawnattr_init(&attributes);
    if (rc != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return rc;
    }
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    for (int signal : kDefaultSignals)
        sigaddset(&defaults, signal);
    sigemptyset(&empty);
    rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (rc == 0)
        rc = posix_spawnattr_setsigmask(&attributes, &empty);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (rc == 0 && directory != nullptr)
        rc = posix_spawn_file_actions_addchdir_np(&actions, directory);
    if (rc == 0 && directory != nullptr) {
        // The child changes to the directory before it starts the program, so
        // a relative name (or a relative PATH element) would be looked up from
        // there: the program is found here first, from the caller's directory.
        std::string program = ut_findProgram(argv[0]);
        rc = program.empty() ? ENOENT
                             : posix_spawn(pid, program.c_str(), &actions, &attributes,
                                           const_cast<char *const *>(argv), environ);
    } else if (rc == 0) {
        rc = posix_spawnp(pid, argv[0], &actions, &attributes, const_cast<char *const *>(argv),
                          environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// Reaps the process when it has ended (blocking unless noHang). 1 ended (the
// record filled), 0 still running, -1 the wait failed.
int reap(UT_Process *process, bool noHang)
{
    if (process->reaped)
        return 1;
    if (process->pid <= 0)
        return -1;
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(process->pid, &status, noHang ? WNOHANG : 0);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0)
        return 0;
    if (rc < 0)
        return -1;
    process->reaped = 1;
    process->status = exitCodeOf(status);
    return 1;
}

void storeCode(const UT_Process *process, int *exit_code)
{
    if (exit_code != nullptr && process->status >= 0)
        *exit_code = process->status;
}

// Clears the record, when there is one, for a start that may fail; whether
// argv names a program to start at all.
bool beginRecord(UT_Process *process, const char *const *argv)
{
    if (process != nullptr) {
        process->pid = 0;
        process->reaped = 0;
        process->status = -1;
    }
    return argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0';
}

// Blocks until the process has ended and stores its exit code; 1 when it
// was reaped, 0 when the wait failed.
int waitStarted(UT_Process *process, int *exit_code)
{
    if (reap(process, false) != 1)
        return 0;
    storeCode(process, exit_code);
    return 1;
}

// Blocks until one of the processes may have changed state.
void awaitAny(UT_Process *processes, int count)
{
#ifdef SYS_pidfd_open
    std::vector<struct pollfd> fds;
    for (int i = 0; i < count; i++) {
        int fd = static_cast<int>(syscall(SYS_pidfd_open, processes[i].pid, 0));
        if (fd < 0)
            break;
        fds.push_back({fd, POLLIN, 0});
    }
    if (static_cast<int>(fds.size()) == count) {
        while (poll(fds.data(), fds.size(), -1) < 0 && errno == EINTR) {
        }
    }
    for (const struct pollfd &fd : fds)
        close(fd.fd);
    if (static_cast<int>(fds.size()) == count)
        return;
#endif
    // Without process descriptors: look again shortly.
    struct timespec pause = {0, 20000000};
    nanosleep(&pause, nullptr);
}

int spawnLogged(const char *const *argv, const char *directory, UT_Process *process)
{
    if (!beginRecord(process, argv))
        return 0;
    std::string line = ut_quotedCommandLine(argv);
    ut_traceIf(ut_level_exec, 1, "exec: command line length: %ld (MAX_PATH %ld)\n",
               static_cast<long>(line.size()), kMaxPath);
    logArguments("initial args for CreateProcess:", argv);
    ut_traceIf(ut_level_exec, 1, "exec: CreateProcess(%s, %s)\n", argv[0], line.c_str());
    pid_t pid = 0;
    int rc = startProcess(argv, directory, &pid);
    if (rc != 0) {
        if (ut_level_error != 0 || ut_level_exec != 0)
            ut_trace("error: CreateProcess(%s, %s) failed: %s\n", argv[0], line.c_str(),
                     strerror(rc));
        return 0;
    }
    ut_traceIf(ut_level_exec, 1, "exec: CreateProcess(%s, %s): %p\n", argv[0], line.c_str(),
               reinterpret_cast<void *>(static_cast<intptr_t>(pid)));
    if (process != nullptr)
        process->pid = pid;
    return 1;
}

// The body of a thread that collects the end of one detached child.
void *collectEnd(void *argument)
{
    pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(argument));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

// Whether the shell verb means starting the program itself.
bool startsProgram(const char *verb)
{
    return verb == nullptr || UT_strcasecmp(verb, "open") == 0;
}

} // namespace

UT_API int UT_Spawn(const char *const *argv, const char *directory, UT_Process *process)
{
    return spawnLogged(argv, directory, process);
}

UT_API int UT_SpawnWait(const char *const *argv, const char *directory, int *exit_code)
{
    UT_Process process;
    if (!spawnLogged(argv, directory, &process))
        return 0;
    return waitStarted(&process, exit_code);
}

UT_API int UT_BrokenExecute(const char *const *argv, const char *directory, const char *verb,
                            int show, UT_Process *process)
{
    (void)show;
    if (!beginRecord(process, argv))
        return 0;
    // The parameters text is only shown: the vector itself is started.
    std::string parameters;
    for (int i = 1; argv[i] != nullptr; i++) {
        parameters += argv[i];
        parameters += ' ';
    }
    logArguments("initial args for deprecated Execute:", argv);
    ut_traceIf(ut_level_exec, 1, "exec: ShellExecuteEx(%s, %s)\n", argv[0], parameters.c_str());
    int rc = EINVAL;
    pid_t pid = 0;
    if (startsProgram(verb))
        rc = startProcess(argv, directory, &pid);
    else
        rc = ENOTSUP;
    if (rc != 0) {
        ut_traceIf(ut_level_error, 1, "error: ShellExecuteEx(%s, %s): %s\n", argv[0],
                   parameters.c_str(), strerror(rc));
        return 0;
    }
    if (process != nullptr)
        process->pid = pid;
    return 1;
}

UT_API int UT_BrokenExecuteWait(const char *const *argv, const char *directory, const char *verb,
                                int show, int *exit_code)
{
    UT_Process process;
    if (!UT_BrokenExecute(argv, directory, verb, show, &process))
        return 0;
    return waitStarted(&process, exit_code);
}

UT_API int UT_CheckExit(UT_Process *process, int *exit_code)
{
    if (process == nullptr)
        return 1;
    int rc = reap(process, true);
    if (rc == 0)
        return 0;
    if (rc < 0) {
        // Not (or no longer) a child of this process: it cannot be running
        // from our point of view, and its code is unknown.
        process->reaped = 1;
        process->status = -1;
    }
    storeCode(process, exit_code);
    return 1;
}

UT_API int UT_Wait(UT_Process *processes, int count, UT_Process **ended, int *exit_code)
{
    if (processes == nullptr || count <= 0)
        return 0;
    for (;;) {
        for (int i = 0; i < count; i++) {
            int rc = reap(&processes[i], true);
            if (rc < 0)
                return 0;
            if (rc == 1) {
                if (ended != nullptr)
                    *ended = &processes[i];
                storeCode(&processes[i], exit_code);
                return 1;
            }
        }
        if (count == 1) {
            if (!waitStarted(&processes[0], exit_code))
                return 0;
            if (ended != nullptr)
                *ended = &processes[0];
            return 1;
        }
        awaitAny(processes, count);
    }
}

UT_API int UT_DetachProcess(UT_Process *process)
{
    if (process == nullptr || process->pid <= 0)
        return 0;
    if (process->reaped || reap(process, true) == 1)
        return 1;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return 0;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, static_cast<size_t>(64) * 1024);
    // The collecting thread inherits a full signal mask, so no signal meant for
    // the process (and handled by whoever hosts it, a JVM for one) lands on it.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    int rc = pthread_create(&thread, &attributes, collectEnd,
                            reinterpret_cast<void *>(static_cast<intptr_t>(process->pid)));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        ut_traceIf(ut_level_error, 1, "error: cannot collect the end of process %d: %s\n",
                   process->pid, strerror(rc));
        return 0;
    }
    process->reaped = 1;
    process->status = -1;
    return 1;
}

UT_API char *UT_FindExeHome(void)
{
    std::vector<char> path(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return nullptr;
        if (static_cast<size_t>(n) < path.size()) {
            std::string program(path.data(), static_cast<size_t>(n));
            size_t slash = program.rfind('/');
            if (slash == std::string::npos)
                return nullptr;
            std::string directory = program.substr(0, slash);
            if (directory.empty())
                directory = "/";
            return UT_STRALLOC(directory.c_str());
        }
        path.resize(path.size() * 2);
    }
}

UT_API int UT_GetProcessID(void)
{
    return static_cast<int>(getpid());
}
