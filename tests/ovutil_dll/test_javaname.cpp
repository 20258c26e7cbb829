// Java names: type signatures, class names, readable method names and the
// splitting of method patterns.

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

#include "ov_test_support.h"
#include "ut_javaname.h"
#include "ut_memory.h"

using ovtest::take;

namespace {

// Feeds JVM descriptors, class names and method patterns to the UT_ name functions and compares
// the readable text they give. Most tests walk a table of inputs and expected strings, passing
// each result through take, which yields the text to compare. NONE is the text expected there when
// a function answers NULL, so a malformed descriptor can sit in the same table as good ones. NULL
// inputs are checked apart, on the raw pointer.
const char *const NONE = "<null>";

} // namespace

TEST(DecodeJavaTypeSignature, EveryKindOfType)
{
    // A row passes only if one complete type stands at the start: "IJ" gives "int" and the J is
    // ignored, while "[" fails because no element type follows the brackets.
    struct Case {
        const char *signature, *expected;
    } cases[] = {
        {"B", "byte"},
        {"C", "char"},
        {"D", "double"},
        {"F", "float"},
        {"I", "int"},
        {"J", "long"},
        {"S", "short"},
        {"V", "void"},
        {"Z", "boolean"},
        {"Ljava/util/Map;", "java.util.Map"},
        {"LNoPackage;", "NoPackage"},
        {"[[I", "int [ ] [ ]"},
        {"[Ljava/lang/String;", "java.lang.String [ ]"},
        {"IJ", "int"}, // the first type only
        {"X", NONE},
        {")V", NONE},
        {"", NONE},
        {"Ljava/lang/String", NONE}, // no ';'
        {"[", NONE},
        {"[[X", NONE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, take(UT_DecodeJavaTypeSignature(c.signature))) << c.signature;
    EXPECT_EQ(nullptr, UT_DecodeJavaTypeSignature(nullptr));
}

TEST(JavaClassName, SlashesBecomeDotsAndArraysAreDecoded)
{
    // A plain name carries no L and no ';', so only its slashes change and '$' stays. A leading
    // '[' switches to descriptor decoding: "[[J" becomes "long [ ] [ ]".
    struct Case {
        const char *name, *expected;
    } cases[] = {
        {"a/b/C", "a.b.C"},
        {"Top", "Top"},
        {"a/b/C$Inner", "a.b.C$Inner"},
        {"[Ljava/lang/Object;", "java.lang.Object [ ]"},
        {"[[J", "long [ ] [ ]"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, take(UT_JavaClassName(c.name))) << c.name;
    EXPECT_EQ(nullptr, UT_JavaClassName(nullptr));
}

// Array types are counted, not decoded by recursion: a hostile descriptor of
// many dimensions cannot exhaust even a small stack. The JVM allows 255
// dimensions; more is malformed and gives NULL (and ends a parameter list).
TEST(DecodeJavaTypeSignature, DimensionsUpTo255OnASmallStack)
{
    // Each dimension adds the four characters " [ ]", so the expected text is 3 + 255 * 4 = 1023
    // characters long.
    std::string expected255 = "int";
    for (int i = 0; i < 255; ++i)
        expected255 += " [ ]";
    // The thread writes these strings and the test reads them only after the join, so they need no
    // lock.
    std::string results[6];
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size_t(128) * 1024);
    pthread_t thread;
    // The lambda captures nothing, which lets it convert to the plain function pointer
    // pthread_create takes; the results array comes in through the void pointer.
    auto body = [](void *out) -> void * {
        std::string *r = static_cast<std::string *>(out);
        const std::string many(20000, '[');
        r[0] = take(UT_DecodeJavaTypeSignature((std::string(255, '[') + "I").c_str()));
        r[1] = take(UT_DecodeJavaTypeSignature((std::string(256, '[') + "I").c_str()));
        r[2] = take(UT_DecodeJavaTypeSignature((many + "Ljava/lang/Object;").c_str()));
        r[3] = take(UT_JavaClassName((many + "I").c_str()));
        r[4] = take(UT_JavaClassName((std::string(2, '[') + "La/B;").c_str()));
        // The int before the brackets is kept, the over-deep array ends the list, and the V after
        // ")" is still found, which gives "void p.Q.m(int)".
        r[5] = take(UT_JavaName("p/Q", "m", ("(I" + many + "J)V").c_str()));
        return nullptr;
    };
    // ASSERT leaves the test if no thread was started, so the join never sees an unset thread id.
    ASSERT_EQ(0, pthread_create(&thread, &attributes, body, results));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(expected255, results[0]);
    EXPECT_EQ(NONE, results[1]);
    EXPECT_EQ(NONE, results[2]);
    EXPECT_EQ(NONE, results[3]);
    EXPECT_EQ("a.B [ ] [ ]", results[4]);
    EXPECT_EQ("void p.Q.m(int)", results[5]);
}

TEST(JavaName, MethodsWithAndWithoutSignature)
{
    // With a signature the return type comes first, then class, method and parameters. Without one
    // there is no return type and the brackets stay empty, as in "java.lang.String.length()".
    struct Case {
        const char *cls, *method, *signature, *expected;
    } cases[] = {
        {"java/lang/String", "indexOf", "(Ljava/lang/String;I)I",
         "int java.lang.String.indexOf(java.lang.String, int)"},
        {"java/lang/String", "length", nullptr, "java.lang.String.length()"},
        {"p/Q", "main", "([Ljava/lang/String;)V", "void p.Q.main(java.lang.String [ ])"},
        {"p/Q", "m", "()J", "long p.Q.m()"},
        {"p/Q", "m", "(BCDFIJSZ[[Lx/Y;)V",
         "void p.Q.m(byte, char, double, float, int, long, short, boolean, x.Y [ ] [ ])"},
        {"p/Q", nullptr, "(I)V", "void p.Q.*(int)"}, // NULL method counts as "*"
        {"p/Q", nullptr, nullptr, "p.Q"},            // no method part at all
        {nullptr, "run", "()V", "void run()"},       // no class: no "."
        {nullptr, "run", nullptr, "run()"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, take(UT_JavaName(c.cls, c.method, c.signature)))
            << (c.cls ? c.cls : "NULL") << " " << (c.method ? c.method : "NULL") << " "
            << (c.signature ? c.signature : "NULL");
}

TEST(JavaName, MalformedSignatureStopsAtTheBadType)
{
    // The parameter list keeps the types before the bad one; no ")" means no
    // return type.
    EXPECT_EQ(" p.Q.m(int)", take(UT_JavaName("p/Q", "m", "(IX")));
    // The blank that separates the return type from the name is printed even when the return type
    // is missing, hence the leading space.
    EXPECT_EQ(" p.Q.m()", take(UT_JavaName("p/Q", "m", "(")));
}

TEST(SplitJavaName, PatternsAndTheStarPackageFlag)
{
    // A trailing "()" marks the last part as a method; without it the whole name is a class and
    // the method becomes "*". The flag puts "*." before a class without a package, so "Foo" gives
    // "*.Foo", but a class that is already "*" stays as it is.
    struct Case {
        const char *name;
        int starPackage;
        const char *cls, *method;
    } cases[] = {
        {"Foo.bar()", 1, "*.Foo", "bar"},
        {"Foo.bar()", 0, "Foo", "bar"},
        {"bar()", 0, "*", "bar"},
        {"bar()", 1, "*", "bar"},
        {"com.x.Foo", 0, "com.x.Foo", "*"},
        {"com.x.Foo", 1, "com.x.Foo", "*"},
        {"com.x.Foo.run()", 1, "com.x.Foo", "run"},
        {"Foo", 1, "*.Foo", "*"},
        {"Foo.()", 0, "Foo", "*"}, // empty method name
        {"*.*", 0, "*", "*"},
        {"*", 1, "*", "*"},
        {"*.*.m()", 0, "*", "m"},
    };
    for (const Case &c : cases) {
        char *cls = nullptr, *method = nullptr;
        EXPECT_EQ(1, UT_SplitJavaName(c.name, &cls, &method, c.starPackage)) << c.name;
        EXPECT_EQ(c.cls, take(cls)) << c.name << " flag " << c.starPackage;
        EXPECT_EQ(c.method, take(method)) << c.name << " flag " << c.starPackage;
    }
}

TEST(SplitJavaName, NullNameGivesZeroAndClearsBothOutputs)
{
    char marker[] = "old";
    // Both outputs start non-NULL, so the checks below prove that the call itself cleared them.
    char *cls = marker, *method = marker;
    EXPECT_EQ(0, UT_SplitJavaName(nullptr, &cls, &method, 1));
    EXPECT_EQ(nullptr, cls);
    EXPECT_EQ(nullptr, method);
}
