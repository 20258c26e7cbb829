// Reading properties and settings files of 1,000, 10,000 and 200,000 entries
// with the utility library, against java.util.Properties.load over the same
// files in a child JVM; prints the time per entry at each size (flat when the
// reading is linear in the entries) and the ratio to the JVM's.
// Usage: properties_bench JAVA PROPBENCH_DIR [WORK_DIR]

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ut_options.h"
#include "ut_properties.h"

namespace fs = std::filesystem;

namespace {

const int kSizes[] = {1000, 10000, 200000};

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A settings file of n options after the two version entries, every name
// different (the duplicate check looks at every one of them).
std::string writeFile(const fs::path &dir, int n)
{
    fs::path path = dir / ("entries-" + std::to_string(n) + ".ovl");
    std::ofstream out(path, std::ios::binary);
    out << "ovl_version=2.0\norvane_version=7.0.1\n";
    for (int i = 0; i < n; ++i)
        out << "-ov_option_" << i << "=value number " << i << " \\u00e9\n";
    return path.string();
}

size_t count(const UT_OptionList *list)
{
    size_t n = 0;
    for (; list != nullptr; list = list->next)
        ++n;
    return n;
}

// Best time of the rounds for one read of the file, in nanoseconds per entry.
template <class Read>
double bestPerEntry(const std::string &path, int n, int rounds, Read read)
{
    double best = 0;
    for (int r = 0; r < rounds; ++r) {
        double t0 = now();
        UT_OptionList *list = read(path.c_str());
        double t = now() - t0;
        if (count(list) != size_t(n) + 2) {
            fprintf(stderr, "%s: read %zu entries, expected %d\n", path.c_str(), count(list),
                    n + 2);
            exit(1);
        }
        UT_freeOptionList(&list);
        if (r == 0 || t < best)
            best = t;
    }
    return best * 1e9 / double(n + 2);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s JAVA PROPBENCH_DIR [WORK_DIR]\n", argv[0]);
        return 2;
    }
    fs::path dir = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "properties-bench";
    fs::create_directories(dir);
    std::vector<std::string> files;
    for (int n : kSizes)
        files.push_back(writeFile(dir, n));

    std::map<int, double> plain, settings;
    for (size_t i = 0; i < files.size(); ++i) {
        int n = kSizes[i];
        int rounds = n >= 100000 ? 3 : 10;
        plain[n] = bestPerEntry(files[i], n, rounds,
                                [](const char *p) { return UT_readPropertiesFile(p, 1); });
        settings[n] = bestPerEntry(files[i], n, rounds, UT_readOvlPropertiesFile);
    }

    std::string cmd = std::string("'") + argv[1] + "' -cp '" + argv[2] + "' PropertiesBench";
    for (const std::string &f : files)
        cmd += " '" + f + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return 1;
    std::map<int, double> java;
    char line[256];
    while (fgets(line, sizeof line, p) != nullptr) {
        int n = 0;
        double ns = 0;
        if (sscanf(line, "java %d entries: %lf ns per entry", &n, &ns) == 2)
            java[n] = ns;
    }
    if (pclose(p) != 0 || java.size() != files.size()) {
        fprintf(stderr, "the JVM side did not report its times\n");
        return 1;
    }
    for (int n : kSizes) {
        printf("%6d entries: properties %.0f ns, settings file %.0f ns, java.util.Properties "
               "%.0f ns per entry; ratio properties / Java %.2f\n",
               n, plain[n], settings[n], java[n], plain[n] / java[n]);
    }
    printf("growth per entry from 1000 to 200000 entries: properties %.2f, settings file %.2f\n",
           plain[200000] / plain[1000], settings[200000] / settings[1000]);
    for (const std::string &f : files)
        fs::remove(f);
    return 0;
}
