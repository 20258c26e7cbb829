// Real classes of both JDK images, edited the way the client libraries edit a
// class as it loads (constants, a field, a method with code, a class attribute)
// and written back: the Python reader checks that the original is untouched and
// the additions are exactly what was asked, and javap (of the JDK the classes
// come from) reads every written class and shows the additions. Last, a JVM
// boots on core classes the library edited (--patch-module java.base) and runs
// with every class verified.

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accessFlags.h"
#include "classInfo.h"
#include "hyla_test_support.h"
#include "ov_test_support.h"
#include "javaSignature.h"
#include "memberInfo.h"

namespace fs = std::filesystem;
using hyla_test::failsInLibrary;
using ovtest::readFile;
using ovtest::runCommandAndErrors;
using ovtest::writeFile;

namespace {

// About `count` classes spread evenly over the tree, in path order.
std::vector<fs::path> sample(const char *tree, size_t count)
{
    std::vector<fs::path> all;
    for (const auto &e : fs::recursive_directory_iterator(tree))
        if (e.is_regular_file() && e.path().extension() == ".class")
            all.push_back(e.path());
    std::sort(all.begin(), all.end());
    std::vector<fs::path> out;
    size_t step = std::max<size_t>(1, all.size() / count);
    for (size_t i = 0; i < all.size(); i += step)
        out.push_back(all[i]);
    return out;
}

struct Edit {
    uint16_t methodref = 0, integer = 0, string = 0;
};

// Edits one class and returns what it writes, "" when the library failed.
std::string editAndWrite(std::string bytes, Edit *e)
{
    std::string out;
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    HY_ClassInfo *cls = &c;
    std::string *o = &out;
    bool failed = failsInLibrary([&] {
        HY_ConstantPool &pool = cls->getConstantPool();
        e->methodref = pool.getConstantMethodref("org/example/Probe", "hit", "(I)V");
        e->integer = pool.getConstantInteger(0x1234567);
        e->string = pool.getConstantString("ov-added-text");
        HY_FieldInfo *f = cls->addField("ovAddedField", HY_Signature("I"));
        f->setAccessFlags(HY_AccessFlags::ACC_PUBLIC | HY_AccessFlags::ACC_STATIC |
                          HY_AccessFlags::ACC_FINAL);
        HY_MethodInfo *m = cls->addMethod("ovAddedMethod", HY_Signature("()V"));
        m->setAccessFlags(HY_AccessFlags::ACC_PUBLIC | HY_AccessFlags::ACC_STATIC);
        // max stack 0, max locals 0, code: return; no handlers, no attributes
        const char code[] = {0, 0, 0, 0, 0, 0, 0, 1, char(0xb1), 0, 0, 0, 0};
        m->addAttribute("Code", sizeof code, code);
        const char data[] = {1, 2, 3, 4};
        cls->addAttribute("OvAdded", sizeof data, data);
        o->resize(cls->getWriteLength());
        cls->write(o->size(), &(*o)[0]);
    });
    return failed ? std::string() : out;
}

void editTree(const char *label, const char *tree, const char *javap, size_t count)
{
    ASSERT_TRUE(fs::is_directory(tree)) << tree;
    fs::path work = fs::path(OV_TEST_BINARY_DIR) / (std::string("edited-") + label);
    fs::remove_all(work);
    fs::create_directories(work / "orig");
    fs::create_directories(work / "new");
    std::string manifest;
    std::string files;
    size_t n = 0;
    for (const fs::path &p : sample(tree, count)) {
        std::string bytes = readFile(p.string());
        Edit e;
        std::string out = editAndWrite(bytes, &e);
        EXPECT_FALSE(out.empty()) << p;
        if (out.empty())
            continue;
        char name[32];
        snprintf(name, sizeof name, "C%04zu.class", n++);
        writeFile((work / "orig" / name).string(), bytes);
        writeFile((work / "new" / name).string(), out);
        manifest += std::string(name) + " " + std::to_string(e.methodref) + " " +
                    std::to_string(e.integer) + " " + std::to_string(e.string) + "\n";
        files += " " + (work / "new" / name).string();
    }
    ASSERT_GT(n, count / 2);
    writeFile((work / "manifest.txt").string(), manifest);

    int status = 0;
    std::string judged = runCommandAndErrors(
        std::string(HYLA_PYTHON) + " " + HYLA_JUDGE_EDITS + " " + (work / "orig").string() + " " +
            (work / "new").string() + " " + (work / "manifest.txt").string(),
        &status);
    EXPECT_EQ(0, status) << judged;

    std::string shown = runCommandAndErrors(std::string(javap) + " -v -p" + files, &status);
    EXPECT_EQ(0, status) << shown.substr(0, 4000);
    size_t fields = 0, methods = 0, refs = 0;
    for (size_t at = 0;
         (at = shown.find("public static final int ovAddedField;", at)) != std::string::npos; ++at)
        ++fields;
    for (size_t at = 0;
         (at = shown.find("public static void ovAddedMethod();", at)) != std::string::npos; ++at)
        ++methods;
    for (size_t at = 0; (at = shown.find("// org/example/Probe.hit:(I)V", at)) != std::string::npos;
         ++at)
        ++refs;
    EXPECT_EQ(n, fields);
    EXPECT_EQ(n, methods);
    EXPECT_EQ(n, refs);
    printf("%s: %zu classes edited, written and judged\n", label, n);
}

} // namespace

