// The launcher's file class: paths made absolute lexically, names, access
// queries against real files, its printed report, and stream redirection.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "launcherio.h"
#include "ovexception.h"
#include "ovfile.h"
#include "ov_test_support.h"

using ovtest::ScratchDir;

namespace {

// Checks OVFile against scratch directories, together with the free functions for redirecting
// standard streams, printing and changing directory. The path tests need no existing files, while
// the access tests create files with known modes and compare each query. The output tests move a
// standard descriptor of the test process to a file, let the code print, and read the file back.
// Descriptors, the working directory and the launcher's output flag belong to the whole process,
// so each test that alters one puts it back before it ends.
TEST(OVFile, PathsAreTrimmedAndMadeAbsoluteLexically)
{
    ScratchDir dir;
    ovtest::CwdGuard cwd(dir.path());
    std::string parent = std::filesystem::path(dir.path()).parent_path().string();
    // The given text yields three results. getPath() drops surrounding blanks and trailing slashes
    // but keeps inner dots, while the absolute path also resolves them: "./a/./b/../c" stays as it
    // is in path and becomes a/c below the scratch directory in absolute. A path made of slashes
    // shrinks to a single one, and ".." at the root stays at the root. A backslash is an ordinary
    // character, so "C:\x" is one relative name.
    struct Case {
        const char *given;
        const char *path;
        std::string absolute;
        std::string name;
    } cases[] = {
        {"file.txt", "file.txt", dir / "file.txt", "file.txt"},
        {"  spaced.txt \t", "spaced.txt", dir / "spaced.txt", "spaced.txt"},
        {"sub/dir//", "sub/dir", dir / "sub/dir", "dir"},
        {"./a/./b/../c", "./a/./b/../c", dir / "a/c", "c"},
        {"..", "..", parent, std::filesystem::path(parent).filename().string()},
        {"/usr/bin/../lib/", "/usr/bin/../lib", "/usr/lib", "lib"},
        {"/", "/", "/", "/"},
        {"//", "/", "/", "/"},
        {"/..", "/..", "/", "/"},
        {"not/yet/there", "not/yet/there", dir / "not/yet/there", "there"},
        {"C:\\x", "C:\\x", dir / "C:\\x", "C:\\x"},
    };
    for (const Case &c : cases) {
        OVFile file{OVString(c.given)};
        EXPECT_STREQ(c.path, file.getPath().c_str()) << c.given;
        EXPECT_EQ(c.absolute, file.getAbsolutePath().c_str()) << c.given;
        EXPECT_EQ(c.name, file.getName().c_str()) << c.given;
    }
}

TEST(OVFile, NoAbsolutePathThrows)
{
    // Blanks are trimmed first, so three spaces end up as the same empty path as "". The
    // constructor itself throws, which means no object with an unusable path exists.
    for (const char *given : {"", "   "}) {
        try {
            OVFile file{OVString(given)};
            ADD_FAILURE() << "no exception for \"" << given << "\"";
        } catch (const OVException &e) {
            EXPECT_STREQ("Unable to determine absolute path for file", e.getMessage());
        }
    }
}

TEST(OVFile, AccessQueriesAgainstRealFiles)
{
    ScratchDir dir;
    ovtest::writeFile(dir / "data.txt", "12345", 0644);
    ovtest::writeFile(dir / "run.sh", "#!/bin/sh\nexit 0\n", 0755);
    // Mode 0644 under an .EXE name: the permission bits decide whether a file is executable, not
    // its extension.
    ovtest::writeFile(dir / "RUN.EXE", "x", 0644);
    ovtest::writeFile(dir / ".hidden", "", 0644);
    std::filesystem::create_directory(dir / "sub");
    // A directory counts as neither file nor executable, although its search bits are set, and its
    // length is given as 0. The 17 bytes of run.sh are 10 for the first line and 7 for the second.
    // A missing file answers false and 0 throughout instead of throwing.
    struct Case {
        std::string path;
        bool read, write, exists, file, directory, executable, hidden;
        long long length;
    } cases[] = {
        {dir / "data.txt", true, true, true, true, false, false, false, 5},
        {dir / "run.sh", true, true, true, true, false, true, false, 17},
        {dir / "RUN.EXE", true, true, true, true, false, false, false, 1},
        {dir / ".hidden", true, true, true, true, false, false, true, 0},
        {dir / "sub/", true, true, true, false, true, false, false, 0},
        {dir / "missing", false, false, false, false, false, false, false, 0},
        {dir / "missing/deeper", false, false, false, false, false, false, false, 0},
    };
    for (const Case &c : cases) {
        OVFile file{OVString(c.path.c_str())};
        EXPECT_EQ(c.read, file.canRead()) << c.path;
        EXPECT_EQ(c.write, file.canWrite()) << c.path;
        EXPECT_EQ(c.exists, file.exists()) << c.path;
        EXPECT_EQ(c.file, file.isFile()) << c.path;
        EXPECT_EQ(c.directory, file.isDirectory()) << c.path;
        EXPECT_EQ(c.executable, file.isExecutable()) << c.path;
        EXPECT_EQ(c.hidden, file.isHidden()) << c.path;
        EXPECT_EQ(c.length, file.length()) << c.path;
        // Opening must succeed for regular files alone. The directory row matters here, since
        // fopen() on Linux can open a directory for reading and fail later, at the first read.
        FILE *stream = file.openForReading();
        EXPECT_EQ(c.file, stream != nullptr) << c.path;
        if (stream != nullptr)
            fclose(stream);
    }
    // A null path is answered with false by both helpers.
    EXPECT_FALSE(checkFileAccess(nullptr, true, false, false, true));
    EXPECT_FALSE(checkFileType(nullptr, true));
}

// Runs body with standard output pointed at path, then restores it.
template <typename Body>
void withStdoutIn(const std::string &path, bool append, Body body, bool opens = true)
{
    // The keeper has to be made before the redirection, while the descriptor still refers to the
    // original output.
    ovtest::DescriptorKeeper saved(STDOUT_FILENO);
    // A mismatch is recorded without leaving the function, so body runs even when the redirection
    // fails.
    EXPECT_EQ(opens, redirectStdout(path.c_str(), append));
    body();
}

TEST(OVFile, PrintedReportAndRedirection)
{
    ScratchDir dir;
    ovtest::writeFile(dir / "data.txt", "12345", 0644);
    std::string out = dir / "out.txt";
    ovtest::writeFile(out, "old contents\n");
    bool ok = false;
    // Opened without append, so "old contents" must be gone from the comparison below.
    withStdoutIn(out, false, [&] { ok = testOVFile((dir / "data.txt").c_str()); });
    EXPECT_TRUE(ok);
    std::string expected = "file.getAbsolutePath() = " + (dir / "data.txt") + "\n" +
                           "file.getName()         = data.txt\n"
                           "file.getPath()         = " +
                           (dir / "data.txt") + "\n" +
                           "file.canRead()         = true\n"
                           "file.canWrite()        = true\n"
                           "file.exists()          = true\n"
                           "file.isFile()          = true\n"
                           "file.isDirectory()     = false\n"
                           "file.isExecutable()    = false\n"
                           "file.isHidden()        = false\n"
                           "file.length()          = 5\n";
    EXPECT_EQ(expected, ovtest::readFile(out));

    // The empty path makes the OVFile constructor throw; testOVFile turns that into a printed line
    // and a false result. Append mode keeps the first report in front of it.
    withStdoutIn(out, true, [&] { ok = testOVFile(""); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(expected + "exception occurred testing OVFile\n", ovtest::readFile(out));

    // A target that cannot be opened is reported, and the stream stays where
    // it was.
    withStdoutIn(
        dir / "no/such/dir/out.txt", false, [&] { printf("still here\n"); }, false);
    // The inner redirection fails while standard output already points at out.txt, so "kept" must
    // still land there. "still here" went to the test's own output and is absent from the file.
    withStdoutIn(out, true, [&] {
        EXPECT_FALSE(redirectStdout((dir / "no/such/dir/out.txt").c_str(), true));
        printf("kept\n");
    });
    EXPECT_EQ(expected + "exception occurred testing OVFile\nkept\n", ovtest::readFile(out));
}

TEST(OVFile, LauncherPrintFollowsTheOutputFlag)
{
    ScratchDir dir;
    std::string err = dir / "err.txt";
    // launcherPrint writes to standard error, so that is the descriptor saved and redirected here.
    ovtest::DescriptorKeeper saved(STDERR_FILENO);
    redirectStderr(err.c_str(), false);
    launcherPrint("shown %d %s\n", 1, "one");
    setLauncherOutput(false);
    launcherPrint("hidden\n");
    EXPECT_FALSE(launcherOutput());
    // The flag outlives this test; left off, it would silence launcherPrint in later ones.
    setLauncherOutput(true);
    launcherPrint("shown %d\n", 2);
    saved.restore();
    EXPECT_EQ("shown 1 one\nshown 2\n", ovtest::readFile(err));
}

TEST(OVFile, CurrentDirectoryFollowsChangeDirectory)
{
    ScratchDir dir;
    // Taken before the change, because the test has to return there by itself; no guard does it
    // here.
    std::filesystem::path old = std::filesystem::current_path();
    ASSERT_TRUE(changeDirectory(dir.path().c_str()));
    OVFile here = currentDirectory();
    std::filesystem::current_path(old);
    // The working directory has already been changed back, so this also shows that the absolute
    // path was settled earlier and does not follow later changes.
    EXPECT_EQ(dir.path(), here.getAbsolutePath().c_str());
    EXPECT_FALSE(changeDirectory((dir / "missing").c_str()));
    EXPECT_FALSE(changeDirectory(nullptr));
    EXPECT_EQ(old, std::filesystem::current_path());
}

} // namespace
