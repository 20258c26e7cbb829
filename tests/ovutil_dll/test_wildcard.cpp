// Class-name wildcard patterns against class names in both the dotted and the
// JVM's internal form.

#include <gtest/gtest.h>

#include "ut_wildcard.h"

namespace {

struct MatchCase {
    const char *pattern;
    int foldCase;
    const char *name;
    int expected;
};

const MatchCase kCases[] = {
    // Package prefixes: "." and "/" are one character class, and the character
    // after the package must be a separator.
    {"java.*", 0, "java/lang/String", 1},
    {"java.*", 0, "java.util.Map", 1},
    {"java.*", 0, "javax.swing.JFrame", 0},
    {"java/*", 0, "java.lang.String", 1},
    {"java.*", 0, "java", 0},
    // Suffixes and middle pieces.
    {"*Test", 0, "a.b.MyTest", 1},
    {"*Test", 0, "a.b.MyTests", 0},
    {"com.*.impl.*", 0, "com/x/impl/Y", 1},
    {"com.*.impl.*", 0, "com/impl/Y", 0},
    {"com.*.impl.*", 0, "com/a/b/impl/c/Y", 1},
    {"a*b*b", 0, "ab", 0},
    {"a*b*b", 0, "abb", 1},
    {"a*b*b", 0, "abxb", 1},
    {"a*b*c", 0, "abcbc", 1},
    {"a**b", 0, "ab", 1},
    {"*", 0, "anything.at.All", 1},
    {"*", 0, "Foo", 1},
    // Default package: a leading "." admits only names without a package ...
    {".Foo*", 0, "FooBar", 1},
    {".Foo*", 0, "a.FooBar", 0},
    {".Foo*", 0, "a/FooBar", 0},
    {".Foo", 0, "Foo", 1},
    // ... and "*." before a name also matches that name in the default package.
    {"*.Foo", 0, "Foo", 1},
    {"*.Foo", 0, "a.b.Foo", 1},
    {"*.Foo", 0, "a/b/Foo", 1},
    {"*.Foo", 0, "XFoo", 0},
    {"*.Foo*", 0, "FooBar", 1},
    {"*.Foo*", 0, "BarFoo", 0},
    {"*.Foo*", 0, "p.FooBar", 1},
    {"*.*", 0, "Foo", 1},
    // Case folding applies only when asked for.
    {"COM.X*", 1, "com/x/y", 1},
    {"COM.X*", 0, "com/x/y", 0},
    {"*test", 1, "a.MyTEST", 1},
    {"a.B", 1, "A/b", 1},
    // Exact patterns.
    {"a.b.C", 0, "a/b/C", 1},
    {"a.b.C", 0, "a/b/CD", 0},
    {"a.b.C", 0, "a/b/c", 0},
    // The name "*" matches every pattern; empty names match none.
    {"a.b.C", 0, "*", 1},
    {".Foo", 0, "*", 1},
    {"*", 0, "", 0},
};

TEST(Wildcard, MatchesTableOfPatternsAndNames)
{
    for (const MatchCase &c : kCases) {
        UT_Regexp *re = UT_RegexpMakeExpr(c.pattern, c.foldCase);
        ASSERT_NE(re, nullptr) << c.pattern;
        EXPECT_EQ(UT_RegexpMatch(re, c.name), c.expected)
            << "pattern \"" << c.pattern << "\" fold " << c.foldCase << " name \"" << c.name
            << "\"";
        UT_RegexpDelRegexp(re);
    }
}

TEST(Wildcard, CompiledFormSplitsAtFirstAndLastStar)
{
    UT_Regexp *re = UT_RegexpMakeExpr(".ab*cd**e*fg", 0);
    ASSERT_NE(re, nullptr);
    EXPECT_STREQ(re->pattern, "ab*cd**e*fg");
    EXPECT_EQ(re->noPackage, 1);
    EXPECT_EQ(re->exact, 0);
    EXPECT_STREQ(re->prefix, "ab");
    EXPECT_STREQ(re->suffix, "fg");
    ASSERT_EQ(re->middleCount, 2);
    EXPECT_STREQ(re->middle[0], "cd");
    EXPECT_STREQ(re->middle[1], "e");
    EXPECT_EQ(re->minLength, 7u);
    UT_RegexpDelRegexp(re);

    re = UT_RegexpMakeExpr("*", 0);
    EXPECT_EQ(re->prefix, nullptr);
    EXPECT_EQ(re->suffix, nullptr);
    EXPECT_EQ(re->middleCount, 0);
    UT_RegexpDelRegexp(re);
}

TEST(Wildcard, NullInputsAndSameString)
{
    EXPECT_EQ(UT_RegexpMakeExpr(nullptr, 0), nullptr);
    UT_RegexpDelRegexp(nullptr);

    UT_Regexp *re = UT_RegexpMakeExpr("com.x.*", 1);
    EXPECT_EQ(UT_RegexpMatch(re, nullptr), 0);
    EXPECT_EQ(UT_RegexpMatch(nullptr, "com.x.Y"), 0);
    // The pattern text itself, not what it matches.
    EXPECT_EQ(UT_RegexpSameString(re, "COM/X/*"), 1);
    EXPECT_EQ(UT_RegexpSameString(re, "com.x.Y"), 0);
    EXPECT_EQ(UT_RegexpSameString(re, "com.x."), 0);
    UT_RegexpDelRegexp(re);

    re = UT_RegexpMakeExpr(".Foo", 0);
    EXPECT_EQ(UT_RegexpSameString(re, "Foo"), 1); // the leading "." is not part of it
    EXPECT_EQ(UT_RegexpSameString(re, "foo"), 0);
    UT_RegexpDelRegexp(re);
}

} // namespace
