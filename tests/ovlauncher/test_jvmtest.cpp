// The JVM probes: the probe's answer as the launcher reads it (the token line
// first, pairs of escaped lines after it), the real probe class ovrun.jar in
// the JDK 17 reporting properties that hold line ends, and the properties
// probe.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "jvmtest.h"
#include "ov_test_support.h"
#include "ut_memory.h"

using ovtest::ScratchDir;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

// The properties read, sorted by name; "<refused>" when the answer is refused.
Pairs parsed(const std::string &text, const std::string &token = "1700000000")
{
    HashMap properties;
    OVString bytes;
    for (char c : text)
        bytes += c;
    if (!parseProbeResult(bytes, token.c_str(), properties))
        return {{"<refused>", ""}};
    Pairs out;
    for (int i = 0; i < properties.size(); i++) {
        out.emplace_back(properties.keyAt(i), static_cast<const char *>(properties.valueAt(i)));
        UT_FREE(properties.valueAt(i));
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(JvmTest, ProbeAnswers)
{
    struct Case {
        std::string text;
        Pairs expected;
    } cases[] = {
        {"1700000000\na\n1\nb\n2\n", {{"a", "1"}, {"b", "2"}}},
        {"1700000000\n", {}},
        {"1700000000", {{"<refused>", ""}}},
        // The file as the launcher wrote it (the names asked for), or another
        // probe's answer, is no answer.
        {"java.version\nos.name\n", {{"<refused>", ""}}},
        {"1700000001\na\n1\n", {{"<refused>", ""}}},
        {"", {{"<refused>", ""}}},
        {"\n1700000000\na\n1\n", {{"<refused>", ""}}},
        // Escapes: a line end and a backslash in a value; a lone backslash
        // stays; a carriage return is part of its line.
        {"1700000000\nline.separator\n\\n\npath\nc:\\\\x\\y\nw\nx\r\n",
         {{"line.separator", "\n"}, {"path", "c:\\x\\y"}, {"w", "x\r"}}},
        // Empty values keep the pairing; a missing last value is empty.
        {"1700000000\na\n\nb\n2\nc\n", {{"a", ""}, {"b", "2"}, {"c", ""}}},
        {"1700000000\na\n1\na\n2\n", {{"a", "2"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, parsed(c.text)) << ovtest::hex(c.text);
}

TEST(JvmTest, UnescapeLeavesOtherBackslashes)
{
    EXPECT_EQ(OVString("a\\"), unescapeProbeLine("a\\", 2));
    EXPECT_EQ(OVString("\\t\n\\"), unescapeProbeLine("\\t\\n\\\\", 6));
}

// The real probe class in a real JVM: it rewrites the file with the token
// and the properties that are set, escaped, and the launcher's reader gets
// them back exactly.
TEST(JvmTest, RealProbeReportsEscapedProperties)
{
    ScratchDir dir;
    std::string file = dir.write("ovrun_result", "line.separator\njava.class.version\n"
                                                 "ovtest.cr\novtest.backslash\nno.such.property\n");
    std::string command = std::string(OV_JAVA) + " -Dovtest.cr=$(printf 'a\\rb') " +
                          "'-Dovtest.backslash=\\n is not a line end\\' -Dorvane.validation=true " +
                          "-classpath " OV_STAGE_DIR
                          "/lib/ovrun.jar com.vrel.orvane.ovrun.OVJavaVM " +
                          "4242 " + file + " profiler /nowhere; echo \"status $?\"";
    int status = 0;
    std::string printed = ovtest::runCommandAndErrors(command, &status);
    EXPECT_EQ("status 0\n", printed);
    EXPECT_EQ((Pairs{{"java.class.version", "61.0"},
                     {"line.separator", "\n"},
                     {"ovtest.backslash", "\\n is not a line end\\"},
                     {"ovtest.cr", "a\rb"}}),
              parsed(ovtest::readFile(file), "4242"));
    struct stat st;
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    EXPECT_EQ((std::vector<std::string>{"ovrun_result"}), dir.names());

    // A bad command line: status 2, nothing printed, the file left as it was.
    std::string before = ovtest::readFile(file);
    printed = ovtest::runCommandAndErrors(std::string(OV_JAVA) +
                                              " -classpath " OV_STAGE_DIR
                                              "/lib/ovrun.jar com.vrel.orvane.ovrun.OVJavaVM 1 " +
                                              file + "; echo \"status $?\"",
                                          &status);
    EXPECT_EQ("status 2\n", printed);
    EXPECT_EQ(before, ovtest::readFile(file));
}

TEST(JvmTest, PropertiesProbeReadsTheFile)
{
    ScratchDir dir;
    PropertiesJvmTest test(
        dir.write("jvm.properties", "java.version=17.0.1\nos.name : Linux\n").c_str());
    JvmTestResult *result = test.run();
    EXPECT_FALSE(result->isReplacementJava());
    EXPECT_STREQ("17.0.1", result->getProperty("java.version"));
    EXPECT_STREQ("Linux", result->getProperty("os.name"));
    EXPECT_EQ(nullptr, result->getProperty("java.vendor"));
    delete result;
    // An unreadable file gives no properties, and no failure.
    PropertiesJvmTest missing((dir / "none.properties").c_str());
    result = missing.run();
    EXPECT_EQ(0, result->getProperties()->size());
    delete result;
}

} // namespace
