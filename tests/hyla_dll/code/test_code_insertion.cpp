// Code insertion at the instruction, block and method level, static calls
// built from a descriptor, new code bodies and the capacity left; the written
// class is read back to see where everything went.

#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "basicBlock.h"
#include "code_fixture.h"
#include "hyla_test_support.h"
#include "instructionBranch.h"

using hyla_test::at;
using hyla_test::B;
using hyla_test::CodeSpec;
using hyla_test::CodeUnderTest;
using hyla_test::failsInLibrary;
using hyla_test::failureText;
using hyla_test::internalError;
using hyla_test::writtenListing;

// Inserted code hangs on the instruction as before and after lists, and is laid out only when the
// class is written. Each new piece goes next to the instruction itself: a later addBefore follows
// the earlier ones, a later addAfter precedes them. So 1, 2 come before the pop in call order, and
// 4, 3 after it in reverse.
TEST(HylaCodeInsertion, SuccessiveInsertionsNestAroundTheInstruction)
{
    CodeSpec s;
    s.code = B({0x03, 0x57, 0xb1}); // iconst_0; pop; return
    CodeUnderTest t(s);
    HY_Instruction *pop = at(t.code, 1);
    pop->addBefore(HY_Instruction(opc_iconst_1));
    pop->addBefore(HY_Instruction(opc_iconst_2));
    pop->addAfter(HY_Instruction(opc_iconst_3));
    pop->addAfter(HY_Instruction(opc_iconst_4));
    EXPECT_TRUE(t.code->isChanged());
    EXPECT_EQ(4u, t.code->getInsertedLength());
    EXPECT_TRUE(t.cls.checkCodeOffsets());
    EXPECT_EQ("0:iconst_0 1:iconst_1 2:iconst_2 3:pop 4:iconst_4 5:iconst_3 6:return",
              writtenListing(t.cls));
    // The code as read stays as it was: pcs, lists and bytes.
    EXPECT_EQ(1u, pop->getPC());
    // The two insertions are held in the pop's own list, which is why its pc above is still 1
    // although it is written at pc 3.
    EXPECT_EQ(2u, pop->getBeforeList().getSize());
}

TEST(HylaCodeInsertion, BlockAfterGoesBeforeItsLastInstruction)
{
    CodeSpec s;
    // The goto at pc 2 has offset 3, so it targets pc 5 and ends the first block.
    s.code = B({0x03, 0x57, 0xa7, 0x00, 0x03, 0xb1}); // iconst_0; pop; goto 5; return
    CodeUnderTest t(s);
    HY_BasicBlock *first = static_cast<HY_BasicBlock *>(t.code->getBasicBlocks()->nextElement());
    first->addAfter(HY_Instruction(opc_nop));
    first->addBefore(HY_Instruction(opc_aconst_null));
    // The nop stands ahead of the goto, since behind it the block would have left already. Two
    // inserted bytes move the return from pc 5 to 7, and the goto's target follows.
    EXPECT_EQ("0:aconst_null 1:iconst_0 2:pop 3:nop 4:goto->7 7:return", writtenListing(t.cls));
}

TEST(HylaCodeInsertion, MethodExitIsBeforeEveryReturnAndNothingElse)
{
    CodeSpec s;
    // iconst_0; ifeq 6; return; return; return
    s.code = B({0x03, 0x99, 0x00, 0x05, 0xb1, 0xb1, 0xb1});
    CodeUnderTest t(s);
    // At method level, after means ahead of each return: three nops here. The ifeq's old target 6
    // becomes 8, the nop, and not 9, the return itself.
    t.code->addAfter(HY_Instruction(opc_nop));
    EXPECT_EQ("0:iconst_0 1:ifeq->8 4:nop 5:return 6:nop 7:return 8:nop 9:return",
              writtenListing(t.cls))
        << "a jump to a return runs the code before it";

    CodeSpec thrower;
    thrower.code = B({0x01, 0xbf}); // aconst_null; athrow
    CodeUnderTest u(thrower);
    u.code->addAfter(HY_Instruction(opc_nop));
    EXPECT_FALSE(u.code->isChanged()) << "a method ending in athrow gets nothing";
    // With nothing inserted, the class is written byte for byte as it was read.
    EXPECT_EQ(u.bytes, hyla_test::writeWithin(&u.cls, SIZE_MAX));
}

