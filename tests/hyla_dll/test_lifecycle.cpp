// The library's life: unusable before initialize_hyla_dll, set up once, and
// unusable again (with the documented internal error, not a use of freed heaps)
// after finalize_hyla_dll. One test, because the steps only run in this order.

#define HYLA_TEST_NO_SETUP
#include <string>

#include <gtest/gtest.h>

#include "bitSet.h"
#include "hyla.h"
#include "hyla_test_support.h"
#include "javaSignature.h"
#include "linkList.h"
#include "list.h"
#include "memoryBuffer.h"
#include "vector.h"

using hyla_test::failureText;
using hyla_test::internalError;

namespace {

TEST(HylaLifecycle, BeforeSetUpOnceAndAfterTearDown)
{
    const std::string notSetUp = internalError("initialized_dll", "utilities\\include\\linkList");

    // Before set-up: no heap to draw from.
    EXPECT_EQ(0u, failureText([] { delete new HY_LinkList::Node(); }).find(notSetUp));
    EXPECT_EQ(0u, failureText([] {
                      HY_LinkList l;
                      l.append(nullptr);
                  }).find(notSetUp));

    initialize_hyla_dll();
    HY_LinkList::Node *a = new HY_LinkList::Node();
    delete a;
    // A second set-up changes nothing: the same heap hands the freed node back.
    initialize_hyla_dll();
    HY_LinkList::Node *b = new HY_LinkList::Node();
    EXPECT_EQ(a, b);
    delete b;
    EXPECT_EQ(0u, HY_CountLiveObjects());

    // Containers that outlive the library, holding nodes of every kind.
    HY_LinkList *survivor = new HY_LinkList();
    survivor->append(survivor);
    survivor->getEnumeration();
    // (A vector made with new lives in the vector heap itself, so this one is a
    // local, destroyed when the test ends.)
    HY_Vector vector;
    for (int i = 0; i < 300; ++i)
        vector.append(&vector);
    HY_Vector::Enumeration *ve = vector.getEnumeration();
    EXPECT_TRUE(ve->hasMoreElements());
    HY_BitSet *bits = new HY_BitSet(16);
    bits->getEnumeration();
    HY_MemoryBuffer *memory = new HY_MemoryBuffer(true);
    memory->get(10);
    EXPECT_EQ(300u, HY_Signature("(IJ)V").getNumStack() + 297);

    finalize_hyla_dll();
    finalize_hyla_dll();   // a second tear-down does nothing
    initialize_hyla_dll(); // and the library is not set up again

    EXPECT_EQ(0u, failureText([] { delete new HY_LinkList::Node(); }).find(notSetUp));
    EXPECT_EQ(0u, failureText([] {
                      HY_Vector v;
                      v.append(nullptr);
                  }).find(internalError("initialized_dll", "utilities\\include\\list")));
    EXPECT_EQ(0u, failureText([] {
                      HY_Signature("(IJ)V").getNumArguments();
                  }).find(internalError("initialized_dll", "utilities\\include\\list")));
    EXPECT_EQ(0u, failureText([] {
                      HY_MemoryBuffer m;
                      m.get(1);
                  }).find(internalError("initialized_dll", "utilities\\include\\memoryBuffer")));

    // Destroying what outlived the library touches none of the freed heaps (the
    // sanitizer pass is the judge).
    delete survivor;
    delete bits;
    delete memory;
}

} // namespace
