// Malformed class files never crash the library: truncated and bit-flipped
// classes of the corpus each end either in a clean read and write or in the
// library's own failure, and a failed read leaves the class broken for good.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classInfo.h"
#include "hyla_test_support.h"
#include "ov_test_support.h"

using hyla_test::failsInLibrary;

namespace {

struct Outcome {
    bool failed;           // the read failed
    bool brokenAfterwards; // a failed read: every later use fails too
    bool writeOk;          // a clean read: the class writes
    bool rereadOk;         // and what it wrote reads cleanly again
};

// Reads, inspects and writes one class; a write longer than room fails.
Outcome exercise(std::string &bytes, size_t room)
{
    Outcome o{false, true, true, true};
    HY_ClassInfo c(long(bytes.size()), &bytes[0], false);
    HY_ClassInfo *cls = &c;
    o.failed = failsInLibrary([&] { cls->parse(); });
    if (o.failed) {
        bool lengthFails = failsInLibrary([&] { (void)cls->getWriteLength(); });
        bool nameFails = failsInLibrary([&] { (void)cls->getName(); });
        o.brokenAfterwards = lengthFails && nameFails && !c.isValid();
        return o;
    }
    // Queries may meet faults the read does not check (a line table, a class
    // name); they fail cleanly and leave the class writable.
    failsInLibrary([&] { hyla_test::readLineTables(cls); });
    failsInLibrary([&] { (void)cls->isSystemClass(); });
    std::string again = hyla_test::writeWithin(cls, room);
    o.writeOk = !again.empty();
    if (o.writeOk) {
        HY_ClassInfo r(long(again.size()), &again[0], false);
        o.rereadOk = r.isValid();
    }
    return o;
}

std::vector<std::string> corpus()
{
    std::string base = std::string(HYLA_JDK17_TREE) + "/java.base/";
    return {HYLA_SAMPLE_CLASS, base + "module-info.class", base + "java/lang/Object.class",
            base + "java/lang/Runnable.class", base + "java/util/Optional.class"};
}

} // namespace

TEST(HylaMalformed, TruncatedClassesFailCleanly)
{
    testing::internal::CaptureStderr();
    for (const std::string &path : corpus()) {
        std::string whole = ovtest::readFile(path);
        ASSERT_GT(whole.size(), 50u) << path;
        size_t room = 2 * whole.size() + 64;
        size_t step = whole.size() / 1500 + 1;
        for (size_t len = 1; len < whole.size(); len += step) {
            std::string cut = whole.substr(0, len);
            Outcome o = exercise(cut, room);
            EXPECT_TRUE(o.failed) << path << " cut at " << len;
            EXPECT_TRUE(o.brokenAfterwards) << path << " cut at " << len;
        }
    }
    testing::internal::GetCapturedStderr();
}

TEST(HylaMalformed, BitFlippedClassesFailOrRoundTrip)
{
    testing::internal::CaptureStderr();
    unsigned long failures = 0, clean = 0;
    for (const std::string &path : corpus()) {
        std::string whole = ovtest::readFile(path);
        ASSERT_GT(whole.size(), 50u) << path;
        size_t room = 2 * whole.size() + 64;
        size_t step = whole.size() / 2000 + 1;
        for (size_t pos = 0; pos < whole.size(); pos += step) {
            std::string flipped = whole;
            flipped[pos] = char(flipped[pos] ^ (1 << (pos % 8)));
            Outcome o = exercise(flipped, room);
            (o.failed ? failures : clean)++;
            EXPECT_TRUE(o.brokenAfterwards) << path << " flipped at " << pos;
            EXPECT_TRUE(o.writeOk) << path << " flipped at " << pos;
            EXPECT_TRUE(o.rereadOk) << path << " flipped at " << pos;
        }
    }
    testing::internal::GetCapturedStderr();
    // Both roads are taken: flips in texts read fine, flips in structure fail.
    EXPECT_GT(failures, 100u);
    EXPECT_GT(clean, 100u);
}
