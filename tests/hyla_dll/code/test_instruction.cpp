// Instructions built by a client: their content, operands at width 1 and 2,
// copies, and the checks that guard them.

#include <string.h>

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "hyla_test_support.h"
#include "instruction.h"
#include "instructionBranch.h"

using hyla_test::assertFailed;
using hyla_test::failsInLibrary;
using hyla_test::failureText;
using hyla_test::internalError;

namespace {

// The tests build single instructions outside a method, set operands through the signed and
// unsigned accessors, and compare the raw bytes with the encoding expected. Later tests widen,
// copy and assign such instructions, or ask for their control flow, stack effect and text. Misuse
// is tested by running the call inside failureText and searching the result for the message that
// assertFailed or internalError builds from the condition and this source name.
const char *const SRC = "ClassInfo\\instruction";

// The length is passed explicitly because operand bytes are often zero, and a string built from
// the pointer alone would end at the first of them.
std::string bytesOf(const HY_Instruction &i)
{
    return std::string(i.getBuffer(), size_t(i.getBufferLength()));
}

} // namespace

TEST(HylaInstruction, BuiltFromAnOpcodeOwnsItsBytesAndHasNoPlace)
{
    struct Case {
        OpcodeType op;
        // Total length in bytes, opcode included: bipush is 1 + 1 = 2, invokeinterface 1 + 2 + 1 +
        // 1 = 5.
        uint32_t length;
    } cases[] = {{opc_nop, 1},    {opc_bipush, 2},          {opc_sipush, 3},
                 {opc_iinc, 3},   {opc_invokeinterface, 5}, {opc_invokedynamic, 5},
                 {opc_goto_w, 5}, {opc_multianewarray, 4},  {opc_ldc2_w, 3}};
    for (const Case &c : cases) {
        HY_Instruction i(c.op);
        EXPECT_EQ(c.op, i.getOpcode());
        EXPECT_EQ(c.length, i.getWriteLength()) << i.getOpcodeName();
        EXPECT_TRUE(i.ownsContent());
        EXPECT_EQ(HY_Instruction::NO_PC, i.getPC());
        EXPECT_EQ(nullptr, i.getCode());
        // Operand bytes start out as zeros. For nop both sides are empty, since substr(1) of a
        // one-byte string is valid.
        EXPECT_EQ(std::string(c.length - 1, '\0'), bytesOf(i).substr(1));
    }
    HY_Instruction nop;
    EXPECT_EQ(opc_nop, nop.getOpcode());
    EXPECT_FALSE(nop.ownsContent()) << "a default instruction shares the one nop byte";
    EXPECT_EQ(1u, nop.getWriteLength());
}

TEST(HylaInstruction, OperandsByTheirTableWidthAndSignedness)
{
    HY_Instruction bipush(opc_bipush);
    bipush.setSignedOperand(1, -1);
    EXPECT_EQ(std::string("\x10\xff", 2), bytesOf(bipush));
    EXPECT_EQ(-1, bipush.getSignedOperand(1));
    EXPECT_EQ(opc_bipush, bipush.getUnsignedOperand(0)) << "operand 0 is the opcode";

    HY_Instruction iface(opc_invokeinterface);
    // The index is stored high byte first, as 12 34. The fifth byte is not set here and must stay
    // zero.
    iface.setUnsignedOperand(1, 0x1234);
    iface.setUnsignedOperand(2, 3);
    EXPECT_EQ(std::string("\xb9\x12\x34\x03\x00", 5), bytesOf(iface));
    EXPECT_EQ(0x1234u, iface.getUnsignedOperand(1));

    HY_Instruction gotoW(opc_goto_w);
    // -70000 does not fit 16 bits, so reading it back shows that all four operand bytes are used.
    gotoW.setSignedOperand(1, -70000);
    EXPECT_EQ(-70000, gotoW.getSignedOperand(1));

    HY_Instruction iinc(opc_iinc);
    // 200 is above 127: read as a signed byte it would come back as -56. The local index is
    // unsigned while the increment beside it is signed.
    iinc.setUnsignedOperand(1, 200);
    iinc.setSignedOperand(2, -5);
    EXPECT_EQ(200u, iinc.getUnsignedOperand(1));
    EXPECT_EQ(-5, iinc.getSignedOperand(2));

    hyla_test::DebugLevel debug(1);
    HY_Instruction *b = &bipush;
    // The accessor must match the signedness in the table; bipush's operand is signed, so the
    // unsigned getter refuses it.
    EXPECT_NE(std::string::npos,
              failureText([&] {
                  (void)b->getUnsignedOperand(1);
              }).find(assertFailed("!opcInfo[getOpcode()].isSigned(operandNum)", SRC)));
    EXPECT_NE(std::string::npos,
              failureText([&] {
                  (void)b->getSignedOperand(2);
              }).find(assertFailed("opcInfo[getOpcode()].getNumOperand() >= operandNum", SRC)));
    HY_Instruction *ii = &iface;
    // The row does count three operands, so the operand count would allow this call; the fixed
    // accessor limit is what stops it.
    EXPECT_NE(std::string::npos, failureText([&] {
                                     (void)ii->getUnsignedOperand(3);
                                 }).find(assertFailed("operandNum < MAX_NUM_OPERAND", SRC)))
        << "invokeinterface's third operand is beyond the accessors";
}

