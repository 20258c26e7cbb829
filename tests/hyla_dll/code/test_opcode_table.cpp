// The opcode table against the JVM's instruction set as an independent Python
// table (jvm_opcodes.py) writes it down from its published description: every row's
// mnemonic, category, operand fields and stack effect.

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "hyla_test_support.h"
#include "ov_test_support.h"
#include "instruction.h"

using ovtest::runCommandAndErrors;

// The first test writes each row of the opcode table as a line of text and lets a Python script
// compare the lines with its own table, so the two sides share only the dump format. The second
// checks directly what the dump leaves out: operand offsets and the failures raised for an operand
// number beyond the accessors.
TEST(HylaOpcodeTable, EveryRowAgreesWithThePublishedInstructionSet)
{
    std::string dump = std::string(OV_TEST_BINARY_DIR) + "/opcode_table.txt";
    {
        // The inner block closes the stream, so the dump is complete on disk before the script
        // opens it.
        std::ofstream out(dump);
        for (int op = 0; op < 256; ++op) {
            const OpcodeInfo &row = HY_Instruction::opcInfo[op];
            out << op << ' ' << row.getOpcodeName() << ' ' << int(row.getInstructionType()) << ' '
                << int(row.getTotalOperandLength()) << ' ' << int(row.getNumOperand());
            // The signed lengths as the row holds them.
            for (unsigned n = 1; n <= 3; ++n) {
                int length = n < 3 ? row.getOperandLength(n) : 0;
                if (n == 3) {
                    // Operand 3 lies beyond the accessors: only invokeinterface and
                    // invokedynamic have one, a one-byte zero.
                    length = row.getNumOperand() == 3 ? 1 : 0;
                } else if (row.isSigned(n)) {
                    // A negative length marks a signed operand: iinc gives 1 -1 0, an unsigned
                    // byte, a signed byte and no third operand.
                    length = -length;
                }
                out << ' ' << length;
            }
            // Rows whose effect depends on the operands hold a marker instead of a count, written
            // as V so that it cannot be taken for a number.
            auto stack = [](int v) {
                return v == OpcodeInfo::STACK_VARIES ? std::string("V") : std::to_string(v);
            };
            out << ' ' << stack(row.getStackPop()) << ' ' << stack(row.getStackPush()) << '\n';
        }
    }
    int status = 0;
    std::string out = runCommandAndErrors(
        std::string(HYLA_PYTHON) + " " + HYLA_JVM_OPCODES_PY + " compare " + dump, &status);
    EXPECT_EQ(0, status) << out;
    // Exit status alone is not enough: the summary must also name all 256 opcodes, so a short
    // comparison fails.
    EXPECT_NE(std::string::npos, out.find("256 opcodes compared, 0 disagree")) << out;
}

TEST(HylaOpcodeTable, OperandOffsetsCountFromTheOpcode)
{
    const OpcodeInfo &invokeinterface = HY_Instruction::opcInfo[opc_invokeinterface];
    EXPECT_EQ(0, invokeinterface.getOperandOffset(0));
    EXPECT_EQ(1, invokeinterface.getOperandOffset(1));
    // One opcode byte plus the two-byte index puts operand 2 at offset 3.
    EXPECT_EQ(3, invokeinterface.getOperandOffset(2));
    const OpcodeInfo &iinc = HY_Instruction::opcInfo[opc_iinc];
    EXPECT_FALSE(iinc.isSigned(1));
    EXPECT_TRUE(iinc.isSigned(2));
    EXPECT_EQ(1, iinc.getOperandLength(0)) << "operand 0 is the opcode byte";

    hyla_test::DebugLevel debug(1);
    EXPECT_NE(std::string::npos,
              hyla_test::failureText([&] { (void)iinc.getOperandOffset(3); })
                  .find(hyla_test::assertFailed("operandNum < MAX_NUM_OPERAND",
                                                "classInfo\\include\\instruction")));
    // The same bad number is reported differently by the two accessors: the offset getter as a
    // failed assertion, the length getter as an internal error.
    EXPECT_NE(std::string::npos,
              hyla_test::failureText([&] { (void)iinc.getOperandLength(3); })
                  .find(hyla_test::internalError("operandNum < MAX_NUM_OPERAND",
                                                 "classInfo\\include\\instruction")));
}
