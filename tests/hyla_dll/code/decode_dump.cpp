// Decodes every method of the listed class files with the library and prints
// the instructions in the form javap_decode.py brings javap's listing to:
//   class <file> <methods with code>
//   <pc> <mnemonic> <operands>            (branches: the target pc)
//   <pc> tableswitch|lookupswitch default:<pc> <value>:<pc> ...
// Usage: hyla_decode_dump LIST OUT (LIST: one class file path a line).

#include <setjmp.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>

#include "classInfo.h"
#include "errorMsg.h"
#include "hyla.h"
#include "instructionBranch.h"

namespace {

void printInstruction(FILE *out, HY_Instruction *i)
{
    fprintf(out, "%u %s", i->getPC(), i->getOpcodeName());
    if (i->isSwitch()) {
        HY_InstructionSwitch *s = static_cast<HY_InstructionSwitch *>(i);
        fprintf(out, " default:%u", s->getTargetPC());
        for (uint32_t k = 0; k < s->getNbrCases(); ++k)
            fprintf(out, " %d:%u", s->getCase(k), s->getTarget(k));
    } else if (i->isBranch()) {
        fprintf(out, " %u", static_cast<HY_InstructionBranch *>(i)->getTargetPC());
    } else {
        int n = i->getNumOperand();
        for (int k = 1; k <= n && k <= 2; ++k) {
            if (i->isSignedOperand(unsigned(k)))
                fprintf(out, " %d", i->getSignedOperand(unsigned(k)));
            else
                fprintf(out, " %u", i->getUnsignedOperand(unsigned(k)));
        }
    }
    fputc('\n', out);
}

// One class. A failure jumps back to the caller's recovery point, where the
// class object lives.
void dumpClass(const std::string &path, HY_ClassInfo &cls, FILE *out)
{
    unsigned methods = 0;
    HY_Vector::Enumeration *ms = cls.getMethods();
    while (ms->hasMoreElements())
        if (static_cast<HY_MethodInfo *>(ms->nextElement())->hasCode())
            ++methods;
    fprintf(out, "class %s %u\n", path.c_str(), methods);
    ms->setToStart();
    while (ms->hasMoreElements()) {
        HY_MethodInfo *m = static_cast<HY_MethodInfo *>(ms->nextElement());
        if (!m->hasCode())
            continue;
        fputs("method\n", out);
        const HY_LinkList &list = m->getCode()->getInstructionList();
        for (HY_LinkList::Node *n = list.getHeadLinkNode(); n != nullptr;
             n = n == list.getTailNode() ? nullptr : n->getNextNode())
            printInstruction(out, static_cast<HY_Instruction *>(n->getContent()));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s LIST OUT\n", argv[0]);
        return 2;
    }
    FILE *out = fopen(argv[2], "w");
    if (out == nullptr) {
        perror(argv[2]);
        return 2;
    }
    initialize_hyla_dll();
    std::ifstream list(argv[1]);
    std::string path;
    int failures = 0;
    while (std::getline(list, path)) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        HY_ClassInfo cls(long(bytes.size()), &bytes[0], false);
        jmp_buf env;
        HY_SetjmpEnv(&env);
        if (setjmp(env) == 0) {
            dumpClass(path, cls, out);
            HY_SetjmpEnv(nullptr);
        } else {
            fprintf(out, "refused %s\n", path.c_str());
            ++failures;
        }
    }
    fclose(out);
    return failures == 0 ? 0 : 1;
}
