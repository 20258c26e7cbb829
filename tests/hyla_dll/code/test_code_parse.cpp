// Method code parsed into instructions, line numbers and basic blocks, on small
// hand-made fixtures; malformed code ends in the library's own error.

#include <stdint.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basicBlock.h"
#include "code_fixture.h"
#include "hyla_test_support.h"
#include "instructionBranch.h"

using hyla_test::B;
using hyla_test::CodeSpec;
using hyla_test::CodeUnderTest;
using hyla_test::failsInLibrary;
using hyla_test::failureText;
using hyla_test::s4;

namespace {

// "pc:mnemonic" of every instruction, blank-separated.
std::string listing(HY_Code *code)
{
    std::string out;
    // Asking for the instructions is enough to get the code decoded: the tests call this helper
    // without parsing first.
    HY_LinkList::Enumeration *e = code->getInstructions();
    while (e->hasMoreElements()) {
        HY_Instruction *i = static_cast<HY_Instruction *>(e->nextElement());
        // The blank goes before each item except the first, so the result has no trailing blank
        // and can be compared whole.
        out += (out.empty() ? "" : " ") + std::to_string(i->getPC()) + ":" + i->getOpcodeName();
    }
    return out;
}

// The blocks as "start-end" pcs of their first and last instruction.
std::string blocks(HY_Code *code)
{
    std::string out;
    HY_LinkList::Enumeration *e = code->getBasicBlocks();
    while (e->hasMoreElements()) {
        HY_BasicBlock *b = static_cast<HY_BasicBlock *>(e->nextElement());
        // The end pc is where the block's last instruction starts, not where its bytes stop: a
        // block holding just a three-byte ifeq at 1 prints as 1-1.
        out += (out.empty() ? "" : " ") + std::to_string(b->getStartPC()) + "-" +
               std::to_string(b->getEndPC());
    }
    return out;
}

// Gives the line number of each instruction in code order, 0 where no table entry covers it, then
// a slash and the pcs of the instructions that the by-line enumeration yields. Both halves are in
// one string so that a test checks the lookup and the listing together.
std::string lines(HY_Code *code)
{
    std::string out;
    HY_LinkList::Enumeration *e = code->getInstructions();
    while (e->hasMoreElements())
        out +=
            std::to_string(static_cast<HY_Instruction *>(e->nextElement())->getLineNumber()) + " ";
    out += "/";
    e = code->getInstructionsByLine();
    while (e->hasMoreElements())
        out += " " + std::to_string(static_cast<HY_Instruction *>(e->nextElement())->getPC());
    return out;
}

} // namespace

TEST(HylaCodeParse, WidePrefixesAndTheirWidenedOperands)
{
    CodeSpec s;
    // Local 300 has to lie within the frame's declared locals for the wide iload to make sense.
    s.maxLocals = 400;
    // wide iload 300; wide iinc 5, -1000; pop; invokedynamic #1 0 0 is only decoded; return
    s.code = B({0xc4, 0x15, 0x01, 0x2c, 0xc4, 0x84, 0x00, 0x05, 0xfc, 0x18, 0x57, 0xb1});
    CodeUnderTest t(s);
    // A wide prefix counts as a one-byte instruction of its own, and the widened one starts at the
    // next pc. So iload at 1 takes an opcode and a two-byte index and ends at 4, and iinc at 5
    // takes an opcode, a two-byte index and a two-byte constant and ends at 10.
    EXPECT_EQ("0:wide 1:iload 4:wide 5:iinc 10:pop 11:return", listing(t.code));
    HY_LinkList::Enumeration *e = t.code->getInstructions();
    HY_Instruction *wide = static_cast<HY_Instruction *>(e->nextElement());
    HY_Instruction *iload = static_cast<HY_Instruction *>(e->nextElement());
    EXPECT_EQ(IT_WIDE, wide->getType());
    EXPECT_EQ(1u, wide->getWriteLength());
    EXPECT_TRUE(iload->isWide());
    EXPECT_EQ(3u, iload->getWriteLength());
    // The operand bytes 0x01 0x2c are read as one big-endian index: 256 + 44 = 300.
    EXPECT_EQ(300u, iload->getUnsignedOperand(1));
    EXPECT_FALSE(iload->ownsContent()) << "parsed instructions borrow the code's bytes";
    // Steps over the second wide, at pc 4.
    e->nextElement();
    HY_Instruction *iinc = static_cast<HY_Instruction *>(e->nextElement());
    EXPECT_EQ(5u, iinc->getWriteLength());
    EXPECT_EQ(5u, iinc->getUnsignedOperand(1));
    // The increment is signed: 0xfc18 is 64536, less 65536 gives -1000.
    EXPECT_EQ(-1000, iinc->getSignedOperand(2));
}

