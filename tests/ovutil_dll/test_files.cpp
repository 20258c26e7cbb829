// File helpers: the temporary directory and files, directory trees, lexical
// absolute paths, stream positions, file tests, exclusive creation, the line
// reader and the searches along path lists.

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "ov_test_support.h"
#include "ut_files.h"
#include "ut_memory.h"

using ovtest::EnvGuard;
using ovtest::ScratchDir;

namespace {

TEST(Files, TempDirDropsTrailingSeparatorsAndFallsBack)
{
    struct Case {
        const char *tmpdir; // nullptr: unset
        int size;
        const char *expected;
        // The length of the text when it fits, otherwise the room it needs with its terminator:
        // "/var/tmp" gives 8 in a buffer of 9, but 9 in a buffer of 8.
        int result;
    } cases[] = {
        {"/var/tmp", 256, "/var/tmp", 8},
        {"/var/tmp//", 256, "/var/tmp", 8},
        {"/", 256, "/", 1},
        {"///", 256, "/", 1},
        {nullptr, 256, "/tmp", 4},
        {"", 256, "/tmp", 4},
        {"/var/tmp", 9, "/var/tmp", 8},
        {"/var/tmp", 8, ".", 9}, // does not fit: never cut, "." and the size needed
        {"/var/tmp", 1, "", 9},  // "." cut to the buffer
    };
    for (const Case &c : cases) {
        EnvGuard env("TMPDIR", c.tmpdir);
        char buffer[300];
        // The filler makes a stray write visible. The buffer is larger than the biggest size in
        // the table, so buffer[c.size] is a valid byte just past what the call may use, and it
        // must still be 'x' afterwards.
        memset(buffer, 'x', sizeof buffer);
        int n = UT_GetTempDir(buffer, c.size);
        EXPECT_STREQ(c.expected, buffer) << (c.tmpdir ? c.tmpdir : "(unset)") << " " << c.size;
        EXPECT_EQ(c.result, n);
        EXPECT_EQ('x', buffer[c.size]) << "wrote past the buffer";
    }
}

TEST(Files, TempFileIsNewPrivateAndUnique)
{
    ScratchDir dir;
    // The added separator must not show up doubled in the names: the check below wants the
    // directory, one "/" and "ov", which is why it compares the directory's length plus 3.
    EnvGuard env("TMPDIR", (dir.path() + "/").c_str());
    char first[260], second[260];
    FILE *a = UT_GetTempFileName(first, sizeof first);
    // Made while the first file still exists, so the second call has to pick another name.
    FILE *b = UT_GetTempFileName(second, sizeof second);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_STRNE(first, second);
    EXPECT_EQ(0, strncmp(first, (dir.path() + "/ov").c_str(), dir.path().size() + 3)) << first;
    struct stat info;
    ASSERT_EQ(0, stat(first, &info));
    // The mask drops the file-type bits and keeps the permissions, which must let only the owner
    // read and write.
    EXPECT_EQ(0600u, info.st_mode & 07777);
    EXPECT_EQ(0, info.st_size);
    // Writing through the stream and reading back by name shows that both mean the same file. The
    // close has to come first, as it flushes the text.
    fputs("settings\n", a);
    fclose(a);
    fclose(b);
    EXPECT_EQ("settings\n", ovtest::readFile(first));
}

TEST(Files, TempFileFailureEmptiesPathAndSaysWhy)
{
    EnvGuard env("TMPDIR", "/nonexistent/ov-no-dir");
    // Starts out non-empty, so the check for "" proves that the failing call cleared it.
    char path[260] = "stale";
    EXPECT_EQ(nullptr, UT_GetTempFileName(path, sizeof path));
    EXPECT_STREQ("", path);
    const char *expected = "Cannot create temprorary file, GetTempFileName() failed::";
    // Only this beginning is compared; whatever follows the "::" is left open.
    EXPECT_EQ(0, strncmp(UT_ErrorMessage(), expected, strlen(expected))) << UT_ErrorMessage();
}

TEST(Files, MkdirsCreatesEachLevelAndAcceptsExistingOnes)
{
    ScratchDir dir;
    std::string deep = dir / "a//b/c/";
    EXPECT_EQ(1, UT_mkdirs(deep.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_EQ(1, UT_mkdirs(deep.c_str()));

    // A plain file blocks the call both as the last component and as a parent of it.
    ovtest::writeFile(dir / "file", "x");
    EXPECT_EQ(0, UT_mkdirs((dir / "file").c_str()));
    EXPECT_EQ(0, UT_mkdirs((dir / "file/below").c_str()));
    EXPECT_EQ(0, UT_mkdirs(nullptr));
    EXPECT_EQ(0, UT_mkdirs(""));
}

TEST(Files, AbsolutePathsAreMadeLexically)
{
    ScratchDir dir;
    ovtest::CwdGuard cwd(dir.path());
    std::string parent = std::filesystem::path(dir.path()).parent_path().string();
    // The paths are resolved as text, so none of the relative names has to exist. In
    // "/usr//lib/../bin/" the empty component goes, ".." takes "lib" away and the trailing
    // separator is dropped, leaving "/usr/bin". Going up from the root stays at the root, and
    // backslash and colon are ordinary characters.
    struct Case {
        const char *path;
        std::string expected;
    } cases[] = {
        {"name", dir / "name"},
        {"not/there/yet.txt", dir / "not/there/yet.txt"},
        {"./a/./b/", dir / "a/b"},
        {"a/../b", dir / "b"},
        {"..", parent},
        {"../sibling", parent + "/sibling"},
        {".", dir.path()},
        {"/usr//lib/../bin/", "/usr/bin"},
        {"/..", "/"},
        {"/", "/"},
        {"a\\b:c", dir / "a\\b:c"},
    };
    for (const Case &c : cases) {
        char *absolute = UT_MakeAbsolutePath(c.path);
        ASSERT_NE(nullptr, absolute) << c.path;
        EXPECT_EQ(c.expected, absolute) << c.path;
        UT_FREE(absolute);
    }
    EXPECT_EQ(nullptr, UT_MakeAbsolutePath(""));
    EXPECT_EQ(nullptr, UT_MakeAbsolutePath(nullptr));
}

TEST(Files, SixtyFourBitPositions)
{
    ScratchDir dir;
    std::string path = dir / "data";
    ovtest::writeFile(path, "0123456789");
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    // Origins 0, 1 and 2 are the start, the current position and the end. In ten bytes, -4 from
    // the end is 6; reading '6' moves on to 7, and -3 from there is 4.
    EXPECT_EQ(0, UT_fseeko(f, -4, 2));
    EXPECT_EQ(6, UT_ftello(f));
    EXPECT_EQ('6', fgetc(f));
    EXPECT_EQ(0, UT_fseeko(f, -3, 1));
    EXPECT_EQ(4, UT_ftello(f));
    EXPECT_EQ(0, UT_fseeko(f, 2, 0));
    EXPECT_EQ('2', fgetc(f));
    EXPECT_NE(0, UT_fseeko(f, -20, 0));
    // Cleared first, so that the EINVAL must come from the call with the unknown origin 3.
    errno = 0;
    EXPECT_EQ(-1, UT_fseeko(f, 0, 3));
    EXPECT_EQ(EINVAL, errno);
    fclose(f);
    EXPECT_EQ(-1, UT_ftello(nullptr));
}

TEST(Files, ExistenceAndTypeTests)
{
    ScratchDir dir;
    ovtest::writeFile(dir / "plain", "x", 0644);
    ovtest::writeFile(dir / "tool", "#!/bin/sh\n", 0755);
    // Without execute permission the .EXE ending counts for nothing. The directory's row also
    // expects 0 for executable.
    ovtest::writeFile(dir / "tool.EXE", "x", 0644);
    struct Case {
        std::string path;
        int directory, file, executable;
    } cases[] = {
        {dir.path(), 1, 0, 0},       {dir / "plain", 0, 1, 0},   {dir / "tool", 0, 1, 1},
        {dir / "tool.EXE", 0, 1, 0}, {dir / "missing", 0, 0, 0}, {"", 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.directory, UT_IsDirectory(c.path.c_str())) << c.path;
        EXPECT_EQ(c.file, UT_IsFile(c.path.c_str())) << c.path;
        EXPECT_EQ(c.executable, UT_IsExecutable(c.path.c_str())) << c.path;
    }
    EXPECT_EQ(0, UT_IsDirectory(nullptr));
    EXPECT_EQ(0, UT_IsFile(nullptr));
    EXPECT_EQ(0, UT_IsExecutable(nullptr));
}

TEST(Files, ExclusiveCreateNeverTouchesAnExistingFile)
{
    ScratchDir dir;
    std::string path = dir / "lock";
    FILE *f = UT_ExclusiveCreate(path.c_str(), 1);
    ASSERT_NE(nullptr, f);
    fputs("first", f);
    fclose(f);
    // Both values of the second argument must refuse an existing file, and the text read back
    // shows that neither attempt truncated it.
    EXPECT_EQ(nullptr, UT_ExclusiveCreate(path.c_str(), 1));
    EXPECT_EQ(nullptr, UT_ExclusiveCreate(path.c_str(), 0));
    EXPECT_EQ("first", ovtest::readFile(path));
    EXPECT_EQ(nullptr, UT_ExclusiveCreate((dir / "no/dir").c_str(), 0));
}

TEST(Files, LineReaderSkipsCommentsAndBlankLines)
{
    ScratchDir dir;
    std::string path = dir / "list.txt";
    // Longer than one read returns: 6000 characters come back as pieces of 4999 and 1001, with
    // nothing lost between them.
    std::string longLine(6000, 'L');
    ovtest::writeFile(path, "// comment\n\n    \nfirst\n  leading\n / not a comment\n"
                            "dos line\r\n" +
                                longLine + "\nlast without end");
    FILE *f = fopen(path.c_str(), "r");
    ASSERT_NE(nullptr, f);
    std::vector<std::string> lines;
    // Each line is copied at once, so the comparison does not depend on how long the returned
    // pointer stays valid.
    while (char *line = UT_ReadFileLine(f))
        lines.push_back(line);
    fclose(f);
    std::vector<std::string> expected = {"first",
                                         "  leading",
                                         " / not a comment",
                                         "dos line",
                                         std::string(4999, 'L'),
                                         std::string(1001, 'L'),
                                         "last without end"};
    EXPECT_EQ(expected, lines);
    EXPECT_EQ(nullptr, UT_ReadFileLine(nullptr));
}

// The search walks only the listed directories: a file in the current
// directory is not found unless the list names it (an empty element does).
TEST(Files, FindFileWalksOnlyTheListedDirectories)
{
    ScratchDir here, a, b;
    ovtest::writeFile(here / "prog", "x");
    ovtest::writeFile(b / "prog", "x");
    std::filesystem::create_directory(a / "prog"); // a directory is no match
    ovtest::CwdGuard cwd(here.path());
    {
        // The first directory holds only a folder named "prog", so the search moves on to the
        // second, whose trailing separator must not be doubled in the result.
        EnvGuard list("OV_TEST_LIST", (a.path() + ":" + b.path() + "/").c_str());
        const char *found = UT_FindFile("OV_TEST_LIST", "prog");
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(b / "prog", found);
        // Takes the name first and the variable second, the reverse of UT_FindFile, and returns
        // the directory alone as a text the caller frees.
        char *directory = UT_FindExePath("prog", "OV_TEST_LIST");
        ASSERT_NE(nullptr, directory);
        EXPECT_EQ(b.path(), directory);
        UT_FREE(directory);
        EXPECT_EQ(nullptr, UT_FindFile("OV_TEST_LIST", "missing"));
    }
    {
        // The empty element between the colons comes before b, so the current directory's file
        // wins over b's.
        EnvGuard list("OV_TEST_LIST", (a.path() + "::" + b.path()).c_str());
        const char *found = UT_FindFile("OV_TEST_LIST", "prog");
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(here / "prog", found);
        char *directory = UT_FindExePath("prog", "OV_TEST_LIST");
        ASSERT_NE(nullptr, directory);
        EXPECT_EQ(here.path(), directory) << "a heap text also for the current directory";
        UT_FREE(directory);
    }
    {
        EnvGuard list("OV_TEST_LIST", nullptr);
        EXPECT_EQ(nullptr, UT_FindFile("OV_TEST_LIST", "prog"));
        EXPECT_EQ(nullptr, UT_FindExePath("prog", "OV_TEST_LIST"));
    }
    // The list names only a, yet the absolute path to b's file is found, so such a name bypasses
    // the list. The earlier guards sit in blocks of their own, so that no two hold this variable
    // at once.
    EnvGuard list("OV_TEST_LIST", a.path().c_str());
    EXPECT_EQ(b / "prog", std::string(UT_FindFile("OV_TEST_LIST", (b / "prog").c_str())));
    EXPECT_EQ(nullptr, UT_FindFile("OV_TEST_LIST", std::string(2000, 'n').c_str()));
    EXPECT_EQ(nullptr, UT_FindFile(nullptr, "prog"));
}

TEST(Files, JavaIsFoundAlongPathThenUnderJavaHome)
{
    ScratchDir bin, home, other;
    ovtest::writeFile(bin / "java", "#!/bin/sh\n", 0755);
    std::filesystem::create_directories(home / "bin");
    ovtest::writeFile(home / "bin/java", "#!/bin/sh\n", 0755);
    ovtest::writeFile(other / "java", "not executable", 0644);
    // The first row passes over the java without execute permission and finds the next one on
    // PATH. The second finds none there and goes through JAVA_HOME as a list, skipping the missing
    // directory and looking in bin under the next.
    struct Case {
        std::string path, javaHome;
        const char *expected; // nullptr: none
    } cases[] = {
        {other.path() + ":" + bin.path(), "", "bin"},
        {other.path(), "/nonexistent:" + home.path(), "home"},
        {other.path(), "", nullptr},
    };
    for (const Case &c : cases) {
        // PATH is replaced, not extended, so a java installed on the machine cannot be picked up
        // through it.
        EnvGuard path("PATH", c.path.c_str());
        EnvGuard javaHome("JAVA_HOME", c.javaHome.c_str());
        char *java = UT_GetJava2Path();
        if (c.expected == nullptr) {
            EXPECT_EQ(nullptr, java) << c.path;
            continue;
        }
        ASSERT_NE(nullptr, java) << c.path;
        std::string want = std::string(c.expected) == "bin" ? bin / "java" : home / "bin/java";
        EXPECT_EQ(want, java);
        UT_FREE(java);
    }
}

TEST(Files, PathListAndFilenameCopies)
{
    char *list = UT_adjustPathList("/a:/b");
    EXPECT_STREQ("/a:/b", list);
    UT_FREE(list);
    // A null list still yields an empty text to free, whereas a null filename below yields null.
    list = UT_adjustPathList(nullptr);
    EXPECT_STREQ("", list);
    UT_FREE(list);
    char *copy = UT_SimplifyFilename("/some/where");
    EXPECT_STREQ("/some/where", copy);
    UT_FREE(copy);
    EXPECT_EQ(nullptr, UT_SimplifyFilename(nullptr));
}

} // namespace
