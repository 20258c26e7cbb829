// Class-file objects and the library's life: none before initialize_hyla_dll,
// objects recycled through their pools while it is set up, and a class that
// outlives finalize_hyla_dll destroyed without touching the freed heaps, and the
// warning and error records still readable after it.

#define HYLA_TEST_NO_SETUP
#include <string>

#include <gtest/gtest.h>

#include "classInfo.h"
#include "hyla.h"
#include "hyla_class_builder.h"
#include "hyla_test_support.h"

using hyla_test::Bytes;
using hyla_test::ClassBuilder;
using hyla_test::failureText;
using hyla_test::internalError;

namespace {

std::string sampleClass()
{
    ClassBuilder b;
    uint16_t self = b.klass("L");
    uint16_t super = b.klass("java/lang/Object");
    uint16_t code = b.utf8("Code"), lines = b.utf8("LineNumberTable"), src = b.utf8("SourceFile"),
             file = b.utf8("L.java"), cv = b.utf8("ConstantValue"), name = b.utf8("m"),
             desc = b.utf8("()V"), fdesc = b.utf8("J");
    uint16_t value = b.longConst(3);
    b.field(8, name, fdesc, {ClassBuilder::attribute(cv, Bytes().u2(value))});
    Bytes table = ClassBuilder::attribute(lines, Bytes().u2(1).u2(0).u2(1));
    b.method(8, name, desc,
             {ClassBuilder::attribute(
                 code, ClassBuilder::code(0, 0, std::string(1, '\xb1'), {{0, 1, 0, 0}}, {table}))});
    b.classAttribute(ClassBuilder::attribute(src, Bytes().u2(file)));
    return b.build(self, super);
}

// Reads everything there is to read of the class, then destroys it.
void useOnce(std::string &bytes)
{
    HY_ClassInfo c(long(bytes.size()), &bytes[0], false);
    c.getMethods();
    HY_MethodInfo *m = c.findMethod("m");
    m->getLineNumberTable()->getSize();
    // Enumerations over the lists of pooled objects go back with them (the
    // fuzz target fuzz_classfile found them left with the pooled member, code
    // and exception table, one more at each use).
    m->getAttributes();
    m->getCode()->getAttributes();
    m->getExceptionTable()->getEnumeration();
    static_cast<HY_FieldInfo *>(c.getFields()->nextElement())->getAttributes();
    c.getConstantPool().getConstantMethodref("a/B", "c", "()V");
    c.addField("g", HY_Signature("I"))->addConstantValue(1);
    c.addAttribute("Extra", 3, "abc");
    std::string out(c.getWriteLength(), '\0');
    c.write(out.size(), &out[0]);
}

TEST(HylaClassLifecycle, BeforeSetUpWhileSetUpAndAfterTearDown)
{
    std::string bytes = sampleClass();
    char *b = &bytes[0];
    long n = long(bytes.size());
    EXPECT_EQ(0u, failureText([&] {
                      HY_ClassInfo c(n, b, false);
                  }).find(internalError("initialized_dll", "ClassInfo\\classInfo")));

    initialize_hyla_dll();
    // Every object a class takes goes back to its pool with the class: after the
    // first use, using the class again makes nothing new.
    useOnce(bytes);
    unsigned long live = HY_CountLiveObjects();
    for (int i = 0; i < 5; ++i)
        useOnce(bytes);
    EXPECT_EQ(live, HY_CountLiveObjects());

    // A failed read hands its objects back too.
    std::string cut = bytes.substr(0, bytes.size() - 5);
    for (int i = 0; i < 3; ++i) {
        HY_ClassInfo c(long(cut.size()), &cut[0], false);
        HY_ClassInfo *cp = &c;
        EXPECT_NE("<no failure>", failureText([&] { cp->parse(); }));
    }
    EXPECT_EQ(live, HY_CountLiveObjects());

    // A warning and an error recorded while the library is set up.
    {
        HY_ClassInfo bad(long(cut.size()), &cut[0], false);
        EXPECT_FALSE(bad.isValid());
        HY_ClassInfo c(n, b, false);
        HY_FieldInfo *f = static_cast<HY_FieldInfo *>(c.getFields()->nextElement());
        uint16_t notUtf8 = c.getNameIndex();
        EXPECT_NE("<no failure>", failureText([&] { f->setNameIndex(notUtf8); }));
    }

    HY_ClassInfo *survivor = new HY_ClassInfo(n, b, true);
    survivor->findMethod("m")->getLineNumberTable()->getSize();
    finalize_hyla_dll();
    // The sanitizer pass is the judge: nothing of the freed heaps is touched.
    delete survivor;

    // The records outlive the library: they are read, walked and cleared after it.
    ASSERT_EQ(1, HY_HasWarning());
    EXPECT_EQ(1, HY_GetLastWarning().code);
    EXPECT_STREQ("Class failed isValid() check", HY_GetLastWarning().text);
    HY_Enumeration &warnings = HY_GetWarning();
    ASSERT_TRUE(warnings.hasMoreElements());
    EXPECT_EQ(1, static_cast<HY_ErrorMsg *>(warnings.nextElement())->code);
    EXPECT_FALSE(warnings.hasMoreElements());
    EXPECT_EQ(1, HY_ClearLastWarning().code);
    EXPECT_EQ(0, HY_HasWarning());
    ASSERT_EQ(1, HY_HasError());
    EXPECT_EQ(-1, HY_GetLastError().code);
    EXPECT_EQ(1u, HY_GetError().getSize());
    EXPECT_STREQ("Can't set the attribute name index to a non ConstantUtf8 entry",
                 HY_ClearLastError().text);
    EXPECT_EQ(0, HY_HasError());
    EXPECT_EQ(0u, failureText([] {
                      HY_GetLastError();
                  }).find(internalError("HY_HasError()", "Utilities\\errorMsg")));
    EXPECT_EQ(0u, failureText([&] {
                      HY_ClassInfo c(n, b, false);
                  }).find(internalError("initialized_dll", "ClassInfo\\classInfo")));
}

} // namespace
