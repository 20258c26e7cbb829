// Every class of the JDK 17 and JDK 25 runtime images, read and written back:
// unparsed they come back byte for byte; parsed they come back byte for byte
// too (the constant pool copied as read, and again written entry by entry), except where the attributes the library models (SourceFile, Code,
// ConstantValue) move to the front of their lists, which the independent Python
// class-file reader (corpus/classfile.py) judges structurally.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classInfo.h"
#include "hyla_test_support.h"
#include "ov_test_support.h"

namespace fs = std::filesystem;

using ovtest::readFile;
using ovtest::writeFile;

namespace {

// The bytes a class writes, or "" when the library failed. With touchPool an
// entry of the constant pool is set to the value it holds, so the pool is
// written entry by entry rather than copied as read.
std::string writeBack(std::string &bytes, bool parse, bool touchPool = false)
{
    HY_ClassInfo c(long(bytes.size()), &bytes[0], false);
    HY_ClassInfo *cls = &c;
    bool failed = parse && hyla_test::failsInLibrary([&] {
                      if (touchPool) {
                          HY_ConstantPoolEntry &e = cls->getConstantPool()[cls->getNameIndex()];
                          if (e.getType() == CPT_Class) {
                              HY_ConstantClass &k = static_cast<HY_ConstantClass &>(e);
                              k.setClassNameIndex0(k.getClassNameIndex());
                          }
                      }
                      // Inspected as a caller would: names, methods and their line tables.
                      (void)cls->getName();
                      (void)cls->isSystemClass();
                      HY_Vector::Enumeration *ms = cls->getMethods();
                      while (ms->hasMoreElements())
                          (void)static_cast<HY_MethodInfo *>(ms->nextElement())->getName();
                      hyla_test::readLineTables(cls);
                  });
    return failed ? std::string() : hyla_test::writeWithin(cls, SIZE_MAX);
}

struct Tally {
    unsigned long classes = 0, unparsedSame = 0, parsedSame = 0, moved = 0;
    std::vector<std::string> failures;
    std::string firstMoved; // the stem of the first pair left for the judge
};

Tally roundTrip(const fs::path &tree, const fs::path &pairs)
{
    Tally t;
    fs::remove_all(pairs);
    fs::create_directories(pairs);
    for (const auto &entry : fs::recursive_directory_iterator(tree)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".class")
            continue;
        std::string bytes = readFile(entry.path().string());
        std::string name = fs::relative(entry.path(), tree).string();
        ++t.classes;
        std::string copy = bytes;
        if (writeBack(copy, false) == bytes)
            ++t.unparsedSame;
        else
            t.failures.push_back("unparsed " + name);
        copy = bytes;
        std::string parsed = writeBack(copy, true);
        copy = bytes;
        if (writeBack(copy, true, true) != parsed)
            t.failures.push_back("pool written entry by entry " + name);
        if (parsed == bytes) {
            ++t.parsedSame;
        } else if (parsed.empty()) {
            t.failures.push_back("parse " + name);
        } else {
            // Left for the structural judge.
            ++t.moved;
            std::string stem = name;
            for (char &ch : stem)
                if (ch == '/')
                    ch = '_';
            if (t.firstMoved.empty())
                t.firstMoved = stem;
            writeFile((pairs / (stem + ".orig")).string(), bytes);
            writeFile((pairs / (stem + ".new")).string(), parsed);
        }
    }
    return t;
}

void checkTree(const char *label, const char *tree, const char *pairsDir)
{
    ASSERT_TRUE(fs::is_directory(tree)) << tree;
    Tally t = roundTrip(tree, pairsDir);
    ASSERT_GT(t.classes, 20000u);
    for (size_t i = 0; i < t.failures.size() && i < 20; ++i)
        ADD_FAILURE() << t.failures[i];
    std::string judge = std::string(HYLA_PYTHON) + " " + HYLA_CLASSFILE_PY + " comparepairs ";
    int status = system((judge + pairsDir).c_str());
    EXPECT_EQ(0, status) << "the structural check found rewritten classes that differ";
    if (!t.firstMoved.empty()) {
        // The judge is strict: a class the library would rewrite, handed back
        // unmoved, does not pass.
        fs::path control = std::string(pairsDir) + "-unmoved";
        fs::remove_all(control);
        fs::create_directories(control);
        std::string orig = readFile(std::string(pairsDir) + "/" + t.firstMoved + ".orig");
        writeFile((control / (t.firstMoved + ".orig")).string(), orig);
        writeFile((control / (t.firstMoved + ".new")).string(), orig);
        EXPECT_NE(0, system((judge + control.string() + " >/dev/null").c_str()))
            << t.firstMoved << " passed the judge unmoved";
    }
    unsigned long good = status == 0 ? t.parsedSame + t.moved : t.parsedSame;
    printf("%s: %lu classes; unparsed writes identical: %lu (%.1f %%); parsed writes "
           "identical or only SourceFile, Code or ConstantValue moved first: %lu (%.1f %%), %lu of "
           "them moved\n",
           label, t.classes, t.unparsedSame, 100.0 * t.unparsedSame / t.classes, good,
           100.0 * good / t.classes, t.moved);
    EXPECT_EQ(t.classes, t.unparsedSame);
    EXPECT_EQ(t.classes, good);
}

} // namespace

TEST(HylaJdkRoundTrip, Jdk17RuntimeImage)
{
    checkTree("JDK 17", HYLA_JDK17_TREE, OV_TEST_BINARY_DIR "/roundtrip-jdk17");
}

TEST(HylaJdkRoundTrip, Jdk25RuntimeImage)
{
    checkTree("JDK 25", HYLA_JDK25_TREE, OV_TEST_BINARY_DIR "/roundtrip-jdk25");
}
