#ifndef BENCH_CLASS_TREE_H
#define BENCH_CLASS_TREE_H

// What the class-file benchmarks share: every class file of a tree read into
// memory, the clock they time their rounds with, and the child JVM whose
// output they read.

#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

inline pid_t &childPid()
{
    static pid_t pid = 0;
    return pid;
}

// The class files under dir, in the order of their paths' text (the JVM side
// of the class-file benchmark sorts its own the same way); total receives
// their bytes.
inline std::vector<std::string> readClassTree(const char *dir, unsigned long &total)
{
    std::vector<std::filesystem::path> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".class")
            files.push_back(e.path());
    std::sort(files.begin(), files.end(),
              [](const std::filesystem::path &a, const std::filesystem::path &b) {
                  return a.native() < b.native();
              });
    std::vector<std::string> classes;
    total = 0;
    for (const auto &f : files) {
        std::ifstream in(f, std::ios::binary);
        classes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        total += classes.back().size();
    }
    return classes;
}

// The class files of the tree the benchmark's command line names
// (TREE JAVA <the peer's folder>, the peer's folder called peerDir in the
// usage line); empty after a line that says why.
inline std::vector<std::string> classesOfCommandLine(int argc, char **argv, const char *peerDir,
                                                     unsigned long &total)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s TREE JAVA %s\n", argv[0], peerDir);
        return {};
    }
    std::vector<std::string> classes = readClassTree(argv[1], total);
    if (classes.empty())
        fprintf(stderr, "no class files under %s\n", argv[1]);
    return classes;
}

// Starts args[0] with its arguments (no shell) and returns a stream of its
// standard output, or null. With toChild, *toChild receives a stream to its
// standard input (close it before finishReading, so that the child sees the end).
inline FILE *startReading(const std::vector<std::string> &args, FILE **toChild = nullptr)
{
    int fds[2];
    int in[2] = {-1, -1};
    if (pipe(fds) != 0)
        return nullptr;
    if (toChild != nullptr && pipe(in) != 0) {
        close(fds[0]);
        close(fds[1]);
        return nullptr;
    }
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    if (toChild != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[0]);
        posix_spawn_file_actions_addclose(&actions, in[1]);
    }
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (toChild != nullptr)
        close(in[0]);
    if (rc != 0) {
        close(fds[0]);
        if (toChild != nullptr)
            close(in[1]);
        return nullptr;
    }
    childPid() = pid;
    if (toChild != nullptr)
        *toChild = fdopen(in[1], "w");
    return fdopen(fds[0], "r");
}

// Closes the stream and waits for the child: true when it exited with 0.
inline bool finishReading(FILE *p)
{
    fclose(p);
    int status = 0;
    while (waitpid(childPid(), &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace bench

#endif
