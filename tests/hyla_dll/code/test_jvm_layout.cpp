// Layouts the JVM must accept: branches widened in methods near 32 KB (goto,
// jsr and conditional forms in a version-49 class, verified by inference; goto
// in a version-52 class with frames), switch padding that grows and shrinks at
// every pc modulo four, code behind a goto that takes the frame of what
// follows, and code inserted around wide instructions. Each class is loaded by its own class loader under -Xverify:all and
// its methods are called.

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classInfo.h"
#include "code_fixture.h"
#include "hyla_class_builder.h"
#include "hyla_test_support.h"
#include "instruction.h"
#include "ov_test_support.h"

using hyla_test::at;
using hyla_test::B;
using hyla_test::Bytes;
using hyla_test::ClassBuilder;
using hyla_test::s4;
using ovtest::runCommandAndErrors;
using ovtest::writeFile;

namespace {

std::string u2(int v)
{
    return B({(v >> 8) & 0xff, v & 0xff});
}

struct MethodSpec {
    std::string name;
    std::string code;
    std::vector<int> frames; // pcs of "same" frames, for version 50 on
    uint16_t locals = 1;
};

std::string classOf(const char *name, uint16_t major, const std::vector<MethodSpec> &methods)
{
    ClassBuilder b(major);
    uint16_t self = b.klass(name);
    uint16_t super = b.klass("java/lang/Object");
    uint16_t desc = b.utf8("()I");
    uint16_t codeName = b.utf8("Code");
    uint16_t stackMap = b.utf8("StackMapTable");
    for (const MethodSpec &m : methods) {
        uint16_t n = b.utf8(m.name);
        std::vector<Bytes> attrs;
        if (!m.frames.empty()) {
            Bytes table;
            table.u2(uint16_t(m.frames.size()));
            int previous = -1;
            for (int pc : m.frames) {
                table.u1(251).u2(uint16_t(previous < 0 ? pc : pc - previous - 1));
                previous = pc;
            }
            attrs.push_back(ClassBuilder::attribute(stackMap, table));
        }
        b.method(0x0009, n, desc,
                 {ClassBuilder::attribute(codeName,
                                          ClassBuilder::code(2, m.locals, m.code, {}, attrs))});
    }
    return b.build(self, super);
}

void insertNops(HY_Code *code, uint32_t pc, int count, bool after = false)
{
    HY_Instruction nop(opc_nop);
    HY_LinkList list;
    for (int k = 0; k < count; ++k)
        list.append(&nop);
    if (after)
        at(code, pc)->addAfter(list);
    else
        at(code, pc)->addBefore(list);
}

// Runs the rewritten class's methods; "name=value" lines.
std::string run(const std::string &file, const char *cls, const std::string &methods)
{
    int status = 0;
    std::string out =
        runCommandAndErrors(std::string(HYLA_JAVA) + " -Xverify:all -cp " + HYLA_LOADER_DIR +
                                " RewrittenLoader " + file + " " + cls + " " + methods,
                            &status);
    EXPECT_EQ(0, status) << out;
    return out;
}

std::string out(const char *name)
{
    return std::string(OV_TEST_BINARY_DIR) + "/" + name;
}

// A far branch over 32760 nops.
std::string far(const std::string &head, const std::string &tail)
{
    std::string code = head;
    code.resize(32760, '\0');
    return code + tail;
}

} // namespace

