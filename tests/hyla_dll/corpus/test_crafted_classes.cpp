// Crafted classes at the edges of what the class reader checks, judged twice:
// the library's isValid must give the verdict each class was made for, and a
// real JVM run with -Xverify:all must give its own (the same wherever the
// library's check is the JVM's). The classes the library takes are written back;
// the JVM loads and runs what it wrote as it ran the originals, and the Python
// reader finds them equal to the originals.

#include <stdint.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classInfo.h"
#include "hyla_test_support.h"
#include "ov_test_support.h"

using hyla_test::failsInLibrary;
using ovtest::readFile;
using ovtest::runCommandAndErrors;
using ovtest::writeFile;

namespace {

struct Crafted {
    std::string name, library, jvm, what;
};

std::vector<Crafted> manifest()
{
    std::vector<Crafted> out;
    for (const auto &r :
         hyla_test::manifestRows(std::string(HYLA_CRAFTED_DIR) + "/manifest.txt", 4))
        out.push_back(Crafted{r[0], r[1], r[2], r[3]});
    return out;
}

// What CraftedLoader printed for each class: "ok", "ok run=N" or "rejected ERROR".
std::map<std::string, std::string> jvmVerdicts(const std::string &dir)
{
    int status = 0;
    std::string out = runCommandAndErrors(std::string(HYLA_JAVA) + " -Xverify:all -cp " +
                                              HYLA_CRAFTED_LOADER_DIR + " CraftedLoader " + dir,
                                          &status);
    EXPECT_EQ(0, status) << out;
    std::map<std::string, std::string> verdicts;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t space = line.find(' ');
        if (space != std::string::npos)
            verdicts[line.substr(0, space)] = line.substr(space + 1);
    }
    return verdicts;
}

// The bytes the library writes for a parsed class, or "" when it failed.
std::string writeBack(std::string bytes)
{
    HY_ClassInfo c(long(bytes.size()), &bytes[0], false);
    HY_ClassInfo *cls = &c;
    bool failed = failsInLibrary([&] { cls->parse(); });
    return failed ? std::string() : hyla_test::writeWithin(cls, SIZE_MAX);
}

} // namespace

TEST(HylaCraftedClasses, LibraryAndJvmGiveTheirVerdicts)
{
    std::vector<Crafted> cases = manifest();
    ASSERT_GT(cases.size(), 10u);
    std::map<std::string, std::string> jvm = jvmVerdicts(HYLA_CRAFTED_DIR);

    std::string writtenDir = std::string(OV_TEST_BINARY_DIR) + "/crafted-written";
    std::filesystem::remove_all(writtenDir);
    std::filesystem::create_directories(writtenDir);
    int written = 0;
    testing::internal::CaptureStderr();
    for (const Crafted &c : cases) {
        std::string bytes = readFile(std::string(HYLA_CRAFTED_DIR) + "/" + c.name + ".class");
        ASSERT_FALSE(bytes.empty()) << c.name;
        {
            std::string copy = bytes;
            HY_ClassInfo v(long(copy.size()), &copy[0], false);
            EXPECT_EQ(c.library == "valid", v.isValid()) << c.name << ": " << c.what;
        }
        std::string verdict = jvm[c.name];
        EXPECT_EQ(c.jvm, verdict.substr(0, c.jvm.size()))
            << c.name << ": " << c.what << ": " << verdict;
        if (c.library != "valid")
            continue;
        std::string out = writeBack(bytes);
        EXPECT_FALSE(out.empty()) << c.name;
        if (out.empty())
            continue;
        writeFile(writtenDir + "/" + c.name + ".class", out);
        ++written;
    }
    testing::internal::GetCapturedStderr();
    ASSERT_GT(written, 5);

    // What the library wrote loads as the original did, and runs to the same value.
    std::map<std::string, std::string> again = jvmVerdicts(writtenDir);
    EXPECT_EQ(size_t(written), again.size());
    for (const auto &entry : again)
        EXPECT_EQ(jvm[entry.first], entry.second) << entry.first << " as the library wrote it";

    int status = 0;
    std::string judged =
        runCommandAndErrors(std::string(HYLA_PYTHON) + " " + HYLA_CLASSFILE_PY + " comparedirs " +
                                HYLA_CRAFTED_DIR + " " + writtenDir,
                            &status);
    EXPECT_EQ(0, status) << judged;
}
