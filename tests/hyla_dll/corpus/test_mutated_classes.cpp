// Real classes with structural faults planted at the exact places the Python
// reader found (constant-pool tags, pool indexes, attribute lengths, counts):
// each one ends in a clean read and write or in the library's own failure,
// never in a crash; the faults no class file may hold are always refused.

#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classInfo.h"
#include "hyla_test_support.h"
#include "ov_test_support.h"
#include "memberInfo.h"

using hyla_test::failsInLibrary;

namespace {

struct Case {
    std::string file, expect, what;
};

std::vector<Case> manifest(const std::string &dir)
{
    std::vector<Case> cases;
    for (const auto &r : hyla_test::manifestRows(dir + "/manifest.txt", 3))
        cases.push_back(Case{r[0], r[1], r[2]});
    return cases;
}

struct Outcome {
    bool readFailed = false;
    bool writeOk = false;    // a clean read: the class wrote
    bool rereadOk = false;   // and what it wrote passes isValid
    bool validAgrees = true; // isValid on the bytes gives the same verdict as the read
};

// Reads the class, asks what the agent and the client libraries ask of a class,
// writes it and reads the result again.
Outcome exercise(std::string bytes)
{
    Outcome o;
    HY_ClassInfo c(long(bytes.size()), &bytes[0], false);
    HY_ClassInfo *cls = &c;
    o.readFailed = failsInLibrary([&] { cls->parse(); });
    {
        std::string again = bytes;
        HY_ClassInfo v(long(again.size()), &again[0], false);
        o.validAgrees = v.isValid() == !o.readFailed;
    }
    if (o.readFailed)
        return o;
    // A pool index the read does not check may fail a query; the failure must be
    // the library's own and leave the class writable.
    failsInLibrary([&] { (void)cls->getName(); });
    failsInLibrary([&] { (void)cls->getSuperClassName(); });
    failsInLibrary([&] { (void)cls->getSourceFileName(); });
    failsInLibrary([&] { hyla_test::readLineTables(cls); });
    std::string again = hyla_test::writeWithin(cls, bytes.size() + 64);
    o.writeOk = !again.empty();
    if (o.writeOk) {
        HY_ClassInfo r(long(again.size()), &again[0], false);
        o.rereadOk = r.isValid();
    }
    return o;
}

void plantedFaultsEndCleanly(const std::string &dir, size_t atLeast)
{
    std::vector<Case> cases = manifest(dir);
    ASSERT_GT(cases.size(), atLeast) << "too few faulty classes in " << dir;
    unsigned long refused = 0, taken = 0, problems = 0;
    testing::internal::CaptureStderr();
    for (const Case &c : cases) {
        std::string bytes = ovtest::readFile(dir + "/" + c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        Outcome o = exercise(bytes);
        (o.readFailed ? refused : taken)++;
        std::string problem;
        if (c.expect == "fail" && !o.readFailed)
            problem = "was read although it must be refused";
        else if (c.expect == "same" && o.readFailed)
            problem = "the untouched class was refused";
        else if (!o.readFailed && !o.writeOk)
            problem = "was read but did not write";
        else if (!o.readFailed && !o.rereadOk)
            problem = "what it wrote does not read again";
        else if (!o.validAgrees)
            problem = "isValid and the read disagree";
        if (!problem.empty() && ++problems <= 20)
            ADD_FAILURE() << c.file << " (" << c.what << "): " << problem;
    }
    testing::internal::GetCapturedStderr();
    printf("planted faults in %s: %zu classes, %lu refused, %lu taken, %lu wrong\n", dir.c_str(),
           cases.size(), refused, taken, problems);
    EXPECT_EQ(0u, problems);
    // Both roads are taken: faults in texts and numbers read fine, others fail.
    EXPECT_GT(refused, cases.size() / 4);
    EXPECT_GT(taken, cases.size() / 20);
}

} // namespace

TEST(HylaMutatedClasses, PlantedFaultsInJdk17ClassesEndCleanly)
{
    plantedFaultsEndCleanly(HYLA_MUTATIONS_DIR "/jdk17", 1000);
}

TEST(HylaMutatedClasses, PlantedFaultsInJdk25ClassesEndCleanly)
{
    plantedFaultsEndCleanly(HYLA_MUTATIONS_DIR "/jdk25", 400);
}
