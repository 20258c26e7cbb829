// Parse, insert a call of a static method with a long argument at every
// method's entry and before each of its returns, lay out and write, over every
// class of a tree, with the class-file library; then the same insertion by the
// JDK's internal bytecode library's AdviceAdapter in a child JVM over the same
// files. Prints classes/s and MB/s of each and their ratio.
// Usage: hyla_bci_bench TREE JAVA ADVICEBENCH_DIR

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "class_tree.h"
#include "classInfo.h"
#include "errorMsg.h"
#include "hyla.h"
#include "instruction.h"

namespace {

const int ROUNDS = 5;

// One class: true when it was written with its calls.
bool instrument(HY_ClassInfo &c, std::vector<char> &out)
{
    HY_ConstantPool &pool = c.getConstantPool();
    uint16_t enter = pool.getConstantMethodref("Probe", "enter", "(J)V");
    uint16_t exit = pool.getConstantMethodref("Probe", "exit", "(J)V");
    uint16_t value = pool.getConstantLong(0x123456789abcLL);
    HY_Instruction load(opc_ldc2_w);
    load.setUnsignedOperand(1, value);
    HY_Instruction callEnter(opc_invokestatic);
    callEnter.setUnsignedOperand(1, enter);
    HY_Instruction callExit(opc_invokestatic);
    callExit.setUnsignedOperand(1, exit);
    HY_LinkList entry, leave;
    entry.append(&load);
    entry.append(&callEnter);
    leave.append(&load);
    leave.append(&callExit);
    HY_Vector::Enumeration *ms = c.getMethods();
    while (ms->hasMoreElements()) {
        HY_MethodInfo *m = static_cast<HY_MethodInfo *>(ms->nextElement());
        if (!m->hasCode())
            continue;
        HY_Code *code = m->getCode();
        code->addBefore(entry);
        code->addAfter(leave);
        code->setInitialOffset(6);
        code->setMaxStack(uint16_t(code->getMaxStack() + 2));
    }
    if (!c.checkCodeOffsets())
        return false;
    uint32_t n = c.getWriteLength();
    if (n > out.size())
        out.resize(n);
    c.write(n, out.data());
    return true;
}

struct Pass {
    unsigned long refused = 0;
    unsigned long written = 0;
};

Pass pass(std::vector<std::string> &classes, std::vector<char> &out)
{
    Pass p;
    for (std::string &b : classes) {
        // Each class from its own bytes: the library never changes them.
        HY_ClassInfo c(long(b.size()), &b[0], false);
        jmp_buf env;
        HY_SetjmpEnv(&env);
        if (setjmp(env) == 0) {
            if (instrument(c, out))
                p.written += 1;
            else
                p.refused += 1;
        } else {
            p.refused += 1;
        }
        HY_SetjmpEnv(nullptr);
    }
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    unsigned long total = 0;
    std::vector<std::string> classes =
        bench::classesOfCommandLine(argc, argv, "ADVICEBENCH_DIR", total);
    if (classes.empty())
        return 2;
    initialize_hyla_dll();
    std::vector<char> out(1 << 20);
    Pass first = pass(classes, out); // warms the heaps and pools
    double best = 0;
    for (int r = 0; r < ROUNDS; ++r) {
        double t0 = bench::now();
        pass(classes, out);
        double rate = double(classes.size()) / (bench::now() - t0);
        best = std::max(best, rate);
    }
    double mbs = best * double(total) / double(classes.size()) / 1e6;
    printf("classes: %zu, bytes: %lu, refused by the layout: %lu\n", classes.size(), total,
           first.refused);
    printf("hyla classes/s: %.1f\nhyla MB/s: %.1f\n", best, mbs);
    fflush(stdout);

    std::string cmd = std::string(argv[2]) +
                      " --add-exports java.base/jdk.internal.org.objectweb.asm=ALL-UNNAMED"
                      " --add-exports java.base/jdk.internal.org.objectweb.asm.commons=ALL-UNNAMED"
                      " -cp " +
                      argv[3] + " AdviceBench " + argv[1] + " " + std::to_string(ROUNDS);
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return 1;
    char line[256];
    double asmRate = 0, asmMbs = 0;
    while (fgets(line, sizeof line, p) != nullptr) {
        fputs(line, stdout);
        sscanf(line, "asm classes/s: %lf", &asmRate);
        sscanf(line, "asm MB/s: %lf", &asmMbs);
    }
    if (pclose(p) != 0 || asmRate == 0) {
        fprintf(stderr, "the JVM side did not report its rates\n");
        return 1;
    }
    printf("ratio hyla / AdviceAdapter (classes/s): %.2f\n", best / asmRate);
    return 0;
}