TEST(HylaCodeParse, BranchesEndBlocksAndTheirTargetsStartThem)
{
    CodeSpec s;
    // 0 iconst_0; 1 ifeq 6; 4 iconst_1; 5 pop; 6 iconst_0; 7 goto 1 ... 10 return
    s.code = B({0x03, 0x99, 0x00, 0x05, 0x04, 0x57, 0x03, 0xa7, 0xff, 0xfa, 0xb1});
    CodeUnderTest t(s);
    // The goto at 7 has offset 0xfffa, that is -6, and lands on 1, which cuts the iconst_0 at 0
    // off into a block of its own. 4 starts a block because it follows a conditional branch, and 6
    // because the ifeq jumps there.
    EXPECT_EQ("0-0 1-1 4-5 6-7 10-10", blocks(t.code)) << "the goto back makes the ifeq a leader";
    HY_InstructionBranch *ifeq = static_cast<HY_InstructionBranch *>(
        t.code->getInstructionsByType(IT_CONDITIONAL)->nextElement());
    EXPECT_EQ(6u, ifeq->getTargetPC());
    EXPECT_TRUE(ifeq->isConditionBranch());
    HY_InstructionBranch *back = static_cast<HY_InstructionBranch *>(
        t.code->getInstructionsByType(IT_UNCONDITIONAL)->nextElement());
    EXPECT_EQ(1u, back->getTargetPC()) << "a backward goto";
}

TEST(HylaCodeParse, SwitchesAtEveryPcModuloFourReadTheirPaddingAndTables)
{
    // The nops in front put the switch at pcs 1 to 4, which covers each remainder modulo four
    // once, with paddings of 2, 1, 0 and 3 bytes.
    for (int k = 0; k < 4; ++k) {
        CodeSpec s;
        // k nops; iconst_0; tableswitch 0..1 -> A, B, default C; A,B,C: return
        std::string code(size_t(k), '\0');
        code += B({0x03});
        int at = k + 1;
        int pad = 3 - (at % 4);
        // Opcode, padding, the three words default, low and high, then two jump offsets. With k =
        // 0 the switch is at 1, the padding is 2 and the table ends at 24, where the first return
        // stands.
        int tableEnd = at + 1 + pad + 12 + 8;
        code += B({0xaa}) + std::string(size_t(pad), '\0');
        // Switch offsets count from the switch's opcode, not from the table, hence the subtraction
        // of its pc. The default goes to the third return and the two cases to the first and
        // second.
        code += s4(tableEnd + 2 - at) + s4(0) + s4(1) + s4(tableEnd - at) + s4(tableEnd + 1 - at);
        code += B({0xb1, 0xb1, 0xb1});
        s.code = code;
        CodeUnderTest t(s);
        HY_InstructionSwitch *sw = static_cast<HY_InstructionSwitch *>(
            t.code->getInstructionsByType(IT_SWITCH)->nextElement());
        EXPECT_EQ(uint32_t(at), sw->getPC());
        EXPECT_EQ(pad, sw->getNumPadding()) << "switch at " << at;
        // The length includes the padding, so it changes with the pc: 23 bytes for the switch at
        // 1, but 21 for the one at 3.
        EXPECT_EQ(uint32_t(tableEnd - at), sw->getWriteLength() - 0) << "switch at " << at;
        // The case count is high - low + 1 and leaves out the default, which is reached through
        // getTargetPC instead.
        EXPECT_EQ(2u, sw->getNbrCases());
        EXPECT_EQ(0, sw->getCase(0));
        EXPECT_EQ(1, sw->getCase(1));
        EXPECT_EQ(uint32_t(tableEnd), sw->getTarget(0));
        EXPECT_EQ(uint32_t(tableEnd + 1), sw->getTarget(1));
        EXPECT_EQ(uint32_t(tableEnd + 2), sw->getTargetPC()) << "the default";
        // The nops and the iconst_0 share the switch's block, since nothing jumps between them;
        // each return is a target and so a block of one instruction.
        std::string want = "0-" + std::to_string(at) + " " + std::to_string(tableEnd) + "-" +
                           std::to_string(tableEnd) + " " + std::to_string(tableEnd + 1) + "-" +
                           std::to_string(tableEnd + 1) + " " + std::to_string(tableEnd + 2) + "-" +
                           std::to_string(tableEnd + 2);
        EXPECT_EQ(want, blocks(t.code)) << "switch at " << at;
    }
}

