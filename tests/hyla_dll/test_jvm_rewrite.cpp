// Classes rewritten by the library, judged by a real JVM (loaded through a
// custom class loader with -Xverify:all) and by javap.

#include <string>

#include <gtest/gtest.h>

#include "classInfo.h"
#include "hyla_test_support.h"
#include "ov_test_support.h"

using hyla_test::failsInLibrary;
using ovtest::readFile;
using ovtest::runCommandAndErrors;
using ovtest::writeFile;

namespace {

std::string written(HY_ClassInfo &c)
{
    std::string out(c.getWriteLength(), '\0');
    c.write(out.size(), &out[0]);
    return out;
}

std::string javap(const std::string &file)
{
    int status = 0;
    std::string out = runCommandAndErrors(std::string(HYLA_JAVAP) + " -v -p " + file, &status);
    EXPECT_EQ(0, status) << out;
    // Runs of blanks become one, so a line can be matched without its columns.
    std::string squeezed;
    for (char c : out)
        if (c != ' ' || squeezed.empty() || squeezed.back() != ' ')
            squeezed += c;
    return squeezed;
}

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

class HylaJvmRewrite : public testing::Test {
protected:
    void SetUp() override
    {
        bytes = readFile(HYLA_SAMPLE_CLASS);
        ASSERT_GT(bytes.size(), 100u);
    }
    std::string out(const char *name) { return std::string(OV_TEST_BINARY_DIR) + "/" + name; }
    std::string bytes;
};

} // namespace

TEST_F(HylaJvmRewrite, AddedConstantFieldAndMethodLoadAndVerify)
{
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    HY_ConstantPool &pool = c.getConstantPool();
    uint32_t before = pool.getSize();
    uint16_t value = pool.getConstantInteger(424242);
    ASSERT_EQ(before, value) << "the constant is new to the class";

    HY_FieldInfo *f = c.addField("addedField", HY_Signature("I"));
    f->setAccessFlags(HY_AccessFlags::ACC_PUBLIC | HY_AccessFlags::ACC_STATIC);
    HY_MethodInfo *m = c.addMethod("addedMethod", HY_Signature("()I"));
    m->setAccessFlags(HY_AccessFlags::ACC_PUBLIC | HY_AccessFlags::ACC_STATIC);
    // max stack 1, max locals 0, code: ldc_w #value; ireturn; no handlers or attributes
    const char code[] = {
        0, 1, 0, 0, 0, 0, 0, 4, 0x13, char(value >> 8), char(value & 0xff), char(0xac), 0, 0, 0, 0};
    m->addAttribute("Code", sizeof code, code);

    std::string file = out("SampleRewritten.class");
    writeFile(file, written(c));

    int status = 0;
    std::string result = runCommandAndErrors(std::string(HYLA_JAVA) + " -Xverify:all -cp " +
                                                 HYLA_LOADER_DIR + " RewrittenLoader " + file +
                                                 " Sample addedMethod greet -- addedField LIMIT",
                                             &status);
    EXPECT_EQ(0, status) << result;
    EXPECT_NE(std::string::npos, result.find("addedMethod=424242")) << result;
    EXPECT_NE(std::string::npos, result.find("greet=hello")) << result;
    EXPECT_NE(std::string::npos, result.find("addedField=0")) << result;
    EXPECT_NE(std::string::npos, result.find("LIMIT=1234567890123")) << result;

    std::string v = javap(file);
    EXPECT_TRUE(has(v, "#" + std::to_string(value) + " = Integer 424242")) << v;
    EXPECT_TRUE(has(v, "public static int addedField;")) << v;
    EXPECT_TRUE(has(v, "public static int addedMethod();")) << v;
    EXPECT_TRUE(has(v, "ldc_w #" + std::to_string(value))) << v;

    // The rewritten class reads back as the library wrote it.
    std::string again = readFile(file);
    HY_ClassInfo r(long(again.size()), &again[0], true);
    EXPECT_TRUE(r.isValid());
    HY_Signature intSig("()I");
    ASSERT_NE(nullptr, r.findMethod("addedMethod", intSig));
    EXPECT_TRUE(r.findMethod("addedMethod")->hasCode());
    EXPECT_EQ(1, r.findMethod("addedMethod")->getMaxStack());
}

