// Parse and write of every class of a tree with the class-file library, in
// memory, and the same bytes through the JDK's internal bytecode library in a
// child JVM, the two taking turns slice by slice; prints the best rounds' rates
// in classes/s and MB/s and the median of the rounds' ratios.
// Usage: hyla_classfile_bench TREE JAVA ASMBENCH_DIR

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "class_tree.h"
#include "classInfo.h"
#include "errorMsg.h"
#include "hyla.h"

namespace {

const int ROUNDS = 7;
// A round is cut into slices, and the two sides take turns slice by slice, so
// that both meet the machine in the same state: this shared machine's memory
// slows down and speeds up again within seconds, and a round of the JVM side
// lasts about a second.
const int SLICES = 16;

// The classes from index from up to to, each parsed and written into out; the
// bytes written.
unsigned long slice(std::vector<std::string> &classes, size_t from, size_t to,
                    std::vector<char> &out)
{
    unsigned long written = 0;
    for (size_t i = from; i < to; ++i) {
        std::string &b = classes[i];
        HY_ClassInfo c(long(b.size()), &b[0], false);
        c.parse();
        unsigned long n = c.getWriteLength();
        if (n > out.size())
            out.resize(n);
        c.write(n, out.data());
        written += n;
    }
    return written;
}

// The line of one ratio: the median of the rounds' ratios (sorted in place),
// with the lowest and the highest.
void printRatio(const char *way, std::vector<double> &ratios)
{
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    const double median = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    printf("ratio hyla / asm (methods %s): %.2f (median of %zu rounds, from %.2f to %.2f)\n", way,
           median, n, ratios.front(), ratios.back());
}

// Slice k of the JVM side in the given way ("copy" or "rebuild"): its time in
// seconds, or a negative one when the child gave none.
double jvmSlice(FILE *toChild, FILE *fromChild, const char *way, int k)
{
    fprintf(toChild, "%s %d %d\n", way, k, SLICES);
    fflush(toChild);
    char line[256];
    long long ns = -1;
    if (fgets(line, sizeof line, fromChild) == nullptr || sscanf(line, "slice %lld", &ns) != 1)
        return -1;
    return double(ns) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    unsigned long total = 0;
    std::vector<std::string> classes =
        bench::classesOfCommandLine(argc, argv, "ASMBENCH_DIR", total);
    if (classes.empty())
        return 2;

    initialize_hyla_dll();
    jmp_buf env;
    HY_SetjmpEnv(&env);
    if (setjmp(env) != 0) {
        fprintf(stderr, "the class-file library failed on the corpus\n");
        return 1;
    }
    std::vector<char> out(1 << 20);
    slice(classes, 0, classes.size(), out); // warms the heaps and pools

    std::vector<std::string> args = {
        argv[2], "--add-exports", "java.base/jdk.internal.org.objectweb.asm=ALL-UNNAMED",
        "-cp",   argv[3],         "AsmBench",
        argv[1],
    };
    FILE *toChild = nullptr;
    FILE *p = bench::startReading(args, &toChild);
    if (p == nullptr || toChild == nullptr) {
        fprintf(stderr, "cannot start %s\n", argv[2]);
        return 1;
    }
    char line[256];
    std::string asmClasses;
    bool ready = false;
    while (!ready && fgets(line, sizeof line, p) != nullptr) {
        if (strncmp(line, "asm classes:", 12) == 0)
            asmClasses = line;
        ready = strcmp(line, "ready\n") == 0;
    }
    // Each side's round is the sum of its slices' times; each round gives a
    // ratio.
    double best = 0, copy = 0, rebuild = 0;
    std::vector<double> byCopy, byRebuild;
    const size_t n = classes.size();
    for (int r = 0; ready && r < ROUNDS; ++r) {
        double own = 0, copying = 0, rebuilding = 0;
        for (int k = 0; ready && k < SLICES; ++k) {
            double t0 = bench::now();
            slice(classes, size_t(k) * n / SLICES, size_t(k + 1) * n / SLICES, out);
            own += bench::now() - t0;
            double c = jvmSlice(toChild, p, "copy", k);
            double b = jvmSlice(toChild, p, "rebuild", k);
            ready = c >= 0 && b >= 0;
            copying += c;
            rebuilding += b;
        }
        if (!ready)
            break;
        const double mbs = double(total) / 1e6 / own;
        const double c = double(total) / 1e6 / copying;
        const double b = double(total) / 1e6 / rebuilding;
        best = std::max(best, mbs);
        copy = std::max(copy, c);
        rebuild = std::max(rebuild, b);
        byCopy.push_back(mbs / c);
        byRebuild.push_back(mbs / b);
    }
    HY_SetjmpEnv(nullptr);
    fclose(toChild);
    if (!bench::finishReading(p) || !ready) {
        fprintf(stderr, "the JVM side did not report its rates\n");
        return 1;
    }
    const auto perClass = [&](double mbs) { return mbs * 1e6 / double(total) * double(n); };
    printf("classes: %zu, bytes: %lu\n", classes.size(), total);
    printf("hyla parse and write: %.0f classes/s, %.1f MB/s\n", perClass(best), best);
    fputs(asmClasses.c_str(), stdout);
    printf("asm copy: %.0f classes/s, %.1f MB/s\n", perClass(copy), copy);
    printf("asm rebuild: %.0f classes/s, %.1f MB/s\n", perClass(rebuild), rebuild);
    printRatio("copied", byCopy);
    printRatio("rebuilt", byRebuild);
    return 0;
}
