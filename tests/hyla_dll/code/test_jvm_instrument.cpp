// Classes compiled by javac -g (loops, switches, handlers, constructors,
// lambdas, records, enums, nested classes, type annotations) instrumented at
// every method's entry, every line and every return, judged by real JVMs:
// each class loaded by a class loader of its own under -Xverify:all; the
// original and the instrumented classes run on the same inputs give the same
// results, exceptions and stack-trace lines; the events the instrumented code
// records are those a JVMTI agent sees the original code run, in the same
// order; and javap -c -v of every instrumented method matches a mapping that
// a Python judge computes from the insertion sizes alone.

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hyla_test_support.h"
#include "instrument_probe.h"
#include "ov_test_support.h"

namespace fs = std::filesystem;

using hyla_test::ProbeRun;
using ovtest::readFile;
using ovtest::runCommandAndErrors;
using ovtest::writeFile;

namespace {

struct Jdk {
    const char *label;
    const char *java;
    const char *javap;
    const char *fixtures;
};

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// The first difference of two texts, with the lines around it.
std::string firstDifference(const std::string &a, const std::string &b)
{
    std::vector<std::string> x = lines(a), y = lines(b);
    size_t n = std::min(x.size(), y.size());
    size_t i = 0;
    while (i < n && x[i] == y[i])
        ++i;
    if (i == n && x.size() == y.size())
        return "";
    std::string out = "line " + std::to_string(i + 1) + ":\n";
    for (size_t k = i >= 3 ? i - 3 : 0; k < i + 3 && k < std::max(x.size(), y.size()); ++k)
        out += "  original:     " + (k < x.size() ? x[k] : "<end>") +
               "\n  instrumented: " + (k < y.size() ? y[k] : "<end>") + "\n";
    return out;
}

void runFixtures(const Jdk &jdk)
{
    fs::path work = fs::path(OV_TEST_BINARY_DIR) / (std::string("instrument-") + jdk.label);
    fs::remove_all(work);
    fs::create_directories(work / "new");
    ProbeRun run;
    std::vector<std::string> fixtures;
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(jdk.fixtures))
        if (e.path().extension() == ".class")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path &f : files) {
        std::string name = f.stem().string();
        std::string out = hyla_test::instrumentWithProbe(readFile(f.string()), run);
        ASSERT_FALSE(out.empty()) << name << " could not be instrumented";
        writeFile((work / "new" / f.filename()).string(), out);
        if (name.find('$') == std::string::npos && name.compare(0, 2, "Fx") == 0)
            fixtures.push_back(name);
    }
    ASSERT_GE(fixtures.size(), 9u);
    ASSERT_GT(files.size(), fixtures.size()) << "the nested classes are instrumented too";
    writeFile((work / "ids.txt").string(), run.ids);
    writeFile((work / "plan.txt").string(), run.plan);
    std::string names;
    for (const std::string &f : fixtures)
        names += " " + f;

    int status = 0;
    std::string java = std::string(jdk.java) + " -Xverify:all -Xshare:off -cp " + HYLA_HARNESS_DIR;
    std::string out = runCommandAndErrors(
        java + " -agentpath:" + HYLA_TRACE_AGENT + "=" + (work / "original.trace").string() +
            " -Dfx.agent=" + HYLA_TRACE_AGENT + " InstrumentHarness " + jdk.fixtures + " jvmti " +
            (work / "original.results").string() + names,
        &status);
    ASSERT_EQ(0, status) << out;
    out = runCommandAndErrors(java + " -Dfx.ids=" + (work / "ids.txt").string() +
                                  " -Dfx.trace=" + (work / "instrumented.trace").string() +
                                  " InstrumentHarness " + (work / "new").string() + " probe " +
                                  (work / "instrumented.results").string() + names,
                              &status);
    ASSERT_EQ(0, status) << out;

    std::string originalResults = readFile((work / "original.results").string());
    std::string results = readFile((work / "instrumented.results").string());
    EXPECT_GT(lines(originalResults).size(), 50u);
    EXPECT_NE(std::string::npos, originalResults.find("! ")) << "some inputs end in exceptions";
    EXPECT_EQ("", firstDifference(originalResults, results));
    std::string originalTrace = readFile((work / "original.trace").string());
    std::string trace = readFile((work / "instrumented.trace").string());
    EXPECT_GT(lines(originalTrace).size(), 1000u);
    EXPECT_EQ("", firstDifference(originalTrace, trace));

    out = runCommandAndErrors(std::string(HYLA_PYTHON) + " " + HYLA_JAVAP_MAPPING_PY + " --javap " +
                                  jdk.javap + " --plan " + (work / "plan.txt").string() +
                                  " --orig " + jdk.fixtures + " --new " + (work / "new").string(),
                              &status);
    EXPECT_EQ(0, status) << out;
    EXPECT_NE(std::string::npos, out.find("; 0 disagree")) << out;
}

} // namespace

TEST(HylaJvmInstrument, Jdk17CompiledFixtures)
{
    runFixtures({"jdk17", HYLA_JAVA17, HYLA_JAVAP17, HYLA_FIXTURES17});
}

TEST(HylaJvmInstrument, Jdk25CompiledFixtures)
{
    runFixtures({"jdk25", HYLA_JAVA25, HYLA_JAVAP25, HYLA_FIXTURES25});
}
