// The trace layers' class dump: a class file is written under its name in the
// dump directory, the older file of that name kept with "~"; a class whose name
// cannot be read, or whose name would lead out of the dump directory, is
// written as HYLA_DUMP.class. Classes are made byte by byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent_test_support.h"
#include "hyla.h"
#include "hyla_class_builder.h"
#include "ov_test_support.h"
#include "ovlog.h"
#include "trace_layer.h"
#include "ut_cmsg.h"
#include "ut_memory.h"

using hyla_test::ClassBuilder;
using ovtest::readFile;
using ovtest::ScratchDir;

namespace {

// A minimal class of that name; extra gives it one more constant, so two
// classes of one name differ.
std::string classNamed(const std::string &name, const std::string &extra = "")
{
    ClassBuilder b;
    uint16_t self = b.klass(name);
    uint16_t super = b.klass("java/lang/Object");
    if (!extra.empty())
        b.utf8(extra);
    return b.build(self, super);
}

const unsigned char *bytesOf(const std::string &s)
{
    return (const unsigned char *)s.data();
}

// Every file under a directory, as paths relative to it, sorted.
std::vector<std::string> filesUnder(const std::string &dir)
{
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            out.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

class ClassDump : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize_hyla_dll();
        agentTestSetUp();
        UT_SetWarningLevel(5);
    }
    void TearDown() override { UT_SetWarningLevel(3); }

    ovtest::MessageRecorder messages;

    // The service-table form; the name found, "(none)" without one.
    std::string dump(const std::string &dir, const std::string &bytes, bool mkdirs)
    {
        char *name = nullptr;
        dumpClass(dir.c_str(), bytesOf(bytes), (int32_t)bytes.size(), mkdirs, &name);
        std::string found = name != nullptr ? name : "(none)";
        UT_FREE(name);
        return found;
    }
};

TEST_F(ClassDump, WritesAClassUnderItsPackageFoldersAndKeepsTheOlderCopy)
{
    ScratchDir scratch;
    std::string dir = scratch / "dump";
    std::string first = classNamed("com/acme/sub/Widget");
    EXPECT_EQ(dump(dir, first, true), "com/acme/sub/Widget");
    EXPECT_EQ(readFile(dir + "/com/acme/sub/Widget.class"), first);

    std::string second = classNamed("com/acme/sub/Widget", "rewritten");
    EXPECT_EQ(dump(dir, second, true), "com/acme/sub/Widget");
    EXPECT_EQ(readFile(dir + "/com/acme/sub/Widget.class"), second);
    EXPECT_EQ(readFile(dir + "/com/acme/sub/Widget.class~"), first);
    EXPECT_EQ(filesUnder(dir), (std::vector<std::string>{"com/acme/sub/Widget.class",
                                                         "com/acme/sub/Widget.class~"}));
    EXPECT_TRUE(messages.issued.empty());
}

TEST_F(ClassDump, WithoutMakingFoldersAMissingOneIsReportedAndNothingWritten)
{
    ScratchDir scratch;
    dump(scratch.path(), classNamed("com/acme/Widget"), false);
    ASSERT_EQ(messages.keys(), std::vector<std::string>{"ag_dump_open_err"});
    EXPECT_EQ(messages.issued[0].params[0], scratch.path() + "/com/acme/Widget.class");
    EXPECT_TRUE(filesUnder(scratch.path()).empty());
}

TEST_F(ClassDump, BytesThatAreNoClassAreWrittenAsHylaDump)
{
    ScratchDir scratch;
    std::string junk = "this is not a class file";
    EXPECT_EQ(dump(scratch.path(), junk, false), "(none)");
    EXPECT_EQ(readFile(scratch / "HYLA_DUMP.class"), junk);
    EXPECT_EQ(messages.keys(), (std::vector<std::string>{"ag_hyla_invalid_class",
                                                         "ag_hyla_dump_err", "ag_dump_file_name"}));
    EXPECT_EQ(messages.issued.back().params[0], "HYLA_DUMP");
}