TEST(HylaCodeInsertion, StaticCallsPushTheirArgumentsFromTheDescriptor)
{
    CodeSpec s;
    s.code = B({0xb1});
    CodeUnderTest t(s);
    HY_Signature call("(ILjava/lang/String;S)V");
    // 200 is too big for bipush and takes a sipush; 32768 is one above sipush's range, so it is
    // loaded from the constant pool even though the descriptor says short.
    t.code->addBefore("Probe", "hit", &call, 200, "x", 32768);
    HY_CodeSegmentLength planned;
    planned.addMethodCall(&call, 200, "x", 32768);
    // The plan counts three bytes for each pool load, as for ldc_w: 3 + 3 + 3 + 3 for the
    // invokestatic. The real insertion gets by with two-byte ldc: 3 + 2 + 2 + 3 = 10. A plan may
    // therefore exceed what is inserted.
    EXPECT_EQ(12ul, (unsigned long)planned);
    EXPECT_EQ(10u, t.code->getInsertedLength()) << "ldc where the index allows it";
    HY_ConstantPool &pool = t.cls.getConstantPool();
    uint16_t text = pool.getConstantString("x");
    uint16_t number = pool.getConstantInteger(32768);
    uint16_t method = pool.getConstantMethodref("Probe", "hit", &call);
    EXPECT_EQ("0:sipush 200 3:ldc " + std::to_string(text) + " 5:ldc " + std::to_string(number) +
                  " 7:invokestatic " + std::to_string(method) + " 10:return",
              writtenListing(t.cls));

    // An object of another class ends the pushes; the call is made all the same.
    CodeUnderTest u(s);
    HY_Signature withObject("(ILjava/lang/Object;I)V");
    // The 8 behind the Object argument is not pushed either: 2 + 3 bytes, where pushing it would
    // make 7.
    u.code->addBefore("Probe", "mixed", &withObject, 7, nullptr, 8);
    EXPECT_EQ(5u, u.code->getInsertedLength()) << "bipush 7, invokestatic";
    HY_CodeSegmentLength counted;
    counted.addMethodCall(&withObject, 7, nullptr, 8);
    EXPECT_EQ(5ul, (unsigned long)counted);

    CodeUnderTest v(s);
    HY_Code *code = v.code;
    HY_Signature withBoolean("(Z)V");
    // A boolean parameter is refused with an internal error.
    EXPECT_NE(std::string::npos, failureText([&] {
                                     code->addBefore("Probe", "flag", &withBoolean, 1);
                                 }).find(internalError("false", "ClassInfo\\codeInsertion")));
}

TEST(HylaCodeInsertion, ANewBodyAndTheCapacityLeft)
{
    CodeSpec s;
    s.code = B({0xb1});
    CodeUnderTest t(s);
    HY_MethodInfo *added = t.cls.addMethod("n", HY_Signature("()[I"));
    HY_Code *code = added->addCode();
    EXPECT_EQ(code, added->addCode()) << "a second call returns the same code";
    EXPECT_EQ(1u, code->getCodeLength());
    // Six bytes of name index and length, then 13: stack 2, locals 2, code length 4, the one-byte
    // return, and two empty table counts of 2 each.
    EXPECT_EQ(19u, code->getWriteLength()) << "a Code attribute of length 13";
    EXPECT_EQ(opc_areturn,
              static_cast<HY_Instruction *>(code->getInstructions()->nextElement())->getOpcode());

    // A 100-byte method with one switch and 20 bytes inserted.
    CodeSpec big;
    // The tableswitch at pc 1 has two padding bytes, and both its default and its single case jump
    // 98 on, to the return at pc 99. The zeros filling pcs 20 to 98 are nops.
    std::string body = B({0x03, 0xaa, 0, 0, 0, 0, 0, 98, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 98});
    body.resize(99, '\0');
    body += B({0xb1});
    big.code = body;
    CodeUnderTest u(big);
    HY_LinkList twenty;
    HY_Instruction nop(opc_nop);
    for (int k = 0; k < 20; ++k)
        twenty.append(&nop);
    at(u.code, 50)->addBefore(twenty);
    // 65535 - 100 - 20 - 3, the last being the most padding one switch can need, as insertions may
    // shift its alignment.
    EXPECT_EQ(65412, u.code->getRemainingCapacity());
    HY_CodeSegmentLength planned;
    planned.add(twenty);
    EXPECT_EQ(20ul, (unsigned long)planned);
}

TEST(HylaCodeInsertion, MisuseStopsInTheLibrary)
{
    CodeSpec s;
    // The switch at pc 1 jumps 19 on, to the return at pc 20.
    s.code = B({0x03, 0xaa, 0, 0, 0, 0, 0, 19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 19, 0xb1});
    CodeUnderTest t(s);
    HY_Code *code = t.code;
    HY_Instruction *sw = at(code, 1);
    HY_Instruction free(opc_nop);
    HY_Instruction *f = &free;
    EXPECT_NE(std::string::npos, failureText([&] {
                                     f->addBefore(HY_Instruction(opc_nop));
                                 }).find(internalError("attr != NULL", "ClassInfo\\codeInsertion")))
        << "a free-standing instruction is no place to insert";
    EXPECT_TRUE(failsInLibrary([&] { code->addInstruction(*sw); })) << "a switch cannot be copied";
    // The class file format reserves the breakpoint opcode for debuggers, so it may not appear in
    // a written method.
    HY_Instruction reserved(opc_breakpoint);
    HY_Instruction *r = &reserved;
    EXPECT_TRUE(failsInLibrary([&] { code->addBefore(*r); }));
    EXPECT_FALSE(code->isChanged()) << "nothing was inserted";
}