TEST_F(HylaJvmRewrite, FindOrAddMakesEntriesInOrderAndReusesThem)
{
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    HY_ConstantPool &pool = c.getConstantPool();
    uint32_t n = pool.getSize();

    uint16_t hit = pool.getConstantMethodref("org/example/Probe", "hit", "(I)V");
    EXPECT_EQ(n + 5, hit);
    EXPECT_EQ(hit, pool.getConstantMethodref("org/example/Probe", "hit", "(I)V"));
    EXPECT_EQ(n + 6, pool.getSize());
    // Same class and descriptor: only a name, a name-and-type and the reference.
    uint16_t miss = pool.getConstantMethodref("org/example/Probe", "miss", "(I)V");
    EXPECT_EQ(n + 8, miss);
    // Texts, strings and classes the class already holds are found, not added.
    uint32_t size = pool.getSize();
    uint16_t hello = pool.getConstantString("hello");
    uint16_t object = pool.getConstantClass("java/lang/Object");
    EXPECT_EQ(hello, pool.getConstantString("hello"));
    EXPECT_EQ(size, pool.getSize());
    EXPECT_EQ(CPT_String, pool[hello].getType());
    EXPECT_EQ(CPT_Class, pool[object].getType());
    uint16_t big = pool.getConstantLong(int64_t(1234567890123LL));
    EXPECT_EQ(size, pool.getSize()) << "the Long of LIMIT is reused";
    EXPECT_EQ(1234567890123LL, static_cast<HY_ConstantLong &>(pool[big]).getValue());

    std::string file = out("SampleFindOrAdd.class");
    writeFile(file, written(c));
    std::string v = javap(file);
    auto at = [&](uint32_t i) { return "#" + std::to_string(i) + " = "; };
    EXPECT_TRUE(has(v, at(n) + "Utf8 org/example/Probe\n")) << v;
    EXPECT_TRUE(has(v, at(n + 1) + "Class #" + std::to_string(n) + " ")) << v;
    EXPECT_TRUE(has(v, at(n + 2) + "Utf8 (I)V\n")) << v;
    EXPECT_TRUE(has(v, at(n + 3) + "Utf8 hit\n")) << v;
    EXPECT_TRUE(has(v, at(n + 4) + "NameAndType #" + std::to_string(n + 3) + ":#" +
                           std::to_string(n + 2) + " "))
        << v;
    EXPECT_TRUE(has(v, at(n + 5) + "Methodref #" + std::to_string(n + 1) + ".#" +
                           std::to_string(n + 4) + " "))
        << v;
    EXPECT_TRUE(has(v, at(n + 6) + "Utf8 miss\n")) << v;
    EXPECT_TRUE(has(v, at(n + 7) + "NameAndType #" + std::to_string(n + 6) + ":#" +
                           std::to_string(n + 2) + " "))
        << v;
    EXPECT_TRUE(has(v, at(n + 8) + "Methodref #" + std::to_string(n + 1) + ".#" +
                           std::to_string(n + 7) + " "))
        << v;
    EXPECT_TRUE(has(v, "// org/example/Probe.miss:(I)V")) << v;
}