// Class names come from outside input: none may write or rename a file
// outside the dump directory.
TEST_F(ClassDump, NamesThatLeadOutOfTheDumpDirectoryAreWrittenAsHylaDump)
{
    ScratchDir scratch;
    std::string dir = scratch / "dump";
    std::string outside = scratch / "outside";
    const std::string names[] = {
        "", outside + "/Abs", "a//B", "./C", "a/./D", "../E", "a/../../F", "a/", "..", ".", "/"};
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        messages.issued.clear();
        std::string bytes = classNamed(name);
        EXPECT_EQ(dump(dir, bytes, true), name);
        EXPECT_EQ(readFile(dir + "/HYLA_DUMP.class"), bytes);
        EXPECT_EQ(messages.keys(), std::vector<std::string>{"ag_dump_file_name"});
    }
    // Only the dump directory was written to: the latest HYLA_DUMP and the one before.
    EXPECT_EQ(filesUnder(scratch.path()),
              (std::vector<std::string>{"dump/HYLA_DUMP.class", "dump/HYLA_DUMP.class~"}));
    for (const char *safe : {"a", "a.b", "a/b..c", "...", "a/.hidden"})
        EXPECT_TRUE(dumpNameIsSafe(safe)) << safe;
}

class JvmtiClassDump : public ClassDump {
protected:
    void SetUp() override
    {
        ClassDump::SetUp();
        logPath = scratch / "dump.log";
        log = new OVLog(("logfile(" + logPath + ")").c_str(), 1, nullptr);
    }
    void TearDown() override
    {
        delete log;
        ClassDump::TearDown();
    }

    // The JVMTI form with a given name (nullptr: none); the name afterwards.
    std::string dump(const std::string &bytes, const char *given, bool mkdirs = true)
    {
        char *name = given != nullptr ? UT_STRALLOC(given) : nullptr;
        dumpJvmtiClass(log, &parseLock, (scratch / "dump").c_str(), bytesOf(bytes),
                       (int32_t)bytes.size(), mkdirs, &name);
        std::string after = name != nullptr ? name : "(none)";
        UT_FREE(name);
        return after;
    }

    ScratchDir scratch;
    std::string logPath;
    OVLog *log = nullptr;
    ovtest::RecursiveLock parseLock;
};

TEST_F(JvmtiClassDump, AGivenNameIsUsedAsItIsWithDotsMakingFolders)
{
    // The bytes are not parsed: a name from the JVM is taken even for bytes
    // that are no class.
    EXPECT_EQ(dump("not a class", "org.acme/Main"), "org.acme/Main");
    EXPECT_EQ(readFile(scratch / "dump/org/acme/Main.class"), "not a class");
    EXPECT_EQ(readFile(logPath), "");
}

TEST_F(JvmtiClassDump, WithoutANameTheBytesGiveItAndTheCallerKeepsIt)
{
    std::string bytes = classNamed("p/Q");
    EXPECT_EQ(dump(bytes, nullptr), "p/Q");
    EXPECT_EQ(readFile(scratch / "dump/p/Q.class"), bytes);

    EXPECT_EQ(dump("junk", nullptr), "(none)");
    EXPECT_EQ(readFile(scratch / "dump/HYLA_DUMP.class"), "junk");
    EXPECT_EQ(readFile(logPath), "jvmti: invalid class\n"
                                 "jvmti: unable to dump class\n"
                                 "jvmti: unknown class dumped as HYLA_DUMP\n");
    EXPECT_TRUE(messages.issued.empty());
}

TEST_F(JvmtiClassDump, FailuresAreLogLines)
{
    dump(classNamed("x/Y"), "x..Y");
    EXPECT_EQ(readFile(scratch / "dump/HYLA_DUMP.class"), classNamed("x/Y"));
    dump(classNamed("x/Y"), "x/Y", false);
    EXPECT_EQ(readFile(logPath), "jvmti: unknown class dumped as HYLA_DUMP\n"
                                 "jvmti: unable to open file \"" +
                                     scratch / "dump/x/Y.class" + "\" to dump class\n");
}

} // namespace
