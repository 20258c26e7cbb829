// Parse and write of every class of a tree with the class-file library, in
// memory, then the same bytes through the JDK's internal bytecode library in a
// child JVM; prints both rates in classes/s and MB/s, and their ratios.
// Usage: hyla_classfile_bench TREE JAVA ASMBENCH_DIR

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "class_tree.h"
#include "classInfo.h"
#include "errorMsg.h"
#include "hyla.h"

namespace {

const int ROUNDS = 5;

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
    double best = 0;
    for (int r = 0; r < ROUNDS; ++r) {
        double t0 = bench::now();
        pass(classes, out);
        double mbs = double(total) / 1e6 / (bench::now() - t0);
        if (mbs > best)
            best = mbs;
    }
    HY_SetjmpEnv(nullptr);
    double n = double(classes.size());
    double hylaClasses = best * 1e6 / double(total) * n;
    printf("classes: %zu, bytes: %lu\n", classes.size(), total);
    printf("hyla parse and write: %.0f classes/s, %.1f MB/s\n", hylaClasses, best);
    fflush(stdout);

    std::vector<std::string> args = {argv[2],
                                     "--add-exports",
                                     "java.base/jdk.internal.org.objectweb.asm=ALL-UNNAMED",
                                     "-cp",
                                     argv[3],
                                     "AsmBench",
                                     argv[1],
                                     std::to_string(ROUNDS)};
    FILE *p = bench::startReading(args);
    if (p == nullptr) {
        fprintf(stderr, "cannot start %s\n", argv[2]);
        return 1;
    }
    char line[256];
    double copy = 0, rebuild = 0, dummy = 0;
    while (fgets(line, sizeof line, p) != nullptr) {
        fputs(line, stdout);
        sscanf(line, "asm copy: %lf classes/s, %lf MB/s", &dummy, &copy);
        sscanf(line, "asm rebuild: %lf classes/s, %lf MB/s", &dummy, &rebuild);
    }
    if (!bench::finishReading(p) || copy == 0 || rebuild == 0) {
        fprintf(stderr, "the JVM side did not report its rates\n");
        return 1;
    }
    printf("ratio hyla / asm (methods copied): %.2f\n", best / copy);
    printf("ratio hyla / asm (methods rebuilt): %.2f\n", best / rebuild);
    return 0;
}
