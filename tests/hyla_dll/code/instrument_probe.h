#ifndef HYLA_INSTRUMENT_PROBE_H
#define HYLA_INSTRUMENT_PROBE_H

// Instruments every method of a class the way the tests judge it: a call of
// Probe.enter(id) at the method's entry, Probe.line(id, line) before each
// instruction at which a line of the line table begins (the table's last line
// there), and Probe.exit(id) before each return. Jumps to pc 0 skip the entry
// call (the initial offset is its length). The plan records, per method, the
// bytes inserted before each old pc, counted here from the pushes the calls
// need (bipush for -128 to 127, sipush up to 32767) and the invokestatic.

#include <stdint.h>

#include <map>
#include <string>

#include "classInfo.h"
#include "hyla_test_support.h"
#include "lineNumberTable.h"

namespace hyla_test {

inline uint32_t pushSize(int v)
{
    return v >= -128 && v <= 127 ? 2 : 3;
}

struct ProbeRun {
    int nextId = 0;
    std::string ids;  // "id Class.method(descriptor)" lines
    std::string plan; // for javap_mapping.py
};

// The instrumented class, or "" when the library refused it or its layout.
inline std::string instrumentWithProbe(const std::string &bytes, ProbeRun &run)
{
    std::string copy = bytes;
    HY_ClassInfo c(long(copy.size()), &copy[0], true);
    HY_ClassInfo *cls = &c;
    ProbeRun *r = &run;
    std::string *out = new std::string();
    bool failed = failsInLibrary([&] {
        HY_Signature one("(I)V"), two("(II)V");
        std::string name = cls->getName();
        std::string plan = "class " + name + "\n";
        HY_Vector::Enumeration *ms = cls->getMethods();
        while (ms->hasMoreElements()) {
            HY_MethodInfo *m = static_cast<HY_MethodInfo *>(ms->nextElement());
            if (!m->hasCode())
                continue;
            int id = r->nextId++;
            r->ids += std::to_string(id) + " " + name + "." + m->getName() +
                      m->getSignature().getUtf8() + "\n";
            HY_Code *code = m->getCode();
            std::map<uint32_t, uint32_t> inserted;
            uint32_t enter = pushSize(id) + 3;
            code->addBefore("Probe", "enter", &one, id);
            inserted[0] += enter;
            std::map<uint32_t, HY_Instruction *> at;
            const HY_LinkList &list = code->getInstructionList();
            for (HY_LinkList::Node *n = list.getHeadLinkNode(); n != nullptr;
                 n = n == list.getTailNode() ? nullptr : n->getNextNode()) {
                HY_Instruction *i = static_cast<HY_Instruction *>(n->getContent());
                at[i->getPC()] = i;
            }
            if (code->hasLineNumberTable()) {
                std::map<uint32_t, int> lines;
                HY_List::Enumeration *e = code->getLineNumberTable()->getEnumeration();
                while (e->hasMoreElements()) {
                    auto *x = static_cast<HY_LineNumberTable::Entry *>(e->nextElement());
                    lines[x->startPC] = x->lineNumber;
                }
                for (const auto &l : lines) {
                    at[l.first]->addBefore("Probe", "line", &two, id, l.second);
                    inserted[l.first] += pushSize(id) + pushSize(l.second) + 3;
                }
            }
            code->addAfter("Probe", "exit", &one, id);
            const HY_LinkList &returns = code->getInstructionList(IT_RETURN);
            for (HY_LinkList::Node *n = returns.getHeadLinkNode(); n != nullptr;
                 n = n == returns.getTailNode() ? nullptr : n->getNextNode())
                inserted[static_cast<HY_Instruction *>(n->getContent())->getPC()] +=
                    pushSize(id) + 3;
            code->setInitialOffset(enter);
            code->setMaxStack(uint16_t(code->getMaxStack() + 2));
            plan += std::string("method ") + m->getSignature().getUtf8() +
                    " initial=" + std::to_string(enter) +
                    " length=" + std::to_string(code->getCodeLength()) + "\n";
            for (const auto &x : inserted)
                plan += "insert " + std::to_string(x.first) + " " + std::to_string(x.second) + "\n";
        }
        if (!cls->checkCodeOffsets())
            return;
        *out = writeWithin(cls, SIZE_MAX);
        r->plan += plan;
    });
    std::string result = failed ? std::string() : *out;
    delete out;
    return result;
}

} // namespace hyla_test

#endif