// Widening rewrites the operands in place and keeps their values. The bytes gain no wide prefix;
// the instruction itself only reports that it is wide.
TEST(HylaInstruction, SetWideDoublesTheOperandsOfTheTwelveWidenableOpcodes)
{
    HY_Instruction iload(opc_iload);
    iload.setUnsignedOperand(1, 7);
    iload.setWide(true);
    EXPECT_EQ(std::string("\x15\x00\x07", 3), bytesOf(iload));
    EXPECT_TRUE(iload.isWide());
    EXPECT_EQ(7u, iload.getUnsignedOperand(1));
    iload.setWide(true);
    EXPECT_EQ(3u, iload.getWriteLength()) << "a second call changes nothing";
    // 300 is 0x012c and needs the second byte that widening added.
    iload.setUnsignedOperand(1, 300);
    EXPECT_EQ(300u, iload.getUnsignedOperand(1));

    HY_Instruction iinc(opc_iinc);
    iinc.setUnsignedOperand(1, 5);
    iinc.setSignedOperand(2, -3);
    // Both operands double, so the length goes from 1 + 1 + 1 to 1 + 2 + 2 = 5.
    iinc.setWide(true);
    EXPECT_EQ(5u, iinc.getWriteLength());
    iinc.setSignedOperand(2, -1000);
    EXPECT_EQ(5u, iinc.getUnsignedOperand(1));
    EXPECT_EQ(-1000, iinc.getSignedOperand(2));
    // Going back to one byte keeps the 5. The -1000 in operand 2 no longer fits a signed byte, so
    // it is not read again.
    iinc.setWide(false);
    EXPECT_EQ(3u, iinc.getWriteLength());
    EXPECT_EQ(5u, iinc.getUnsignedOperand(1));

    hyla_test::DebugLevel debug(1);
    HY_Instruction sipush(opc_sipush);
    HY_Instruction *s = &sipush;
    EXPECT_NE(std::string::npos,
              failureText([&] { s->setWide(true); }).find("opcode == opc_iload ||"));
    // The default nop does not own its byte, and the failure expected here is about that, although
    // nop is not a widenable opcode either.
    HY_Instruction nop;
    HY_Instruction *n = &nop;
    EXPECT_NE(std::string::npos,
              failureText([&] { n->setWide(true); }).find(assertFailed("isContentFromPool", SRC)));
    // aload is widenable and owns its bytes, so the pc is the only thing that forbids widening
    // here.
    HY_Instruction placed(opc_aload);
    placed.setPC(4);
    HY_Instruction *p = &placed;
    EXPECT_NE(std::string::npos,
              failureText([&] { p->setWide(true); }).find(assertFailed("pc == ULONG_MAX", SRC)));
}

