#ifndef HYLA_CODE_FIXTURE_H
#define HYLA_CODE_FIXTURE_H

// A class of one static method "m" whose code, handlers and line table the test
// gives byte by byte, read by the library; for the code tests.

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "classInfo.h"
#include "hyla_class_builder.h"

namespace hyla_test {

struct CodeSpec {
    std::string code;
    std::vector<std::vector<uint16_t>> handlers;      // start, end, handler, catch type
    std::vector<std::pair<uint16_t, uint16_t>> lines; // start pc, line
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

} // namespace hyla_test

#endif