TEST(HylaCodeParse, LookupswitchTargetsAndDefaultStartBlocks)
{
    CodeSpec s;
    // 0 iconst_0; a lookupswitch at 1 (padding 2) with three pairs to 40, 50, 60
    // and the default to 70; returns there with nops between.
    std::string code =
        B({0x03, 0xab, 0, 0}) + s4(69) + s4(3) + s4(1) + s4(39) + s4(2) + s4(49) + s4(3) + s4(59);
    // Zero bytes are nops. Growing the code to 71 bytes makes 70, the default's target, the last
    // valid pc.
    code.resize(71, '\0');
    code[40] = code[50] = code[60] = code[70] = char(0xb1);
    s.code = code;
    CodeUnderTest t(s);
    // Padding fills 2 and 3, default and pair count take 4 to 11, and three pairs of eight bytes
    // take 12 to 35, so the nops after the switch begin at 36.
    EXPECT_EQ("0-1 36-39 40-40 41-49 50-50 51-59 60-60 61-69 70-70", blocks(t.code))
        << "every target starts a block, and so does what follows a switch and a return";
    HY_InstructionSwitch *sw = static_cast<HY_InstructionSwitch *>(
        t.code->getInstructionsByType(IT_SWITCH)->nextElement());
    EXPECT_EQ(8u, sw->getEntrySize());
    EXPECT_EQ(3, sw->getCase(2));
    EXPECT_EQ(60u, sw->getTarget(2));
    std::ostringstream os;
    // Printed through the base type, the switch still shows its own table: the offset as stored,
    // then the pc it leads to, as in 69 and 1 + 69 = 70.
    os << *static_cast<HY_Instruction *>(sw);
    EXPECT_EQ("     1 lookupswitch 3\n"
              "                  default :  69 (Target :   70)\n"
              "                        1 :  39 (Target :   40)\n"
              "                        2 :  49 (Target :   50)\n"
              "                        3 :  59 (Target :   60)",
              os.str());
}

TEST(HylaCodeParse, HandlersAndInvocationsStartBlocks)
{
    CodeSpec s;
    uint16_t throwable = 0;
    // This first class is built just to learn the constant pool index of Throwable, which the
    // handler entry below needs before the real fixture is made.
    hyla_test::codeClass(s, &throwable);
    // 0 aconst_null; 1 athrow; 2 pop (the handler); 3 invokestatic #2; 6 return
    s.code = B({0x01, 0xbf, 0x57, 0xb8, 0x00, 0x02, 0xb1});
    s.handlers = {{0, 2, 2, throwable}};
    CodeUnderTest t(s);
    // No jump or handler leads to 6, so its block shows that an invocation ends the one it is in.
    EXPECT_EQ("0-1 2-3 6-6", blocks(t.code));
    EXPECT_TRUE(t.code->hasExceptionTable());
}

TEST(HylaCodeParse, JsrAndRetInAVersion49Class)
{
    CodeSpec s;
    // The class file format bars jsr and ret from version 51 on, so the fixture uses an older one.
    s.major = 49;
    // 0 jsr 5; 3 iconst_0; 4 return; 5 astore_1; 6 wide ret 1 (as 4 bytes); 10 return
    s.code = B({0xa8, 0x00, 0x05, 0x03, 0xb1, 0x4c, 0xc4, 0xa9, 0x00, 0x01, 0xb1});
    CodeUnderTest t(s);
    EXPECT_EQ("0:jsr 3:iconst_0 4:return 5:astore_1 6:wide 7:ret 10:return", listing(t.code));
    // Nothing jumps to 3 or 10; they start blocks because the jsr and the ret before them end
    // theirs. The wide prefix stays in one block with its ret.
    EXPECT_EQ("0-0 3-4 5-7 10-10", blocks(t.code))
        << "jsr ends a block and starts its target's; ret ends one";
    HY_InstructionBranch *jsr =
        static_cast<HY_InstructionBranch *>(t.code->getInstructionsByType(IT_JSR)->nextElement());
    EXPECT_EQ(5u, jsr->getTargetPC());
}