// Texts given to the library as UTF-8 reach the JVM as the characters they
// are: a character above U+FFFF (stored as a surrogate pair), a NUL set through
// an explicit length (stored as C0 80), two- and three-byte characters; the JVM
// loads the class, and reflection and a stack trace read the texts back.
TEST_F(HylaJvmRewrite, TextsAboveTheBasicPlaneAndNulReachTheJvmIntact)
{
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    HY_ConstantPool &pool = c.getConstantPool();
    const uint16_t publicStaticFinal =
        HY_AccessFlags::ACC_PUBLIC | HY_AccessFlags::ACC_STATIC | HY_AccessFlags::ACC_FINAL;
    const HY_Signature stringType("Ljava/lang/String;");

    // U+1D11E MUSICAL SYMBOL G CLEF, U+00E9, U+20AC.
    HY_FieldInfo *clef = c.addField("clef\xF0\x9D\x84\x9E", stringType);
    clef->setAccessFlags(publicStaticFinal);
    clef->addConstantValue(pool.getConstantString("g\xF0\x9D\x84\x9E \xC3\xA9\xE2\x82\xAC"));

    HY_FieldInfo *nul = c.addField("nul", stringType);
    nul->setAccessFlags(publicStaticFinal);
    uint16_t text = pool.getConstantString("placeholder for the NUL text");
    uint16_t utf8 = static_cast<HY_ConstantString &>(pool[text]).getUtf8Index();
    static_cast<HY_ConstantUtf8 &>(pool[utf8]).setUtf8(7, "a\0b\xF0\x9F\x98\x80");
    nul->addConstantValue(text);

    // aconst_null; athrow: the frame that throws names the class's source file.
    HY_MethodInfo *thrower = c.addMethod("thrower\xF0\x9F\x98\x80", HY_Signature("()V"));
    thrower->setAccessFlags(HY_AccessFlags::ACC_PUBLIC | HY_AccessFlags::ACC_STATIC);
    const char code[] = {0, 1, 0, 0, 0, 0, 0, 2, 0x01, char(0xbf), 0, 0, 0, 0};
    thrower->addAttribute("Code", sizeof code, code);
    c.getSourceFile()->setSourceFileName("S\xF0\x9F\x98\x80mple.java");

    std::string file = out("SampleTexts.class");
    writeFile(file, written(c));
    // The thrower is named by its escaped name: the command line stays ASCII.
    int status = 0;
    std::string result =
        runCommandAndErrors(std::string(HYLA_JAVA) + " -Xverify:all -cp " + HYLA_LOADER_DIR +
                                " TextJudge " + file + " Sample 'thrower\\ud83d\\ude00'",
                            &status);
    EXPECT_EQ(0, status) << result;
    EXPECT_TRUE(has(result, "field clef\\ud834\\udd1e=g\\ud834\\udd1e \\u00e9\\u20ac\n")) << result;
    EXPECT_TRUE(has(result, "field nul=a\\u0000b\\ud83d\\ude00\n")) << result;
    EXPECT_TRUE(has(result, "method thrower\\ud83d\\ude00\n")) << result;
    EXPECT_TRUE(has(result, "thrown in S\\ud83d\\ude00mple.java\n")) << result;
}

// The unconditional adds of name-and-type, field and interface-method
// references make entries javap reads as such, pointing where they were told,
// and the library reads them back with their names.
TEST_F(HylaJvmRewrite, AddedReferencesAreWhatJavapReads)
{
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    HY_ConstantPool &pool = c.getConstantPool();
    uint16_t owner = pool.addConstantClass("org/example/Holder");
    uint16_t face = pool.addConstantClass("org/example/Face");
    uint16_t slot = pool.addConstantUtf8("slot"), slotType = pool.addConstantUtf8("J");
    uint16_t call = pool.addConstantUtf8("call"), callType = pool.addConstantUtf8("(I)V");
    uint16_t field = pool.addConstantNameAndType(slot, slotType);
    uint16_t method = pool.addConstantNameAndType(call, callType);
    uint16_t fieldref = pool.addConstantFieldref(owner, field);
    uint16_t iref = pool.addConstantInterfaceMethodref(face, method);

    std::string file = out("SampleReferences.class");
    writeFile(file, written(c));
    std::string v = javap(file);
    auto at = [](uint16_t i) { return "#" + std::to_string(i) + " = "; };
    auto ix = [](uint16_t i) { return "#" + std::to_string(i); };
    EXPECT_TRUE(has(v, at(fieldref) + "Fieldref " + ix(owner) + "." + ix(field) +
                           " // org/example/Holder.slot:J\n"))
        << v;
    EXPECT_TRUE(has(v, at(iref) + "InterfaceMethodref " + ix(face) + "." + ix(method) +
                           " // org/example/Face.call:(I)V\n"))
        << v;
    EXPECT_TRUE(has(v, at(field) + "NameAndType " + ix(slot) + ":" + ix(slotType) + " // slot:J\n"))
        << v;

    std::string again = readFile(file);
    HY_ClassInfo r(long(again.size()), &again[0], true);
    HY_ConstantPool &p = r.getConstantPool();
    EXPECT_EQ(CPT_Fieldref, p[fieldref].getType());
    EXPECT_STREQ("org/example/Holder", p[fieldref].getClassName());
    EXPECT_STREQ("slot", p[fieldref].getName());
    EXPECT_EQ(CPT_InterfaceMethodref, p[iref].getType());
    EXPECT_STREQ("(I)V", p[iref].getSignature().getUtf8());
}
