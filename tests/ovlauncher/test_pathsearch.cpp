// Searches along PATH and other path variables: only the listed directories,
// in order, never the current directory first.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovstring.h"
#include "pathiterator.h"
#include "ov_test_support.h"

using ovtest::EnvGuard;
using ovtest::ScratchDir;

namespace {

// Builds four directories that each hold an entry called "prog" and searches them through path
// variables. PathIterator walks any named variable and hands out one hit at a time, whereas
// findInPath and findAllInPath read PATH and return the first hit or a list. The tests make "here"
// the working directory, so a hit from there shows up unless the variable asks for it.
class PathSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovtest::writeFile(here / "prog", "cwd copy");
        ovtest::writeFile(a / "prog", "a copy");
        ovtest::writeFile(b / "prog", "b copy");
        std::filesystem::create_directory(c / "prog"); // a directory is not a hit
    }

    // Drains an iterator for "prog" and returns its hits in order; once exhausted, next() must
    // give null.
    std::vector<std::string> iterate(const char *variable)
    {
        std::vector<std::string> seen;
        PathIterator it("prog", variable);
        while (it.hasNext())
            seen.push_back(it.next());
        EXPECT_EQ(nullptr, it.next());
        return seen;
    }

    ScratchDir here, a, b, c;
};

TEST_F(PathSearchTest, IteratorYieldsEveryHitInOrderWithoutTheCurrentDirectory)
{
    ovtest::CwdGuard cwd(here.path());
    // The list is c, a, b, a. The directory in c is skipped, the slash after a is not doubled in
    // the result, and a is reported twice because the iterator does not remove duplicates.
    std::string list = c.path() + ":" + a.path() + "/:" + b.path() + ":" + a.path();
    EnvGuard var("OV_TEST_PATH", list.c_str());
    std::vector<std::string> expected = {a / "prog", b / "prog", a / "prog"};
    EXPECT_EQ(expected, iterate("OV_TEST_PATH"));

    // next() without hasNext() advances by itself.
    PathIterator it("prog", "OV_TEST_PATH");
    EXPECT_EQ(a / "prog", std::string(it.next()));
    // Asking twice must not skip a hit: the following next() still returns the copy in b.
    EXPECT_TRUE(it.hasNext());
    EXPECT_TRUE(it.hasNext());
    EXPECT_EQ(b / "prog", std::string(it.next()));
}

TEST_F(PathSearchTest, EmptyElementIsTheCurrentDirectoryAndUnsetYieldsNothing)
{
    ovtest::CwdGuard cwd(here.path());
    {
        // The empty element between the two colons yields the bare name "prog", with no directory
        // in front.
        EnvGuard var("OV_TEST_PATH", (b.path() + "::" + a.path()).c_str());
        std::vector<std::string> expected = {b / "prog", "prog", a / "prog"};
        EXPECT_EQ(expected, iterate("OV_TEST_PATH"));
    }
    // A null value unsets the variable.
    EnvGuard var("OV_TEST_PATH", nullptr);
    EXPECT_TRUE(iterate("OV_TEST_PATH").empty());
    PathIterator none(nullptr, "PATH");
    EXPECT_FALSE(none.hasNext());
}

TEST_F(PathSearchTest, FindInPathAndFindAllInPath)
{
    ovtest::CwdGuard cwd(here.path());
    {
        // PATH is c, b, a, b. findInPath passes over the directory in c and stops at b.
        EnvGuard path("PATH",
                      (c.path() + ":" + b.path() + ":" + a.path() + ":" + b.path()).c_str());
        const char *found = findInPath("prog");
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(b / "prog", found) << "never the copy in the current directory";

        // Unlike the iterator, this list includes the directory in c, and the repeated b adds
        // nothing: three entries from four elements.
        OVList *all = findAllInPath("prog");
        ASSERT_NE(nullptr, all);
        std::vector<std::string> seen;
        for (int i = 0; i < all->size(); i++) {
            OVString *text = static_cast<OVString *>(all->get(i));
            seen.push_back(text->c_str());
            // The caller owns the strings as well as the list, so both are deleted, the strings
            // first while the list can still reach them.
            delete text;
        }
        delete all;
        // The directories also hold capital letters: the paths keep their case.
        std::vector<std::string> expected = {c / "prog", b / "prog", a / "prog"};
        EXPECT_EQ(expected, seen) << "each existing file once, in PATH order";

        // No hit gives a null pointer, not an empty list, so callers must test before using
        // size().
        EXPECT_EQ(nullptr, findAllInPath("missing"));
        EXPECT_EQ(nullptr, findInPath("missing"));
        EXPECT_EQ(nullptr, findAllInPath(nullptr));
        EXPECT_EQ(nullptr, findAllInPath(""));
        EXPECT_EQ(nullptr, findInPath(nullptr));
    }
    EnvGuard path("PATH", nullptr);
    EXPECT_EQ(nullptr, findAllInPath("prog"));
    EXPECT_EQ(nullptr, findInPath("prog"));
}

} // namespace