TEST(HylaJvmLayout, WidenedBranchesOfAVersion49Class)
{
    std::vector<MethodSpec> methods = {
        // iconst_0; ifeq L; ...; iconst_1; ireturn; L: iconst_2; ireturn
        {"taken", far(B({0x03, 0x99}) + u2(32760 + 2 - 1), B({0x04, 0xac, 0x05, 0xac})), {}},
        {"notTaken", far(B({0x04, 0x99}) + u2(32760 + 2 - 1), B({0x04, 0xac, 0x05, 0xac})), {}},
        // goto L; ...; L: iconst_3; ireturn
        {"jump", far(B({0xa7}) + u2(32760), B({0x06, 0xac})), {}},
        // jsr S; iconst_4; ireturn; ...; S: astore_0; ret 0
        {"viaJsr", far(B({0xa8}) + u2(32760) + B({0x07, 0xac}), B({0x4b, 0xa9, 0x00})), {}},
    };
    std::string bytes = classOf("Widen49", 49, methods);
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    for (const MethodSpec &m : methods)
        insertNops(c.findMethod(m.name.c_str())->getCode(), 100, 20);
    ASSERT_TRUE(c.checkCodeOffsets());
    HY_Code *jsr = c.findMethod("viaJsr")->getCode();
    EXPECT_EQ(opc_nop, at(jsr, 0)->getOpcode()) << "the jsr became nops and a jsr_w";
    std::string file = out("Widen49.class");
    writeFile(file, hyla_test::writeWithin(&c, SIZE_MAX));
    std::string result = run(file, "Widen49", "taken notTaken jump viaJsr");
    EXPECT_NE(std::string::npos, result.find("taken=2\n")) << result;
    EXPECT_NE(std::string::npos, result.find("notTaken=1\n")) << result;
    EXPECT_NE(std::string::npos, result.find("jump=3\n")) << result;
    EXPECT_NE(std::string::npos, result.find("viaJsr=4\n")) << result;
}

TEST(HylaJvmLayout, AWidenedGotoAndCodeBehindAGotoInAClassWithFrames)
{
    std::vector<MethodSpec> methods = {
        // iconst_1; ifeq M; goto L; M: nops; L: iconst_3; ireturn; frames at M and L
        {"jump",
         far(B({0x04, 0x99, 0x00, 0x06, 0xa7}) + u2(32760 - 4), B({0x06, 0xac})),
         {7, 32760}},
        // iconst_0; ifeq 7; goto 8; 7: nop; 8: iconst_3; ireturn; frames at 7 and 8
        {"behindGoto", B({0x03, 0x99, 0x00, 0x06, 0xa7, 0x00, 0x04, 0x00, 0x06, 0xac}), {7, 8}},
    };
    std::string bytes = classOf("Framed52", 52, methods);
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    insertNops(c.findMethod("jump")->getCode(), 100, 20);
    insertNops(c.findMethod("behindGoto")->getCode(), 4, 2, true);
    ASSERT_TRUE(c.checkCodeOffsets());
    std::string file = out("Framed52.class");
    writeFile(file, hyla_test::writeWithin(&c, SIZE_MAX));
    std::string result = run(file, "Framed52", "jump behindGoto");
    EXPECT_NE(std::string::npos, result.find("jump=3\n")) << result;
    EXPECT_NE(std::string::npos, result.find("behindGoto=3\n")) << result;
}

TEST(HylaJvmLayout, SwitchPaddingGrowsAndShrinks)
{
    for (uint16_t major : {49, 52}) {
        std::vector<MethodSpec> methods;
        std::string names;
        for (int k = 0; k < 4; ++k) {
            for (int j = 0; j < 4; ++j) {
                // k nops; iconst_1; tableswitch 0..2 to A, B, C, default D; each
                // of them: bipush value; ireturn
                int sw = k + 1;
                int pad = 3 - sw % 4;
                int length = 1 + pad + 12 + 12;
                int a = sw + length;
                std::string code = std::string(size_t(k), '\0') + B({0x04, 0xaa}) +
                                   std::string(size_t(pad), '\0') + s4(a + 9 - sw) + s4(0) + s4(2) +
                                   s4(a - sw) + s4(a + 3 - sw) + s4(a + 6 - sw);
                for (int v : {10, 11, 12, 13})
                    code += B({0x10, v, 0xac});
                std::string name = "sw" + std::to_string(k) + std::to_string(j);
                methods.push_back({name, code, {a, a + 3, a + 6, a + 9}});
                names += " " + name;
            }
        }
        std::string cls = "Pads" + std::to_string(major);
        std::string bytes = classOf(cls.c_str(), major, methods);
        HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
        for (int k = 0; k < 4; ++k)
            for (int j = 1; j < 4; ++j)
                insertNops(
                    c.findMethod(("sw" + std::to_string(k) + std::to_string(j)).c_str())->getCode(),
                    uint32_t(k + 1), j);
        ASSERT_TRUE(c.checkCodeOffsets());
        std::string file = out((cls + ".class").c_str());
        writeFile(file, hyla_test::writeWithin(&c, SIZE_MAX));
        std::string result = run(file, cls.c_str(), names);
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j)
                EXPECT_NE(std::string::npos,
                          result.find("sw" + std::to_string(k) + std::to_string(j) + "=11\n"))
                    << result;
    }
}

