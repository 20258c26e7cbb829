// Parse and write of every class of a tree with the class-file library, in
// memory, and the same bytes through the JDK's internal bytecode library in a
// child JVM, the two taking turns round by round; prints the best rates in
// classes/s and MB/s and the median of the rounds' ratios.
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

// One pass: every class parsed and written into out; the bytes written.
unsigned long pass(std::vector<std::string> &classes, std::vector<char> &out)
{
    unsigned long written = 0;
    for (std::string &b : classes) {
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

// One round of the JVM side in the given way ("copy" or "rebuild"): its MB/s,
// or 0 when the child gave no rate.
double jvmRound(FILE *toChild, FILE *fromChild, const char *way)
{
    fprintf(toChild, "%s\n", way);
    fflush(toChild);
    char line[256];
    double mbs = 0;
    if (fgets(line, sizeof line, fromChild) == nullptr || sscanf(line, "round %lf", &mbs) != 1)
        return 0;
    return mbs;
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
    pass(classes, out); // warms the heaps and pools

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
    // The two sides take turns round by round, so that both meet the machine
    // in the same state; each round gives a ratio.
    double best = 0, copy = 0, rebuild = 0;
    std::vector<double> byCopy, byRebuild;
    for (int r = 0; ready && r < ROUNDS; ++r) {
        double t0 = bench::now();
        pass(classes, out);
        double mbs = double(total) / 1e6 / (bench::now() - t0);
        double c = jvmRound(toChild, p, "copy");
        double b = jvmRound(toChild, p, "rebuild");
        if (c == 0 || b == 0) {
            ready = false;
            break;
        }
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
    const double n = double(classes.size());
    const auto perClass = [&](double mbs) { return mbs * 1e6 / double(total) * n; };
    printf("classes: %zu, bytes: %lu\n", classes.size(), total);
    printf("hyla parse and write: %.0f classes/s, %.1f MB/s\n", perClass(best), best);
    fputs(asmClasses.c_str(), stdout);
    printf("asm copy: %.0f classes/s, %.1f MB/s\n", perClass(copy), copy);
    printf("asm rebuild: %.0f classes/s, %.1f MB/s\n", perClass(rebuild), rebuild);
    printRatio("copied", byCopy);
    printRatio("rebuilt", byRebuild);
    return 0;
}