TEST(HylaInstruction, CopiesOwnTheirBytesAndSwitchesCannotBeMade)
{
    HY_Instruction ldc(opc_ldc_w);
    ldc.setUnsignedOperand(1, 0x0102);
    ldc.setPC(12);
    ldc.setLineNumber(40);
    HY_Instruction copy(ldc);
    EXPECT_EQ(bytesOf(ldc), bytesOf(copy));
    // Equal bytes at different addresses: changing an operand of one must not reach the other.
    EXPECT_NE(ldc.getBuffer(), copy.getBuffer());
    EXPECT_EQ(HY_Instruction::NO_PC, copy.getPC()) << "a copy is not placed";
    EXPECT_EQ(0, copy.getLineNumber());

    // The target starts with the shared one-byte nop and has to end up with the three bytes of
    // ldc_w.
    HY_Instruction assigned;
    assigned = ldc;
    EXPECT_EQ(bytesOf(ldc), bytesOf(assigned));
    EXPECT_EQ(12u, assigned.getPC()) << "assignment takes the pc along";
    EXPECT_EQ(0, assigned.getLineNumber());

    HY_InstructionBranch gotoBranch(opc_goto);
    // A target set this way is an absolute pc, and the copy keeps both the value and that meaning.
    gotoBranch.setTargetPC(30);
    HY_InstructionBranch branchCopy(gotoBranch);
    EXPECT_EQ(30u, branchCopy.getTargetPC());
    EXPECT_FALSE(branchCopy.isTargetOffset());
    HY_Instruction plainGoto(opc_goto);
    plainGoto.setSignedOperand(1, 8);
    HY_InstructionBranch fromPlain;
    // The source has no target, only operand bytes. getTargetPC then returns the offset 8 and not
    // a pc, so callers must ask isTargetOffset first.
    fromPlain.assign(plainGoto);
    EXPECT_TRUE(fromPlain.isTargetOffset()) << "a plain goto's offset is its bytes'";
    EXPECT_EQ(8u, fromPlain.getTargetPC());

    EXPECT_TRUE(failsInLibrary([] { HY_Instruction table(opc_tableswitch); }));
    EXPECT_TRUE(failsInLibrary([] { HY_InstructionBranch notABranch(opc_iadd); }));
}

TEST(HylaInstruction, FallThroughAndStackEffectOfFreeInstructions)
{
    struct Case {
        OpcodeType op;
        // jsr counts as falling through, though it jumps; ret, which ends the subroutine, does
        // not.
        bool fallsThrough;
    } cases[] = {{opc_goto, false},    {opc_goto_w, false}, {opc_athrow, false},
                 {opc_ireturn, false}, {opc_return, false}, {opc_ret, false},
                 {opc_ifeq, true},     {opc_jsr, true},     {opc_invokestatic, true}};
    for (const Case &c : cases) {
        HY_Instruction i(c.op);
        EXPECT_EQ(c.fallsThrough, i.fallsThrough()) << i.getOpcodeName();
    }
    HY_Instruction ladd(opc_ladd);
    // Stack effects count words, and a long takes two: two operands make 4, one result 2.
    EXPECT_EQ(4u, ladd.getStackPop());
    EXPECT_EQ(2u, ladd.getStackPush());
    HY_Instruction multi(opc_multianewarray);
    // Operand 2 is the dimension count, so the pop count comes from the instruction's own bytes
    // and not from the opcode alone.
    multi.setUnsignedOperand(2, 3);
    EXPECT_EQ(3u, multi.getStackPop()) << "one word per dimension";
    EXPECT_EQ(1u, multi.getStackPush());
    // A reference needs the pool of a code.
    HY_Instruction call(opc_invokestatic);
    HY_Instruction *c = &call;
    EXPECT_NE(std::string::npos, failureText([&] {
                                     (void)c->getStackPop();
                                 }).find(internalError("pool != NULL", SRC)));
}

TEST(HylaInstruction, TextFormShowsPcMnemonicAndOperands)
{
    HY_Instruction iinc(opc_iinc);
    iinc.setUnsignedOperand(1, 2);
    iinc.setSignedOperand(2, -1);
    iinc.setPC(17);
    std::ostringstream os;
    os << iinc;
    // The pc is right-aligned in six columns, here four spaces and 17.
    EXPECT_EQ("    17 iinc 2 -1", os.str());
    HY_InstructionBranch ifnull(opc_ifnull);
    ifnull.setSignedOperand(1, 9);
    ifnull.setPC(3);
    // The operand is relative and the target absolute: 3 + 9 = 12, and the text shows both.
    ifnull.setTargetPC(12);
    std::ostringstream ob;
    // Printed through the base type, the branch still shows its target, so the output follows the
    // object's real type.
    ob << static_cast<HY_Instruction &>(ifnull);
    EXPECT_EQ("     3 ifnull 9 (Target: 12) ", ob.str());
}
