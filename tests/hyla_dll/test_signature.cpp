// Java descriptors: the documented cases, malformed descriptors, the argument
// cache, and every descriptor of the JDK 17 runtime image judged by the JDK's own
// descriptor parser (java.lang.constant, run by DescriptorOracle at build time).

#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hyla_test_support.h"
#include "javaSignature.h"

using hyla_test::assertFailed;
using hyla_test::failsInLibrary;
using hyla_test::failureText;
using hyla_test::internalError;

namespace {

// Failure messages name the file that holds the failed check. The malformed cases below therefore
// expect kSigSource for some checks and kSigHeader for others, and a check that moves between the
// two files changes the expected text.
const char *const kSigSource = "ClassInfo\\javaSignature";
const char *const kSigHeader = "classInfo\\include\\javaSignature";
// The condition is compared as message text, so the doubled backslash matters: it leaves a
// backslash and a 0 in the string, where a single one would end it early.
const char *const kCutShort = "ptr[0] != NATIVE_C('\\0')";
const char *const kBadLetter = "ptr[0] is a type letter";

// A signature's type equals the expected text: same length, same characters.
bool typeIs(const HY_Signature &s, const std::string &expected)
{
    // The length is compared first because equality alone would accept a mere prefix. When the
    // lengths differ, the expected text is never turned into a signature.
    return s.getLength() == expected.size() && s == HY_Signature(expected.c_str());
}

TEST(HylaSignature, MethodDescriptorArgumentsStackAndReturn)
{
    static const char desc[] = "(IJ[Ljava/lang/String;)V";
    HY_Signature s(desc);
    ASSERT_TRUE(s.isMethod());
    EXPECT_EQ(3u, s.getNumArguments());
    EXPECT_EQ(4u, s.getNumStack());
    EXPECT_EQ(4u, s.getMinStack());
    EXPECT_EQ(strlen(desc), s.getLength());
    const char *args[] = {"I", "J", "[Ljava/lang/String;"};
    // Arguments are numbered from 1, while the array of expected texts starts at 0.
    for (unsigned long i = 1; i <= 3; ++i) {
        HY_Signature a = s.getArgument(i);
        EXPECT_TRUE(typeIs(a, args[i - 1])) << i;
    }
    HY_Signature r = s.getReturnType();
    EXPECT_EQ('V', r.getDescriptor());
    // The return type is the last part of the descriptor, so its text ends where the whole text
    // ends. An argument has no such end.
    EXPECT_TRUE(r.isNullTerminated());
    EXPECT_EQ(opc_return, s.getReturnOpcode());

    HY_Signature noArgs("()J");
    EXPECT_EQ(0u, noArgs.getNumArguments());
    EXPECT_EQ(0u, noArgs.getNumStack());
    // With no arguments the return value decides: max(0, 2) for a long.
    EXPECT_EQ(2u, noArgs.getMinStack());
}

TEST(HylaSignature, ArgumentsPointIntoTheDescriptor)
{
    static const char desc[] = "(IJ)V";
    HY_Signature s(desc);
    HY_Signature first = s.getArgument(1);
    // The argument is a view of length 1 at the I, and the next character is J rather than a
    // terminator. Handing it out as a C string would expose "IJ)V", so getUtf8 has to fail.
    EXPECT_EQ(1u, first.getLength());
    EXPECT_FALSE(first.isNullTerminated());
    EXPECT_TRUE(failsInLibrary([&] { first.getUtf8(); }));
    std::ostringstream os;
    // The same stream is used again below and must then hold only "(IJ)V", so the refused output
    // may not leave any characters behind.
    EXPECT_TRUE(failsInLibrary([&] { os << first; }));
    os << s;
    EXPECT_EQ("(IJ)V", os.str());
}

TEST(HylaSignature, ArraysAndFieldTypes)
{
    HY_Signature a("[[I");
    EXPECT_TRUE(a.isArray());
    // For "[[I" the dimension 2 counts the brackets, the length 3 adds the element letter, and the
    // array type is what remains after both brackets. The array itself is a reference, hence aload
    // and one slot.
    EXPECT_EQ(2u, a.getArrayDimension());
    EXPECT_EQ(3u, a.getLength());
    EXPECT_TRUE(typeIs(a.getArrayType(), "I"));
    EXPECT_EQ(opc_aload, a.getLoadOpcode());
    EXPECT_EQ(1u, a.getNumStack());
    EXPECT_EQ(HY_Signature::ARRAY_SIZE, a.sizeOf());

    HY_Signature plain("I");
    // A plain field type answers the array and argument queries with zero or with itself. Only
    // asking for a particular argument fails.
    EXPECT_EQ(0u, plain.getArrayDimension());
    EXPECT_EQ(0u, plain.getNumArguments());
    EXPECT_EQ('I', plain.getArrayType().getDescriptor());
    EXPECT_TRUE(failsInLibrary([&] { plain.getArgument(1); }));

    HY_Signature ref("Ljava/lang/String;");
    EXPECT_TRUE(ref.isReferenceOf("java/lang/String"));
    EXPECT_FALSE(ref.isReferenceOf("java/lang/Object"));
    EXPECT_FALSE(HY_Signature("I").isReferenceOf("I"));
    // The length counts the leading L and the closing semicolon around the 16 characters of the
    // class name.
    EXPECT_EQ(18u, ref.getLength());

    // Equality looks at the first getLength() characters only.
    EXPECT_TRUE(HY_Signature("(IJ)V").getArgument(2) == HY_Signature("J"));
    EXPECT_FALSE(HY_Signature("J") == HY_Signature("I"));
}

// Expected answers for one descriptor: stack slots, the opcodes that load, store and return such a
// value, and the result of sizeOf.
struct TypeRow {
    const char *desc;
    unsigned long slots;
    OpcodeType load, store, ret;
    uint32_t size;
};

TEST(HylaSignature, SlotsOpcodesAndSizesByType)
{
    // Types narrower than int share the int opcodes and size 4. "[J" is a reference, so it has 1
    // slot and size 4 although its element J has 2 and 8. V has no value to load or store, yet it
    // does have a return opcode.
    const TypeRow rows[] = {
        {"B", 1, opc_iload, opc_istore, opc_ireturn, 4},
        {"C", 1, opc_iload, opc_istore, opc_ireturn, 4},
        {"I", 1, opc_iload, opc_istore, opc_ireturn, 4},
        {"S", 1, opc_iload, opc_istore, opc_ireturn, 4},
        {"Z", 1, opc_iload, opc_istore, opc_ireturn, 4},
        {"F", 1, opc_fload, opc_fstore, opc_freturn, 4},
        {"J", 2, opc_lload, opc_lstore, opc_lreturn, 8},
        {"D", 2, opc_dload, opc_dstore, opc_dreturn, 8},
        {"LA;", 1, opc_aload, opc_astore, opc_areturn, 4},
        {"[J", 1, opc_aload, opc_astore, opc_areturn, 4},
        {"V", 0, opc_nop, opc_nop, opc_return, 0},
    };
    for (const TypeRow &r : rows) {
        HY_Signature s(r.desc);
        EXPECT_EQ(r.slots, s.getNumStack()) << r.desc;
        EXPECT_EQ(r.load, s.getLoadOpcode()) << r.desc;
        EXPECT_EQ(r.store, s.getStoreOpcode()) << r.desc;
        EXPECT_EQ(r.ret, s.getReturnOpcode()) << r.desc;
        EXPECT_EQ(r.size, s.sizeOf()) << r.desc;
    }
    // These two pin the enumeration to the JVM's own opcode numbers; the rows above compare names
    // only and would not notice a shift.
    EXPECT_EQ(21, opc_iload);
    EXPECT_EQ(176, opc_areturn);
    // A method has no field size.
    hyla_test::DebugLevel debug(1);
    // The debug level set above is needed because the text of a failed assertion is printed only
    // at a nonzero level.
    EXPECT_NE(std::string::npos, failureText([] {
                                     HY_Signature("()V").sizeOf();
                                 }).find(assertFailed("false", kSigSource)));
}

// One malformed text, the query that must fail on it and how the message must begin. The expected
// pointer is borrowed, so the string behind it has to outlive the row.
struct MalformedRow {
    const char *desc;
    int query;            // 0 getLength, 1 getNumArguments, 2 getReturnType
    const char *expected; // the start of the message
};

// A class name may hold ')' (the JVM loads such classes): measuring walks each
// class name to its ';' as the parse does, so both agree on where a
// descriptor's parts end.
TEST(HylaSignature, ClassNamesMayHoldAClosingParenthesis)
{
    // The first ')' stands at index 3, inside the first class name. A plain search for the closing
    // parenthesis would stop there and take "b;" for the return type.
    const char *text = "(La)b;[La)c;I)La)d;";
    HY_Signature s(text);
    EXPECT_EQ(strlen(text), s.getLength());
    EXPECT_TRUE(s.isNullTerminated());
    ASSERT_EQ(3u, s.getNumArguments());
    EXPECT_EQ(5u, s.getArgument(1).getLength());
    EXPECT_EQ(6u, s.getArgument(2).getLength());
    EXPECT_EQ('I', s.getArgument(3).getDescriptor());
    EXPECT_EQ(5u, s.getReturnType().getLength());
    EXPECT_EQ(3u, s.getNumStack());
    EXPECT_TRUE(HY_Signature("(La)b;)V") == HY_Signature("(La)b;)V"));
    // The texts differ only at index 4, behind the ')' in the class name, so the comparison has to
    // go past that character.
    EXPECT_FALSE(HY_Signature("(La)b;)V") == HY_Signature("(La)c;)V"));
    // Letters only the parse refuses are stepped over, as before.
    EXPECT_EQ(4u, HY_Signature("(X)V").getLength());
}

TEST(HylaSignature, MalformedDescriptorsEndInTheLibrarysError)
{
    // The messages are kept in named strings because the rows store only their c_str() pointers,
    // which must stay valid through the loop.
    const std::string cut = internalError(kCutShort, kSigSource);
    const std::string bad = internalError(kBadLetter, kSigSource);
    const std::string noSemicolon = internalError("ptr != NULL", kSigHeader);
    const std::string noParen =
        internalError("ptr != NULL && ptr[1] != NATIVE_C('\\0')", kSigHeader);
    // One text can fail in different checks depending on the query: "(I)" is refused in the header
    // when measured, but in the source file when its arguments or return type are parsed.
    const MalformedRow rows[] = {
        {"(IJ", 1, cut.c_str()}, // cut short before ")"
        {"(I)", 1, cut.c_str()}, // no return type
        {"(I)", 2, cut.c_str()},
        {"([", 1, cut.c_str()},    // array without an element type
        {"(IQ)V", 1, bad.c_str()}, // unknown letter as an argument
        {"(V)V", 1, bad.c_str()},  // void is no argument type
        {"([)V", 1, bad.c_str()},
        {"(I)Q", 2, bad.c_str()}, // unknown return type
        {"(Ljava/lang/String)V", 1, noSemicolon.c_str()},
        {"Ljava/lang/String", 0, noSemicolon.c_str()},
        {"[V", 0, bad.c_str()},
        {"[[", 0, cut.c_str()},
        {"Q", 0, bad.c_str()},
        {"", 0, cut.c_str()},
        {"(", 0, noParen.c_str()},
        {"(I)", 0, noParen.c_str()}, // ")" ends the text
        {"(I)[", 0, cut.c_str()},
        {"()", 0, noParen.c_str()},
    };
    for (const MalformedRow &r : rows) {
        std::string msg = failureText([&] {
            HY_Signature s(r.desc);
            if (r.query == 0)
                s.getLength();
            if (r.query == 1)
                s.getNumArguments();
            if (r.query == 2)
                s.getReturnType();
        });
        // Position 0 means the message begins with the expected text; what follows it is not
        // compared.
        EXPECT_EQ(0u, msg.find(r.expected)) << r.desc << " query " << r.query << ": " << msg;
    }
    // The return type must end the descriptor: an assertion, printed at debug level.
    hyla_test::DebugLevel debug(1);
    // The return type V has length 1, so the character after it should be the terminator but is
    // 'x'.
    std::string msg = failureText([] { HY_Signature("(I)Vx").getNumArguments(); });
    EXPECT_EQ(0u, msg.find(assertFailed(
                      "ptr[HY_Signature(ptr + 1).getLength() + 1] == NATIVE_C('\\0')", kSigHeader)))
        << msg;
}

TEST(HylaSignature, FailedParseLeavesNoArgumentsBehind)
{
    unsigned long before = HY_CountLiveObjects();
    // The array is static so that the lambda can use it without a capture, and writable so that
    // the text can be changed at the same address later.
    static char desc[] = "(IJDLjava/lang/Object;Q)V";
    EXPECT_NE("<no failure>", failureText([] { HY_Signature(desc).getNumArguments(); }));
    EXPECT_EQ(before, HY_CountLiveObjects());
    // The same text mended in place parses afresh.
    desc[22] = 'I';
    HY_Signature s(desc);
    EXPECT_EQ(5u, s.getNumArguments());
    EXPECT_EQ(7u, s.getNumStack());
}

TEST(HylaSignature, CacheHitNeedsTheSameContentNotJustTheSameAddress)
{
    char buf[32];
    strcpy(buf, "(IJ)V");
    HY_Signature first(buf);
    ASSERT_EQ(2u, first.getNumArguments());
    // A new descriptor where the old one lived (a reused constant-pool string).
    strcpy(buf, "(D)I");
    HY_Signature second(buf);
    // A cache that went by the address alone would still answer 2 arguments here, and 3 slots
    // instead of 2 below.
    EXPECT_EQ(1u, second.getNumArguments());
    EXPECT_EQ('D', second.getArgument(1).getDescriptor());
    EXPECT_EQ('I', second.getReturnType().getDescriptor());
    EXPECT_EQ(2u, second.getNumStack());
}

TEST(HylaSignature, NullTextIsRefused)
{
    // Constructing the signature is enough to fail; no query is made.
    EXPECT_TRUE(failsInLibrary([] { HY_Signature s(nullptr); }));
}

// Splits at white space. Runs of blanks give no empty parts, and a blank line gives no parts at
// all, which the size check in the caller then reports.
std::vector<std::string> split(const std::string &line)
{
    std::vector<std::string> parts;
    std::istringstream in(line);
    std::string p;
    while (in >> p)
        parts.push_back(p);
    return parts;
}

TEST(HylaSignature, EveryDescriptorOfTheJdkRuntimeImage)
{
    std::ifstream in(HYLA_JDK_DESCRIPTORS);
    ASSERT_TRUE(in.good()) << HYLA_JDK_DESCRIPTORS;
    unsigned long fields = 0, methods = 0, mismatches = 0;
    std::string report, line;
    // Each mismatch is counted, but only the first ten are described, which keeps the report
    // readable when a fault affects thousands of descriptors.
    auto mismatch = [&](const std::string &what) {
        if (++mismatches <= 10)
            report += what + "\n";
    };
    while (std::getline(in, line)) {
        std::vector<std::string> p = split(line);
        ASSERT_GE(p.size(), 4u) << line;
        // The signature points into p[1], so p must stay unchanged until the end of this round.
        const char *d = p[1].c_str();
        HY_Signature s(d);
        if (p[0] == "F") {
            ++fields;
            // A field line holds F, the descriptor, its array dimension and its slots.
            if (s.getLength() != p[1].size() || !s.isNullTerminated() ||
                s.getArrayDimension() != std::stoul(p[2]) || s.getNumStack() != std::stoul(p[3]))
                mismatch(line);
            if (s.isArray() && !typeIs(s.getArrayType(), p[1].substr(s.getArrayDimension())))
                mismatch(line + " (array type)");
            continue;
        }
        ++methods;
        unsigned long n = std::stoul(p[2]), argSlots = std::stoul(p[3]),
                      retSlots = std::stoul(p[4]);
        // A method line holds its kind, the descriptor, n, the argument slots, the return slots,
        // the n argument types and the return type: for "(IJ)V" that is 2 + 6 = 8 words. A
        // mismatch skips the rest, so the indexes below stay within p.
        if (p.size() != n + 6 || s.getLength() != p[1].size() || s.getNumArguments() != n ||
            s.getNumStack() != argSlots || s.getMinStack() != std::max(argSlots, retSlots) ||
            s.getReturnType().getNumStack() != retSlots) {
            mismatch(line);
            continue;
        }
        for (unsigned long i = 1; i <= n; ++i) {
            HY_Signature a = s.getArgument(i);
            if (!typeIs(a, p[4 + i]))
                mismatch(line);
        }
        HY_Signature r = s.getReturnType();
        if (!typeIs(r, p[5 + n]))
            mismatch(line);
    }
    // Without these lower bounds an empty or truncated list would pass with nothing checked.
    EXPECT_GT(fields, 1000u);
    EXPECT_GT(methods, 10000u);
    EXPECT_EQ(0u, mismatches) << report;
}

} // namespace
