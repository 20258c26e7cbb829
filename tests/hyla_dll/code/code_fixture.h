#ifndef HYLA_CODE_FIXTURE_H
#define HYLA_CODE_FIXTURE_H

// A class of one static method "m" whose code, handlers and line table the test
// gives byte by byte, read by the library; for the code tests.

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "classInfo.h"
#include "hyla_class_builder.h"
#include "hyla_test_support.h"
#include "instructionBranch.h"

namespace hyla_test {

// Bytes given as numbers, and a big-endian s4.
inline std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += char(b);
    return s;
}

inline std::string s4(int32_t v)
{
    uint32_t u = uint32_t(v);
    return B({int(u >> 24) & 0xff, int(u >> 16) & 0xff, int(u >> 8) & 0xff, int(u) & 0xff});
}

struct CodeSpec {
    std::string code;
    std::vector<std::vector<uint16_t>> handlers;           // start, end, handler, catch type
    std::vector<std::pair<uint16_t, uint16_t>> lines;      // start pc, line
    std::vector<std::pair<std::string, Bytes>> attributes; // further code attributes
    uint16_t major = 49;
    uint16_t maxStack = 4;
    uint16_t maxLocals = 4;
    std::string descriptor = "()V";
};

// The class file; the pool holds, after the names the class needs, the Class
// entry of "java/lang/Throwable" (for catch types) at throwableIndex.
inline std::string codeClass(const CodeSpec &s, uint16_t *throwableIndex = nullptr)
{
    ClassBuilder b(s.major);
    uint16_t self = b.klass("Fixture");
    uint16_t super = b.klass("java/lang/Object");
    uint16_t throwable = b.klass("java/lang/Throwable");
    if (throwableIndex != nullptr)
        *throwableIndex = throwable;
    uint16_t name = b.utf8("m");
    uint16_t desc = b.utf8(s.descriptor);
    uint16_t codeName = b.utf8("Code");
    std::vector<Bytes> attrs;
    if (!s.lines.empty()) {
        uint16_t lnt = b.utf8("LineNumberTable");
        Bytes table;
        table.u2(uint16_t(s.lines.size()));
        for (const auto &l : s.lines)
            table.u2(l.first).u2(l.second);
        attrs.push_back(ClassBuilder::attribute(lnt, table));
    }
    for (const auto &a : s.attributes)
        attrs.push_back(ClassBuilder::attribute(b.utf8(a.first), a.second));
    b.method(0x0009, name, desc,
             {ClassBuilder::attribute(codeName, ClassBuilder::code(s.maxStack, s.maxLocals, s.code,
                                                                   s.handlers, attrs))});
    return b.build(self, super);
}

// The class over its own copy of the bytes, and its method's code.
class CodeUnderTest {
public:
    explicit CodeUnderTest(const CodeSpec &s)
        : bytes(codeClass(s)), cls(long(bytes.size()), &bytes[0], true)
    {
        code = cls.findMethod("m")->getCode();
    }
    std::string bytes;
    HY_ClassInfo cls;
    HY_Code *code;
};

// The parsed instruction of the code at pc, or null.
inline HY_Instruction *at(HY_Code *code, uint32_t pc)
{
    const HY_LinkList &l = code->getInstructionList();
    for (HY_LinkList::Node *n = l.getHeadLinkNode(); n != nullptr;
         n = n == l.getTailNode() ? nullptr : n->getNextNode())
        if (static_cast<HY_Instruction *>(n->getContent())->getPC() == pc)
            return static_cast<HY_Instruction *>(n->getContent());
    return nullptr;
}

// The instructions of a code as "pc:mnemonic operands", blank-separated; a
// branch or switch shows its target pcs after "->".
inline std::string listing(HY_Code *code)
{
    std::string out;
    const HY_LinkList &list = code->getInstructionList();
    for (HY_LinkList::Node *n = list.getHeadLinkNode(); n != nullptr;
         n = n == list.getTailNode() ? nullptr : n->getNextNode()) {
        HY_Instruction *i = static_cast<HY_Instruction *>(n->getContent());
        out += (out.empty() ? "" : " ") + std::to_string(i->getPC()) + ":" + i->getOpcodeName();
        if (i->isSwitch()) {
            HY_InstructionSwitch *s = static_cast<HY_InstructionSwitch *>(i);
            out += "->" + std::to_string(s->getTargetPC());
            for (uint32_t k = 0; k < s->getNbrCases(); ++k)
                out += "," + std::to_string(s->getTarget(k));
        } else if (i->isBranch()) {
            out += "->" + std::to_string(static_cast<HY_InstructionBranch *>(i)->getTargetPC());
        } else {
            for (int k = 1; k <= i->getNumOperand() && k <= 2; ++k)
                out += " " + std::to_string(i->isSignedOperand(unsigned(k))
                                                ? int64_t(i->getSignedOperand(unsigned(k)))
                                                : int64_t(i->getUnsignedOperand(unsigned(k))));
        }
    }
    return out;
}

// The class as the library writes it, read back: its method m's code listing,
// or "<refused>" when the write failed.
inline std::string writtenListing(HY_ClassInfo &cls, std::string *written = nullptr)
{
    std::string bytes = writeWithin(&cls, SIZE_MAX);
    if (written != nullptr)
        *written = bytes;
    if (bytes.empty())
        return "<refused>";
    HY_ClassInfo again(long(bytes.size()), &bytes[0], true);
    return listing(again.findMethod("m")->getCode());
}

// The code length of method m in the class as the library writes it.
inline uint32_t writtenCodeLength(HY_ClassInfo &cls)
{
    std::string bytes = writeWithin(&cls, SIZE_MAX);
    if (bytes.empty())
        return 0;
    HY_ClassInfo again(long(bytes.size()), &bytes[0], true);
    return again.findMethod("m")->getCode()->getCodeLength();
}

} // namespace hyla_test

#endif
