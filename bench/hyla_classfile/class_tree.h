#ifndef BENCH_CLASS_TREE_H
#define BENCH_CLASS_TREE_H

// What the class-file benchmarks share: every class file of a tree read into
// memory, and the clock they time their rounds with.

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

// The class files under dir, in a fixed order; total receives their bytes.
inline std::vector<std::string> readClassTree(const char *dir, unsigned long &total)
{
    std::vector<std::filesystem::path> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".class")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> classes;
    total = 0;
    for (const auto &f : files) {
        std::ifstream in(f, std::ios::binary);
        classes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        total += classes.back().size();
    }
    return classes;
}

inline double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace bench

#endif