TEST(HylaCodeParse, LineNumbersFromTheTableInPcOrder)
{
    struct Case {
        std::vector<std::pair<uint16_t, uint16_t>> table;
        const char *want;
    } cases[] = {
        // A table that starts at pc 4: pcs 0 to 3 have no line.
        {{{4, 7}}, "0 0 0 0 7 7 / 4"},
        // Two entries at one pc: the later one's line, the instruction listed once.
        {{{0, 3}, {4, 5}, {4, 6}}, "3 3 3 3 6 6 / 0 4"},
        // A table that is not sorted by pc.
        {{{4, 11}, {0, 10}, {2, 12}}, "10 10 12 12 11 11 / 0 2 4"},
    };
    for (const Case &c : cases) {
        CodeSpec s;
        s.code = B({0x00, 0x00, 0x00, 0x00, 0x00, 0xb1});
        s.lines = c.table;
        CodeUnderTest t(s);
        EXPECT_EQ(c.want, lines(t.code));
    }
}

TEST(HylaCodeParse, BlocksOfAnUnparsedCodeParseEverythingFirst)
{
    CodeSpec s;
    s.code = B({0x03, 0x99, 0x00, 0x03, 0x00, 0xb1});
    s.lines = {{0, 9}};
    CodeUnderTest t(s);
    // There are two stages: reading the class handles what follows the bytecode, while the
    // instructions are decoded on first demand, here by asking for the blocks.
    EXPECT_TRUE(t.code->isParsed()) << "reading the class checks the tail";
    EXPECT_FALSE(t.code->isCodeParsed());
    EXPECT_EQ("0-1 4-5", blocks(t.code));
    EXPECT_TRUE(t.code->isParsed());
    EXPECT_TRUE(t.code->isCodeParsed());
    std::ostringstream os;
    os << *t.code;
    // The line number appears only at the instruction where its entry starts. The ifeq shows its
    // stored offset 3 and the resulting pc 1 + 3 = 4.
    EXPECT_EQ("Method public static m [()V]\n"
              "\t     9     0 iconst_0\n"
              "\t           1 ifeq 3 (Target: 4) \n"
              "\t           4 nop\n"
              "\t           5 return\n"
              "\n",
              os.str());
}

TEST(HylaCodeParse, MalformedCodeEndsInTheLibrarysErrorAndLosesNothing)
{
    // Each body breaks one rule of decoding. The goto at 1 with offset -16 would land at -15; a
    // goto to 4 hits the middle of the sipush at 3; a table from 0 to 100 needs 101 offsets, 404
    // bytes that are not there; and 0x7fffffff pairs of eight bytes exceed what 32 bits can count.
    struct Case {
        const char *what;
        std::string code;
    } cases[] = {
        {"truncated sipush", B({0x11, 0x00})},
        {"truncated goto_w", B({0xc8, 0x00, 0x00})},
        {"branch past the code", B({0xa7, 0x00, 0x40, 0xb1})},
        {"branch before the code", B({0x00, 0xa7, 0xff, 0xf0, 0xb1})},
        {"branch into an instruction", B({0xa7, 0x00, 0x04, 0x11, 0x00, 0x00, 0xb1})},
        {"tableswitch low above high", B({0x03, 0xaa, 0, 0}) + s4(0) + s4(5) + s4(1) + B({0xb1})},
        {"tableswitch table cut short",
         B({0x03, 0xaa, 0, 0}) + s4(0) + s4(0) + s4(100) + B({0xb1})},
        {"lookupswitch of 2^31 pairs", B({0x03, 0xab, 0, 0}) + s4(0) + s4(0x7fffffff) + B({0xb1})},
        {"switch target outside",
         B({0x03, 0xaa, 0, 0}) + s4(400) + s4(0) + s4(0) + s4(15) + B({0xb1, 0xb1})},
        {"wide before iadd", B({0xc4, 0x60, 0xb1})},
        {"wide before a switch", B({0xc4, 0xaa, 0, 0}) + s4(0) + s4(0) + s4(0) + s4(0)},
        {"wide at the end", B({0x00, 0xc4})},
        {"reserved opcode", B({0xcb, 0xb1})},
        {"implementation opcode", B({0xfe})},
    };
    for (const Case &c : cases) {
        CodeSpec s;
        s.code = c.code;
        // The class is read outside failsInLibrary, so the reader has to accept each of these
        // bodies; the error may come only once the instructions are decoded.
        CodeUnderTest t(s);
        HY_Code *code = t.code;
        EXPECT_TRUE(failsInLibrary([&] { code->parseCode(); })) << c.what;
        // A second request has to fail as well, or a caller could work on the partial instruction
        // list of the failed parse.
        EXPECT_TRUE(failsInLibrary([&] { (void)code->getBasicBlocks(); }))
            << c.what << ": the code stays unusable";
        EXPECT_EQ(t.bytes, hyla_test::writeWithin(&t.cls, SIZE_MAX))
            << c.what << ": the class is written back as read";
    }
}
