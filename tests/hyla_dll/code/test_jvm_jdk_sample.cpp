// A sample of the JDK 17 and JDK 25 runtime images' classes instrumented at
// every method's entry, every line and every return, each defined by a class
// loader of its own and linked under -Xverify:all by the JVM of its image:
// every class whose original links there links instrumented too. (Classes of
// the java.* packages cannot be defined by such a loader.)

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hyla_test_support.h"
#include "instrument_probe.h"
#include "ov_test_support.h"

namespace fs = std::filesystem;

using ovtest::readFile;
using ovtest::runCommandAndErrors;
using ovtest::writeFile;

namespace {

void verifySample(const char *label, const char *tree, const char *java)
{
    fs::path work = fs::path(OV_TEST_BINARY_DIR) / (std::string("jdk-sample-") + label);
    fs::remove_all(work);
    std::vector<fs::path> files;
    for (const auto &e : fs::recursive_directory_iterator(tree))
        if (e.is_regular_file() && e.path().extension() == ".class")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    hyla_test::ProbeRun run;
    std::string names;
    unsigned instrumented = 0, refused = 0;
    for (size_t k = 0; k < files.size(); k += 37) {
        // <module>/<package path>/<Name>.class
        fs::path relative = fs::relative(files[k], tree);
        fs::path inModule = relative.lexically_relative(*relative.begin());
        std::string binary = inModule.replace_extension("").string();
        if (binary.compare(0, 5, "java/") == 0 || binary.find("module-info") != std::string::npos ||
            binary.find("package-info") != std::string::npos)
            continue;
        std::string bytes = readFile(files[k].string());
        std::string out = hyla_test::instrumentWithProbe(bytes, run);
        if (out.empty()) {
            // A class whose layout cannot be written is left as it was: rare.
            ++refused;
            continue;
        }
        ++instrumented;
        fs::path file = fs::path(binary + ".class");
        fs::create_directories((work / "original" / file).parent_path());
        fs::create_directories((work / "new" / file).parent_path());
        writeFile((work / "original" / file).string(), bytes);
        writeFile((work / "new" / file).string(), out);
        std::replace(binary.begin(), binary.end(), '/', '.');
        names += binary + "\n";
    }
    writeFile((work / "classes.txt").string(), names);
    EXPECT_LT(refused * 50, instrumented + 1) << refused << " refused of " << instrumented;
    int status = 0;
    std::string out = runCommandAndErrors(
        std::string(java) + " -Xverify:all -Xshare:off -cp " + HYLA_HARNESS_DIR + " VerifyLoader " +
            (work / "classes.txt").string() + " " + (work / "original").string() + " " +
            (work / "new").string(),
        &status);
    ASSERT_EQ(0, status) << out;
    EXPECT_NE(std::string::npos, out.find(" failed 0")) << out;
    unsigned linked = 0;
    size_t at = out.find("linked ");
    if (at != std::string::npos)
        linked = unsigned(std::stoul(out.substr(at + 7)));
    EXPECT_GT(linked, 250u) << out;
    printf("%s: %u classes instrumented, %u refused; %s", label, instrumented, refused,
           out.substr(at == std::string::npos ? 0 : at).c_str());
}

} // namespace

TEST(HylaJvmJdkSample, Jdk17Classes)
{
    verifySample("jdk17", HYLA_JDK17_TREE, HYLA_JAVA17);
}

TEST(HylaJvmJdkSample, Jdk25Classes)
{
    verifySample("jdk25", HYLA_JDK25_TREE, HYLA_JAVA25);
}