TEST(HylaEditedClasses, Jdk17Sample)
{
    editTree("jdk17", HYLA_JDK17_TREE, HYLA_JDK17_JAVAP, 150);
}

TEST(HylaEditedClasses, Jdk25Sample)
{
    editTree("jdk25", HYLA_JDK25_TREE, HYLA_JDK25_JAVAP, 60);
}

// Every class of java.lang and java.util (with their subpackages), edited and
// written by the library, replaces the JDK 17 original: the JVM must boot on
// them with -Xverify:all, do ordinary work and see the additions.
TEST(HylaEditedClasses, JvmBootsOnEditedCoreClasses)
{
    fs::path base = fs::path(HYLA_JDK17_TREE) / "java.base";
    fs::path patch = fs::path(OV_TEST_BINARY_DIR) / "patched-java.base";
    fs::remove_all(patch);
    size_t n = 0;
    for (const char *package : {"java/lang", "java/util"}) {
        for (const auto &e : fs::recursive_directory_iterator(base / package)) {
            if (!e.is_regular_file() || e.path().extension() != ".class")
                continue;
            Edit ed;
            std::string out = editAndWrite(readFile(e.path().string()), &ed);
            ASSERT_FALSE(out.empty()) << e.path();
            fs::path to = patch / fs::relative(e.path(), base);
            fs::create_directories(to.parent_path());
            writeFile(to.string(), out);
            ++n;
        }
    }
    ASSERT_GT(n, 1000u);
    int status = 0;
    std::string result = runCommandAndErrors(
        std::string(HYLA_JAVA) + " -Xshare:off -Xverify:all --patch-module java.base=" +
            patch.string() + " -cp " + HYLA_PROBE_DIR +
            " PatchedJdkProbe java.lang.Object java.lang.String java.util.TreeMap"
            " java.lang.Runnable java.util.concurrent.ConcurrentHashMap",
        &status);
    EXPECT_EQ(0, status) << result;
    EXPECT_NE(std::string::npos, result.find("work apple=5;fig=3;pear=4; 00042")) << result;
    for (const char *c : {"java.lang.Object", "java.lang.String", "java.util.TreeMap",
                          "java.lang.Runnable", "java.util.concurrent.ConcurrentHashMap"})
        EXPECT_NE(std::string::npos, result.find(std::string("added ") + c + " int")) << result;
}