TEST(HylaJvmLayout, ACatchAllHandlerAroundTheBody)
{
    // Each method ends by an exception; the handler added around its body takes
    // it and returns 42 instead. "inner" has a handler of its own for the
    // exception, which comes first.
    std::vector<MethodSpec> methods = {
        // aconst_null; athrow
        {"throws", B({0x01, 0xbf}), {}},
        // iconst_0; ifeq 6; iconst_1; ireturn; 6: aconst_null; athrow (frame at 6)
        {"branches", B({0x03, 0x99, 0x00, 0x05, 0x04, 0xac, 0x01, 0xbf}), {6}},
    };
    for (uint16_t major : {49, 52}) {
        std::string cls = "CatchAll" + std::to_string(major);
        std::string bytes = classOf(cls.c_str(), major, methods);
        HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
        for (const MethodSpec &m : methods) {
            HY_Code *code = c.findMethod(m.name.c_str())->getCode();
            HY_Instruction pop(opc_pop), push(opc_bipush), ret(opc_ireturn);
            push.setSignedOperand(1, 42);
            HY_LinkList handler;
            handler.append(&pop);
            handler.append(&push);
            handler.append(&ret);
            code->addCatchAll(handler);
        }
        ASSERT_TRUE(c.checkCodeOffsets());
        std::string file = out((cls + ".class").c_str());
        writeFile(file, hyla_test::writeWithin(&c, SIZE_MAX));
        std::string result = run(file, cls.c_str(), "throws branches");
        EXPECT_NE(std::string::npos, result.find("throws=42\n")) << result;
        EXPECT_NE(std::string::npos, result.find("branches=42\n")) << result;
    }
}

TEST(HylaJvmLayout, CodeAroundAWidePrefixStaysOutsideThePair)
{
    // sipush 7; wide istore 300; wide iinc 300 -1000; wide iload 300; ireturn.
    // The JVM reads a wide prefix and the instruction it widens as one: code
    // inserted before the widened instruction goes before the prefix, code
    // inserted after the prefix after the widened instruction.
    const std::string code = B({0x11, 0x00, 0x07, 0xc4, 0x36, 0x01, 0x2c, 0xc4, 0x84, 0x01, 0x2c,
                                0xfc, 0x18, 0xc4, 0x15, 0x01, 0x2c, 0xac});
    std::vector<MethodSpec> methods = {{"wides", code, {}, 301}};
    std::string bytes = classOf("Wides49", 49, methods);
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    HY_Code *wides = c.findMethod("wides")->getCode();
    HY_Instruction nop(opc_nop);
    const HY_LinkList &list = wides->getInstructionList();
    for (HY_LinkList::Node *n = list.getHeadLinkNode(); n != nullptr;
         n = n == list.getTailNode() ? nullptr : n->getNextNode()) {
        HY_Instruction *i = static_cast<HY_Instruction *>(n->getContent());
        i->addBefore(nop);
        if (i->getOpcode() != opc_ireturn)
            i->addAfter(nop);
    }
    ASSERT_TRUE(c.checkCodeOffsets());
    std::string written = hyla_test::writeWithin(&c, SIZE_MAX);
    ASSERT_FALSE(written.empty());
    HY_ClassInfo again(long(written.size()), &written[0], true);
    // Before the prefix: its own nop and the widened one's; after the widened
    // instruction: its own and the prefix's.
    EXPECT_EQ("0:nop 1:sipush 7 4:nop 5:nop 6:nop 7:wide 8:istore 300 11:nop 12:nop 13:nop 14:nop "
              "15:wide 16:iinc 300 -1000 21:nop 22:nop 23:nop 24:nop 25:wide 26:iload 300 29:nop "
              "30:nop 31:nop 32:ireturn",
              hyla_test::listing(again.findMethod("wides")->getCode()));
    std::string file = out("Wides49.class");
    writeFile(file, written);
    EXPECT_NE(std::string::npos, run(file, "Wides49", "wides").find("wides=-993\n"));
}
