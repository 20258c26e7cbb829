// The constant pool and its entries: slots and write lengths, find-or-add,
// following indexes, the limits of the class-file format, and reading pools.

#include <limits.h>
#include <string.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "classInfo.h"
#include "hyla_class_builder.h"
#include "hyla_test_support.h"

using hyla_test::assertFailed;
using hyla_test::Bytes;
using hyla_test::ClassBuilder;
using hyla_test::DebugLevel;
using hyla_test::failsInLibrary;
using hyla_test::failureText;
using hyla_test::internalError;

namespace {

// A parsed class whose pool the tests extend: #1 Utf8 T, #2 Class T, #3 Utf8
// java/lang/Object, #4 Class java/lang/Object.
class HylaConstantPool : public testing::Test {
protected:
    // The builder gives each klass() call a Utf8 and then a Class entry, so "T" takes #1 and #2
    // and "java/lang/Object" #3 and #4. With slot 0 counted, the pool has size 5 and the first
    // entry a test adds gets index 5.
    void SetUp() override
    {
        ClassBuilder b;
        uint16_t t = b.klass("T");
        uint16_t o = b.klass("java/lang/Object");
        // The bytes are a member rather than a local because the class is handed a pointer into
        // them. They stay in place for the whole test, and TearDown deletes the class before the
        // string goes.
        bytes = b.build(t, o);
        cls = new HY_ClassInfo(long(bytes.size()), &bytes[0], true);
        pool = &cls->getConstantPool();
    }
    void TearDown() override { delete cls; }

    std::string bytes;
    HY_ClassInfo *cls = nullptr;
    HY_ConstantPool *pool = nullptr;
};

// The buffer is sized by getWriteLength() and handed to write() whole, so tests that compare the
// result with other bytes check the computed length along with the content.
std::string writeOf(HY_ClassInfo &c)
{
    std::string out(c.getWriteLength(), '\0');
    c.write(out.size(), &out[0]);
    return out;
}

} // namespace

TEST(HylaConstantPoolShape, FreshPoolHoldsOnlyTheInvalidSlot)
{
    HY_ConstantPool p;
    EXPECT_EQ(1u, p.getSize());
    // Two bytes are the count field alone. Slot 0 is counted in the size but has no bytes in the
    // class file.
    EXPECT_EQ(2u, p.getWriteLength());
    EXPECT_EQ(&HY_ConstantPoolEntry::INVALID_ENTRY, &p[0]);
    EXPECT_EQ(&HY_ConstantPoolEntry::INVALID_ENTRY, &p[1]) << "an index past the end";
    EXPECT_FALSE(HY_ConstantPoolEntry::INVALID_ENTRY.isValid());
    // A write length of 0 lets the invalid entry stand in a slot without changing the pool's
    // length. The second slot of a Long relies on this.
    EXPECT_EQ(0, HY_ConstantPoolEntry::INVALID_ENTRY.getWriteLength());
}

TEST_F(HylaConstantPool, LongTakesTwoSlotsAndNineBytes)
{
    // Size and length are taken first so that the test speaks of growth: from size 5 the Long gets
    // index 5, slot 6 holds the invalid entry and the size becomes 7. The nine bytes are one for
    // the tag and eight for the value.
    uint32_t size = pool->getSize(), length = pool->getWriteLength();
    uint16_t i = pool->addConstantLong(-2);
    EXPECT_EQ(size, i);
    EXPECT_EQ(size + 2, pool->getSize());
    EXPECT_EQ(&HY_ConstantPoolEntry::INVALID_ENTRY, &(*pool)[uint16_t(i + 1)]);
    EXPECT_EQ(length + 9, pool->getWriteLength());
    HY_ConstantLong &l = static_cast<HY_ConstantLong &>((*pool)[i]);
    EXPECT_EQ(-2, l.getValue());
    // As 64 bits, -2 is 0xfffffffffffffffe, which splits into a high word of ones and a low word
    // ending in e. The two halves differ, so swapped words would show.
    EXPECT_EQ(0xffffffffu, l.getHighU4());
    EXPECT_EQ(0xfffffffeu, l.getLowU4());
    // The getter must find the entry just added. The size check after it shows that the lookup
    // took no further slots.
    EXPECT_EQ(i, pool->getConstantLong(-2));
    EXPECT_EQ(size + 2, pool->getSize());
}

TEST_F(HylaConstantPool, FindOrAddReusesWhatAnAddAlwaysMakesAgain)
{
    EXPECT_TRUE(cls->isModified()) << "reading the pool marks the class";
    uint16_t x = pool->getConstantUtf8("x");
    EXPECT_EQ(x, pool->getConstantUtf8("x"));
    // The add function skips the search, so the pool now holds "x" twice under different indexes,
    // and both entries stay readable.
    uint16_t y = pool->addConstantUtf8("x");
    EXPECT_NE(x, y);
    EXPECT_STREQ("x", (*pool)[y].getUtf8());
    EXPECT_EQ(1u, pool->getConstantUtf8("T")) << "a text the class holds";

    uint16_t i = pool->getConstantInteger(-7);
    EXPECT_EQ(i, pool->getConstantInteger(-7));
    EXPECT_EQ(-7, static_cast<HY_ConstantInteger &>((*pool)[i]).getValue());

    // The String and Class getters make their own Utf8 entry even when the text
    // is there already.
    uint32_t size = pool->getSize();
    // With the size at N before the call, the new Utf8 goes to N and the String that points at it
    // to N + 1, which is the index returned. A second call compares texts and finds that String
    // again.
    uint16_t s = pool->getConstantString("x");
    EXPECT_EQ(size + 1, s);
    EXPECT_EQ(size + 2, pool->getSize());
    EXPECT_EQ(CPT_Utf8, (*pool)[uint16_t(size)].getType());
    EXPECT_EQ(s, pool->getConstantString("x"));
    // Entry #2 came with the class and is matched by the text behind its name index, so nothing is
    // added for "T". No Class has the name "x" yet, so the next call makes one.
    EXPECT_EQ(2u, pool->getConstantClass("T"));
    uint16_t c = pool->getConstantClass("x");
    EXPECT_STREQ("x", (*pool)[c].getClassName());
    EXPECT_EQ(c, pool->getConstantClass("x"));
}

TEST_F(HylaConstantPool, MethodrefFromAnEmptyStartAddsSixEntriesInOrder)
{
    uint32_t n = pool->getSize();
    // From a size of 5 the entries land at 5 to 10: class name, Class, descriptor, name,
    // NameAndType, Methodref. The descriptor goes in before the name, and the parts come before
    // the entries that point at them, so the returned index is n + 5.
    uint16_t m = pool->getConstantMethodref("p/C", "m", "(J)I");
    ASSERT_EQ(n + 5, m);
    const HY_ConstantPoolType order[] = {CPT_Utf8, CPT_Class,       CPT_Utf8,
                                         CPT_Utf8, CPT_NameAndType, CPT_Methodref};
    for (uint16_t k = 0; k < 6; ++k)
        EXPECT_EQ(order[k], (*pool)[uint16_t(n + k)].getType()) << k;
    EXPECT_STREQ("(J)I", (*pool)[uint16_t(n + 2)].getUtf8());
    EXPECT_STREQ("m", (*pool)[uint16_t(n + 3)].getUtf8());
    HY_ConstantPoolEntry &ref = (*pool)[m];
    EXPECT_TRUE(ref.isValid());
    EXPECT_STREQ("p/C", ref.getClassName());
    EXPECT_STREQ("m", ref.getName());
    EXPECT_STREQ("(J)I", ref.getSignature().getUtf8());
    // Asking again must match class, name and descriptor together. The size of n + 6 shows that
    // neither the reference nor one of its parts was added twice.
    EXPECT_EQ(m, pool->getConstantMethodref("p/C", "m", "(J)I"));
    EXPECT_EQ(n + 6, pool->getSize());
}

// A descriptor whose class names hold ')' is measured to its end: such a
// reference in the pool is found again, and lookups of others pass over it.
TEST_F(HylaConstantPool, MethodrefLookupsPassDescriptorsWithParenthesesInClassNames)
{
    // The first ')' of this descriptor is at offset 3, inside the class name "a)b". The one that
    // closes the parameter list is at offset 6, so a search for the first ')' would end the
    // parameters too early.
    uint16_t odd = pool->getConstantMethodref("a)b", "m", "(La)b;)La)b;");
    EXPECT_EQ(odd, pool->getConstantMethodref("a)b", "m", "(La)b;)La)b;"));
    uint32_t size = pool->getSize();
    // This search has to get past the odd reference without a match. None of the new reference's
    // texts is in the pool yet, so six entries are added and the last is at size + 5.
    uint16_t plain = pool->getConstantMethodref("p/C", "n", "()V");
    EXPECT_EQ(size + 5, plain);
    EXPECT_EQ(plain, pool->getConstantMethodref("p/C", "n", "()V"));
    EXPECT_STREQ("(La)b;)La)b;", (*pool)[odd].getSignature().getUtf8());
}

// Texts are stored as the class file holds them: UTF-8 up to three bytes a
// character stays, a four-byte character becomes its surrogate pair (three
// bytes each), and text already in that form is found again under either
// spelling. What is not UTF-8 is refused by every text entry point and adds
// nothing.
TEST_F(HylaConstantPool, TextsAreStoredAsModifiedUtf8AndMalformedOnesRefused)
{
    // Worked case: F0 9D 84 9E is U+1D11E. Less 0x10000 that leaves 0xD11E, whose upper ten bits
    // give D834 and lower ten DD1E, stored as ED A0 B4 and ED B4 9E. The last two rows are already
    // in stored form and must not be converted again.
    const struct {
        const char *given;
        const char *stored;
    } kept[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
        {"g\xF0\x9D\x84\x9E!", "g\xED\xA0\xB4\xED\xB4\x9E!"},
        {"\xF4\x8F\xBF\xBF", "\xED\xAF\xBF\xED\xBF\xBF"}, // U+10FFFF
        {"\xED\xA0\xB4\xED\xB4\x9E", "\xED\xA0\xB4\xED\xB4\x9E"},
        {"\xC0\x80", "\xC0\x80"},
    };
    for (const auto &k : kept) {
        SCOPED_TRACE(k.given);
        // The given spelling adds the entry and the stored spelling must find it, so a lookup has
        // to convert its text before it compares. The String getter is held to the same rule.
        uint16_t i = pool->getConstantUtf8(k.given);
        EXPECT_STREQ(k.stored, (*pool)[i].getUtf8());
        EXPECT_EQ(i, pool->getConstantUtf8(k.stored));
        uint16_t s = pool->getConstantString(k.given);
        EXPECT_EQ(s, pool->getConstantString(k.stored));
        EXPECT_STREQ(k.stored, (*pool)[s].getUtf8());
    }
    HY_ConstantUtf8 &e = static_cast<HY_ConstantUtf8 &>((*pool)[pool->addConstantUtf8("x")]);
    uint32_t length = pool->getWriteLength();
    // The length is passed explicitly because the text holds a zero byte, at which a C string
    // would end. That byte is stored as C0 80, so three bytes become four, and the entry that held
    // the one byte of "x" grows by three.
    e.setUtf8(3, std::string("a\0b", 3).c_str());
    // The literal is split before the "b" because a hex escape takes in every hex digit that
    // follows, and \x80b would be read as one escape.
    EXPECT_EQ(std::string("a\xC0\x80") + "b", e.getUtf8());
    EXPECT_EQ(4u, e.getLength());
    EXPECT_EQ(length + 3, pool->getWriteLength());

    // In order: a byte UTF-8 does not use, a stray continuation byte, a lead byte without its
    // continuation, two overlong forms, two sequences cut short, a value just above U+10FFFF, and
    // a five-byte form. C0 80, accepted above, is the one overlong form the class file uses.
    const char *malformed[] = {
        "\xFF",
        "a\x80",
        "\xC0\x41",
        "\xC1\xBF",
        "\xE0\x80\x80",
        "\xE2\x82",
        "\xF0\x9D\x84",
        "\xF4\x90\x80\x80",
        "\xF8\x88\x80\x80\x80",
    };
    // It goes in before the size is noted in the loop. Otherwise a descriptor added by addField
    // could change the count and hide whether the refused name added something.
    pool->getConstantUtf8("I"); // the descriptor of the fields the cases add
    DebugLevel debug(1);
    for (const char *bad : malformed) {
        SCOPED_TRACE(testing::PrintToString(std::string(bad)));
        uint32_t size = pool->getSize();
        HY_ConstantPool *p = pool;
        HY_ClassInfo *c = cls;
        const std::string refused = assertFailed("text is UTF-8", "ClassInfo\\modifiedUtf8");
        // Comparing with 0 asks that the failure text begins with the expected message. The tests
        // that compare with npos accept the message anywhere in the text.
        EXPECT_EQ(0u, failureText([&] { p->getConstantUtf8(bad); }).find(refused));
        EXPECT_EQ(0u, failureText([&] { p->addConstantUtf8(bad); }).find(refused));
        EXPECT_EQ(0u, failureText([&] { p->getConstantString(bad); }).find(refused));
        EXPECT_EQ(0u, failureText([&] { p->getConstantClass(bad); }).find(refused));
        // The class name and descriptor are good here and only the member name is malformed. The
        // size check below therefore also shows that no parts of a half-built reference are left
        // behind.
        EXPECT_EQ(0u,
                  failureText([&] { p->getConstantMethodref("a/B", bad, "()V"); }).find(refused));
        EXPECT_EQ(0u, failureText([&] { c->addField(bad, HY_Signature("I")); }).find(refused));
        EXPECT_EQ(size, pool->getSize());
        HY_ConstantUtf8 *ep = &e;
        EXPECT_EQ(0u, failureText([&] { ep->setUtf8(bad); }).find(refused));
        // The refusal comes before the entry is touched, so it still holds the text set ahead of
        // the loop, whichever malformed text was tried.
        EXPECT_EQ(std::string("a\xC0\x80") + "b", e.getUtf8());
    }
}

TEST_F(HylaConstantPool, EntriesFollowTheirIndexesAndDanglingOnesAreInvalid)
{
    uint16_t utf8 = 1, cls2 = 2;
    struct Case {
        const char *what;
        uint16_t index;
        bool valid;
    } classCases[] = {{"name index 0", 0, false},
                      {"name index past the pool", 900, false},
                      {"name index at a Class", cls2, false},
                      {"name index at a Utf8", utf8, true}};
    for (const Case &k : classCases) {
        // The entry is added whatever its index points at, since a bad index is no error at that
        // point. It shows up when the index is followed: isValid() is false and getClassName()
        // gives null.
        uint16_t c = pool->addConstantClass(k.index);
        EXPECT_EQ(k.valid, (*pool)[c].isValid()) << k.what;
        EXPECT_EQ(k.valid, (*pool)[c].getClassName() != nullptr) << k.what;
    }
    // A reference whose name-and-type index points at a Utf8 entry.
    uint16_t r = pool->addConstantMethodref(cls2, utf8);
    HY_ConstantPoolEntry &ref = (*pool)[r];
    EXPECT_FALSE(ref.isValid());
    // The two halves of a reference are followed separately. The broken name-and-type index makes
    // the entry invalid and its name null, while the class index still leads to #2 and its text
    // "T".
    EXPECT_EQ(nullptr, ref.getName());
    EXPECT_STREQ("T", ref.getClassName());
    HY_ConstantPoolEntry *refp = &ref;
    // A missing name can be told by null, but getSignature() fails inside the library instead.
    // Callers need to check isValid() before they ask for a signature.
    EXPECT_TRUE(failsInLibrary([&] { (void)refp->getSignature(); }));
}

TEST_F(HylaConstantPool, AnEntryAskedForWhatItsKindLacksFails)
{
    DebugLevel debug(1);
    // This pointer is used after the next line adds another entry, so the test relies on entries
    // keeping their addresses while the pool grows.
    HY_ConstantPoolEntry *integer = &(*pool)[pool->addConstantInteger(3)];
    HY_ConstantPoolEntry *str = &(*pool)[pool->addConstantString("s")];
    // The kinds of failure differ: getUtf8() on an Integer reports a failed assertion, while
    // getName() and getClassName() report an internal error. A String does answer getUtf8() with
    // its text, so it is asked for a name instead.
    EXPECT_NE(std::string::npos, failureText([&] {
                                     (void)integer->getUtf8();
                                 }).find(assertFailed("false", HY_CPE_HEADER)));
    EXPECT_NE(std::string::npos, failureText([&] {
                                     (void)str->getName();
                                 }).find(internalError("false", HY_CPE_HEADER)));
    EXPECT_NE(std::string::npos, failureText([&] {
                                     (void)integer->getClassName();
                                 }).find(internalError("false", HY_CPE_HEADER)));
}

TEST_F(HylaConstantPool, Utf8TextsKeepTheWriteLengthAndLongOnesAreRefused)
{
    HY_ConstantUtf8 &u = static_cast<HY_ConstantUtf8 &>((*pool)[pool->addConstantUtf8("abcde")]);
    // The five-letter entry takes 3 + 5 = 8 bytes, and after the change 3 + 2 = 5. The pool's
    // total must follow by the same 3, or a buffer sized from it would not fit what is written.
    uint32_t length = pool->getWriteLength();
    u.setUtf8("ab");
    EXPECT_EQ(length - 3, pool->getWriteLength());
    EXPECT_STREQ("ab", u.getUtf8());
    EXPECT_EQ(5, u.getWriteLength());

    // A text the length field cannot hold is refused whole, never cut.
    std::string big(65536, 'a');
    // 65536 is one more than the two-byte length field can express. Size and length are noted so
    // that the three refusals can be shown to leave the pool as it was.
    uint32_t size = pool->getSize();
    length = pool->getWriteLength();
    HY_ConstantPool *p = pool;
    HY_ConstantUtf8 *up = &u;
    const char *text = big.c_str();
    EXPECT_NE(std::string::npos,
              failureText([&] { p->addConstantUtf8(text); }).find("len <= USHRT_MAX"));
    EXPECT_NE(std::string::npos, failureText([&] { up->setUtf8(text); }).find("len <= USHRT_MAX"));
    // This getter makes a Utf8 entry before its String. The refusal has to come at the first of
    // the two, so that neither is left in the pool.
    EXPECT_NE(std::string::npos,
              failureText([&] { p->getConstantString(text); }).find("len <= USHRT_MAX"));
    EXPECT_EQ(size, pool->getSize());
    EXPECT_EQ(length, pool->getWriteLength());
    EXPECT_STREQ("ab", u.getUtf8());
    // The longest text fits, and its entry's length does not wrap around.
    big.resize(65535);
    length = pool->getWriteLength();
    // 65535 + 3 is 65538, which would come out as 2 in sixteen bits. An entry's write length
    // therefore needs a wider type than its text length.
    EXPECT_EQ(65535u + 3, (*pool)[pool->addConstantUtf8(big.c_str())].getWriteLength());
    EXPECT_EQ(length + 65535 + 3, pool->getWriteLength());
    std::string out = writeOf(*cls);
    HY_ClassInfo again(long(out.size()), &out[0], false);
    // The long text was the last entry added, so it is found at the size less one. Reading it back
    // whole shows that the length field was written without loss.
    EXPECT_EQ(65535u, strlen(again.getConstantPool()[uint16_t(pool->getSize() - 1)].getUtf8()));
}

TEST_F(HylaConstantPool, PoolStopsAtTheCountTheClassFileCanHold)
{
    // The count in the class file has two bytes and includes slot 0, so the size may reach 65535.
    // The loop stops one short, which leaves room for a one-slot entry but not for a Long.
    while (pool->getSize() < USHRT_MAX - 1)
        pool->addConstantInteger(long(pool->getSize()));
    ASSERT_EQ(65534u, pool->getSize());
    uint32_t length = pool->getWriteLength();
    HY_ConstantPool *p = pool;
    {
        // The debug level is held for this block alone, where the exact assertion text matters.
        // The refusals further down are checked with failsInLibrary, which asks for no particular
        // text.
        DebugLevel debug(1);
        EXPECT_NE(std::string::npos,
                  failureText([&] {
                      // A Long would take the size from 65534 to 65536. The refusal must undo or
                      // precede the growth, as the unchanged size and the index the next Integer
                      // gets both show.
                      p->addConstantLong(1);
                  }).find(assertFailed("pool.getSize() <= USHRT_MAX", "ClassInfo\\constantPool")));
    }
    EXPECT_EQ(65534u, pool->getSize());
    // The last free slot is 65534. The value -1 was not used by the filling loop, so the read at
    // the end can recognise this entry.
    EXPECT_EQ(65534u, pool->addConstantInteger(-1));
    EXPECT_TRUE(failsInLibrary([&] { p->addConstantUtf8("one more"); }));
    EXPECT_TRUE(failsInLibrary([&] { p->getConstantMethodref("a/B", "c", "()V"); }));
    EXPECT_EQ(65535u, pool->getSize());
    // An Integer takes five bytes, and it is the only add that succeeded since the length was
    // noted. The refused Long, Utf8 and Methodref must not have been counted.
    EXPECT_EQ(length + 5, pool->getWriteLength());

    // The full pool still writes, and reads back with the same count.
    std::string out = writeOf(*cls);
    HY_ClassInfo again(long(out.size()), &out[0], false);
    EXPECT_EQ(65535u, again.getConstantPool().getSize());
    EXPECT_EQ(-1, static_cast<HY_ConstantInteger &>(again.getConstantPool()[65534]).getValue());
}

TEST(HylaConstantPoolRead, CountOfOneReadsNoEntry)
{
    // With no entries the builder writes a count of 1, which stands for slot 0 alone. The reader
    // must take that as an empty pool and not look for a first tag.
    std::string bytes = ClassBuilder().build(0, 0);
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    EXPECT_EQ(1u, c.getConstantPool().getSize());
    EXPECT_EQ(2u, c.getConstantPool().getWriteLength());
}

// Also after entries the pool reads: the fuzz target found an unknown tag
// there taken for a tag before it was checked (its input is among the target's
// seeds, replayed under clang's undefined-behaviour checks).
TEST(HylaConstantPoolRead, TagsTheFormatDoesNotKnowAreRefused)
{
    DebugLevel debug(1);
    const struct {
        unsigned tag;
        bool afterEntries;
    } cases[] = {{0, false},  {2, false},   {13, false}, {14, false},
                 {21, false}, {200, false}, {237, true}, {13, true}};
    for (const auto &k : cases) {
        const unsigned tag = k.tag;
        ClassBuilder b;
        // These two entries fill slots 1 to 3, so the reader has already passed good entries of
        // one and two slots when it meets the unknown tag at slot 4.
        if (k.afterEntries) {
            b.utf8("x");
            b.longConst(1);
        }
        b.rawEntry(Bytes().u1(tag).u2(1));
        std::string bytes = b.build(0, 0);
        // The constructor stands outside the lambda, so building the object on these bytes must
        // succeed and the refusal has to come from parse().
        HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
        HY_ClassInfo *cp = &c;
        EXPECT_NE(std::string::npos,
                  failureText([&] { cp->parse(); }).find("tag < CPT_MAX && HY_ConstantPool::"))
            << tag;
    }
}

TEST(HylaConstantPoolRead, LongWhoseSecondSlotLiesPastTheCountIsRefused)
{
    ClassBuilder b;
    b.utf8("x");
    b.longConst(5);
    std::string bytes = b.build(0, 0);
    // The count says the Long is the last slot: it needs one more.
    bytes[8] = 0;
    // Bytes 8 and 9 are the count, after four bytes of magic and four of version. "x" is at slot 1
    // and the Long at 2, so a count of 3 ends the pool at the Long and leaves no slot for its
    // second half.
    bytes[9] = 3;
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    HY_ClassInfo *cp = &c;
    EXPECT_TRUE(failsInLibrary([&] { cp->parse(); }));
    // The same bytes with the right count of 4 are accepted, which shows that the count alone
    // caused the refusal. Asking for the pool is enough to have it read, without a call to
    // parse().
    bytes[9] = 4;
    HY_ClassInfo d(long(bytes.size()), &bytes[0], true);
    EXPECT_EQ(4u, d.getConstantPool().getSize());
}

TEST(HylaConstantPoolRead, EntriesOfLaterVersionsAreKeptAndWrittenBack)
{
    ClassBuilder b(61);
    uint16_t name = b.utf8("run");
    uint16_t desc = b.utf8("()V");
    // The entries are given as raw bytes, a tag followed by its fields. The expected lengths below
    // follow from that: a MethodHandle is 1 + 1 + 2 = 4 bytes, a one-index entry 3 and a two-index
    // entry 5.
    uint16_t nat = b.rawEntry(Bytes().u1(12).u2(name).u2(desc));
    uint16_t self = b.klass("p/Q");
    uint16_t mref = b.rawEntry(Bytes().u1(10).u2(self).u2(nat));
    uint16_t handle = b.rawEntry(Bytes().u1(15).u1(6).u2(mref));
    uint16_t type = b.rawEntry(Bytes().u1(16).u2(desc));
    uint16_t dyn = b.rawEntry(Bytes().u1(17).u2(0).u2(nat));
    uint16_t indy = b.rawEntry(Bytes().u1(18).u2(1).u2(nat));
    uint16_t module = b.rawEntry(Bytes().u1(19).u2(name));
    uint16_t package = b.rawEntry(Bytes().u1(20).u2(name));
    std::string bytes = b.build(self, 0);
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    HY_ConstantPool &p = c.getConstantPool();
    const struct {
        uint16_t index;
        HY_ConstantPoolType tag;
        uint16_t length;
    } expected[] = {{handle, CPT_MethodHandle, 4}, {type, CPT_MethodType, 3},
                    {dyn, CPT_Dynamic, 5},         {indy, CPT_InvokeDynamic, 5},
                    {module, CPT_Module, 3},       {package, CPT_Package, 3}};
    for (const auto &e : expected) {
        EXPECT_EQ(e.tag, p[e.index].getType()) << e.index;
        EXPECT_EQ(e.length, p[e.index].getWriteLength()) << e.index;
        // Validity rests on the pool here. The test gives the class no bootstrap methods, yet the
        // entries that carry a bootstrap index count as valid.
        EXPECT_TRUE(p[e.index].isValid()) << e.index;
    }
    EXPECT_EQ(6, static_cast<HY_ConstantMethodHandle &>(p[handle]).getReferenceKind());
    EXPECT_EQ(mref, static_cast<HY_ConstantMethodHandle &>(p[handle]).getReferenceIndex());
    // The InvokeDynamic entry was given bootstrap index 1 and the Dynamic one 0, so a field left
    // at zero would not pass for one that was read.
    EXPECT_EQ(1, static_cast<HY_ConstantDynamicRef &>(p[indy]).getBootstrapIndex());
    EXPECT_EQ(name, static_cast<HY_ConstantIndexed &>(p[package]).getTargetIndex());
    EXPECT_EQ(bytes, writeOf(c));
}

TEST(HylaConstantPoolEntries, UnboundEntriesSeeOnlyTheInvalidEntry)
{
    HY_ConstantClass *c = new HY_ConstantClass();
    HY_ConstantRef *r = new HY_ConstantMethodref();
    // The raw setter works without a pool because it stores the number and nothing else. The index
    // then leads to the invalid entry, since there is no pool to look it up in.
    c->setClassNameIndex0(1);
    EXPECT_FALSE(c->isValid());
    EXPECT_EQ(nullptr, c->getClassName());
    EXPECT_FALSE(r->isValid());
    EXPECT_EQ(&HY_ConstantPoolEntry::INVALID_ENTRY, &c->getEntry(1));
    // The marking setters need a pool and its class.
    EXPECT_NE(std::string::npos, failureText([&] {
                                     c->setClassNameIndex(2);
                                 }).find(internalError("pool != NULL", HY_CPE_HEADER)));
    // The index is still 1, not 2: the setter fails while looking for its pool, before it stores.
    // A failed edit thus leaves the entry unchanged.
    EXPECT_EQ(1, c->getClassNameIndex());
    EXPECT_NE(std::string::npos, failureText([&] {
                                     (void)r->getConstantPool();
                                 }).find(internalError("pool != NULL", HY_CPE_HEADER)));
    // These entries were made with new and joined no pool, so the test has to delete them itself.
    delete c;
    delete r;
}

TEST(HylaConstantPoolEntries, EmptyTextAndNumbersReadAsWritten)
{
    ClassBuilder b;
    uint16_t empty = b.utf8("");
    uint16_t i = b.integer(0x80000000u);
    uint16_t l = b.longConst(0x0123456789abcdefULL);
    uint16_t f = b.rawEntry(Bytes().u1(4).u4(0x3f800000u));
    uint16_t d = b.rawEntry(Bytes().u1(6).u4(0x40000000u).u4(1));
    uint16_t after = b.rawEntry(Bytes().u1(1).u2(0));
    std::string bytes = b.build(0, 0);
    // The Double given raw was counted as one slot: the count gains its second.
    bytes[9] = char(bytes[9] + 1);
    // The builder counted slots up to 7, but the Double takes 6 and 7, which moves the last Utf8
    // to 8. With the count raised from 8 to 9 the reader takes in that last entry too.
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    HY_ConstantPool &p = c.getConstantPool();
    EXPECT_STREQ("", p[empty].getUtf8());
    // Tag and length field make three bytes even with no text after them.
    EXPECT_EQ(3u, p[empty].getWriteLength());
    // The four bytes 80 00 00 00 have the sign bit set and must come out as the lowest 32-bit
    // value, not as 2147483648.
    EXPECT_EQ(-2147483648L, static_cast<HY_ConstantInteger &>(p[i]).getValue());
    EXPECT_EQ(0x0123456789abcdefLL, static_cast<HY_ConstantLong &>(p[l]).getValue());
    // Float and Double are checked by their raw words, so the comparison does not depend on
    // floating-point conversion.
    EXPECT_EQ(0x3f800000u, static_cast<HY_ConstantNumber &>(p[f]).getValueU4());
    EXPECT_EQ(CPT_Double, p[d].getType());
    EXPECT_EQ(1u, static_cast<HY_ConstantDNumber &>(p[d]).getLowU4());
    // The builder returned 7 for this entry, and its true slot is one higher. Finding a Utf8 there
    // shows that the reader stepped over both slots of the Double.
    EXPECT_EQ(CPT_Utf8, p[uint16_t(after + 1)].getType());
    EXPECT_EQ(bytes, writeOf(c));
}

namespace {

// A class whose pool is reached without parsing it and whose modified mark can
// be cleared, to see which edits set the mark (a parse sets it anyway).
class OpenClass : public HY_ClassInfo {
public:
    OpenClass(long n, char *bytes) : HY_ClassInfo(n, bytes, true) {}
    // Gives out the member itself, because getConstantPool() would read the class and set the mark
    // these tests watch.
    HY_ConstantPool &pool() { return constant_pool; }
    // Only the one bit is cleared, so whatever else is kept in the state stays as it is.
    void clearModified() { state &= ~MODIFIED; }
};

} // namespace

// The entry setters mark their class modified before they store; the setters
// ending in 0, and the Utf8 text setter, only store.
TEST(HylaConstantPoolEntries, SettersMarkTheClassModified)
{
    ClassBuilder b;
    uint16_t t = b.klass("T");
    std::string bytes = b.build(t, 0);
    OpenClass c(long(bytes.size()), &bytes[0]);
    HY_ConstantPool &pool = c.pool();
    // The references taken here are used after more entries have been added, which again needs
    // entries to keep their addresses. The indexes need not lead anywhere sensible, since the
    // cases look only at the stored numbers.
    auto &cls = static_cast<HY_ConstantClass &>(pool[pool.addConstantClass(uint16_t(1))]);
    auto &str = static_cast<HY_ConstantString &>(pool[pool.addConstantString(uint16_t(1))]);
    auto &num = static_cast<HY_ConstantInteger &>(pool[pool.addConstantInteger(1)]);
    auto &big = static_cast<HY_ConstantLong &>(pool[pool.addConstantLong(1)]);
    auto &nat = static_cast<HY_ConstantNameAndType &>(pool[pool.addConstantNameAndType(1, 1)]);
    auto &ref = static_cast<HY_ConstantRef &>(pool[pool.addConstantFieldref(1, 1)]);
    auto &text = static_cast<HY_ConstantUtf8 &>(pool[pool.addConstantUtf8("u")]);
    // Marking setters store 9 and raw ones 8, so no case can pass on the value an earlier one
    // left. The Long gets 9 shifted by 40, which puts 2304 in the high word and 0 in the low one
    // and so tests the upper half.
    const struct {
        const char *what;
        std::function<void()> edit;
        std::function<bool()> stored;
        bool marks;
    } cases[] = {
        {"class name index", [&] { cls.setClassNameIndex(9); },
         [&] { return cls.getClassNameIndex() == 9; }, true},
        {"class name index 0", [&] { cls.setClassNameIndex0(8); },
         [&] { return cls.getClassNameIndex() == 8; }, false},
        {"string index", [&] { str.setUtf8Index(9); }, [&] { return str.getUtf8Index() == 9; },
         true},
        {"string index 0", [&] { str.setUtf8Index0(8); }, [&] { return str.getUtf8Index() == 8; },
         false},
        {"integer", [&] { num.setValue(9); }, [&] { return num.getValue() == 9; }, true},
        {"integer 0", [&] { num.setValue0(8); }, [&] { return num.getValue() == 8; }, false},
        {"long", [&] { big.setValue(int64_t(9) << 40); },
         [&] { return big.getValue() == int64_t(9) << 40; }, true},
        {"long 0", [&] { big.setValue0(8); }, [&] { return big.getValue() == 8; }, false},
        {"name", [&] { nat.setNameIndex(9); }, [&] { return nat.getNameIndex() == 9; }, true},
        {"type", [&] { nat.setTypeIndex(9); }, [&] { return nat.getTypeIndex() == 9; }, true},
        {"name 0", [&] { nat.setNameIndex0(8); }, [&] { return nat.getNameIndex() == 8; }, false},
        {"type 0", [&] { nat.setTypeIndex0(8); }, [&] { return nat.getTypeIndex() == 8; }, false},
        {"ref class", [&] { ref.setClassIndex(9); }, [&] { return ref.getClassIndex() == 9; },
         true},
        {"ref name and type", [&] { ref.setNameAndTypeIndex(9); },
         [&] { return ref.getNameAndTypeIndex() == 9; }, true},
        {"ref class 0", [&] { ref.setClassIndex0(8); }, [&] { return ref.getClassIndex() == 8; },
         false},
        {"ref name and type 0", [&] { ref.setNameAndTypeIndex0(8); },
         [&] { return ref.getNameAndTypeIndex() == 8; }, false},
        {"utf8 text", [&] { text.setUtf8("v"); }, [&] { return strcmp(text.getUtf8(), "v") == 0; },
         false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        // The adds above marked the class, and so may the case before, so the mark is cleared
        // right before each edit. What is seen afterwards comes from that edit alone.
        c.clearModified();
        k.edit();
        EXPECT_TRUE(k.stored());
        EXPECT_EQ(k.marks, c.isModified());
    }
    c.clearModified();
    pool.addConstantUtf8("w");
    EXPECT_TRUE(c.isModified()) << "every entry added marks the class";
}

// A pool that was read is written as its bytes stood until an entry changes;
// each kind of change, the raw setters and assignment included, reaches the
// written class.
TEST(HylaConstantPoolEntries, ChangesToAReadPoolAreWritten)
{
    ClassBuilder b;
    uint16_t t = b.klass("T");
    uint16_t u = b.utf8("u");
    uint16_t s = b.rawEntry(Bytes().u1(8).u2(u));
    uint16_t i = b.integer(7);
    uint16_t i2 = b.integer(8);
    uint16_t l = b.longConst(5);
    uint16_t nat = b.rawEntry(Bytes().u1(12).u2(u).u2(u));
    uint16_t ref = b.rawEntry(Bytes().u1(9).u2(t).u2(nat));
    const std::string bytes = b.build(t, 0);
    // The return type is spelled out because a lambda would otherwise return the entry by value,
    // and an edit would go to a copy instead of the pool.
    auto entry = [](HY_ClassInfo &c, uint16_t n) -> HY_ConstantPoolEntry & {
        return c.getConstantPool()[n];
    };
    // The two functions of a case run on different objects: the edit on the class that was read,
    // the check on a second class made from its output. A change that stayed in memory would fail
    // the check.
    const struct {
        const char *what;
        std::function<void(HY_ClassInfo &)> edit;
        std::function<bool(HY_ClassInfo &)> written;
    } cases[] = {
        {"class name index 0",
         [&](HY_ClassInfo &c) {
             static_cast<HY_ConstantClass &>(entry(c, t)).setClassNameIndex0(u);
         },
         [&](HY_ClassInfo &c) {
             return static_cast<HY_ConstantClass &>(entry(c, t)).getClassNameIndex() == u;
         }},
        {"string index",
         [&](HY_ClassInfo &c) { static_cast<HY_ConstantString &>(entry(c, s)).setUtf8Index(1); },
         [&](HY_ClassInfo &c) {
             return static_cast<HY_ConstantString &>(entry(c, s)).getUtf8Index() == 1;
         }},
        {"integer 0",
         [&](HY_ClassInfo &c) { static_cast<HY_ConstantInteger &>(entry(c, i)).setValue0(9); },
         [&](HY_ClassInfo &c) {
             return static_cast<HY_ConstantInteger &>(entry(c, i)).getValue() == 9;
         }},
        {"long 0",
         [&](HY_ClassInfo &c) { static_cast<HY_ConstantLong &>(entry(c, l)).setValue0(6); },
         [&](HY_ClassInfo &c) {
             return static_cast<HY_ConstantLong &>(entry(c, l)).getValue() == 6;
         }},
        {"name and type 0",
         [&](HY_ClassInfo &c) {
             static_cast<HY_ConstantNameAndType &>(entry(c, nat)).setTypeIndex0(1);
         },
         [&](HY_ClassInfo &c) {
             return static_cast<HY_ConstantNameAndType &>(entry(c, nat)).getTypeIndex() == 1;
         }},
        {"reference 0",
         [&](HY_ClassInfo &c) {
             static_cast<HY_ConstantRef &>(entry(c, ref)).setNameAndTypeIndex0(1);
         },
         [&](HY_ClassInfo &c) {
             return static_cast<HY_ConstantRef &>(entry(c, ref)).getNameAndTypeIndex() == 1;
         }},
        {"utf8 text",
         [&](HY_ClassInfo &c) { static_cast<HY_ConstantUtf8 &>(entry(c, u)).setUtf8("vw"); },
         [&](HY_ClassInfo &c) { return strcmp(entry(c, u).getUtf8(), "vw") == 0; }},
        {"assignment",
         [&](HY_ClassInfo &c) {
             // Assignment goes through no setter, yet it must have the same effect: the entry
             // holding 7 takes the value 8 from its neighbour, and the written class has to show
             // it.
             static_cast<HY_ConstantInteger &>(entry(c, i)) =
                 static_cast<HY_ConstantInteger &>(entry(c, i2));
         },
         [&](HY_ClassInfo &c) {
             return static_cast<HY_ConstantInteger &>(entry(c, i)).getValue() == 8;
         }},
    };
    {
        std::string copy = bytes;
        HY_ClassInfo c(long(copy.size()), &copy[0], false);
        // No slot is asked for between reading and writing, so this covers the path on which the
        // pool's bytes go out as they came in.
        c.parse();
        EXPECT_EQ(bytes, writeOf(c)) << "a pool nothing changed writes as read";
    }
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        // Each case works on its own copy of the bytes, so the original stays intact for the
        // comparison below and for the next case.
        std::string copy = bytes;
        std::string out;
        {
            HY_ClassInfo c(long(copy.size()), &copy[0], false);
            c.parse();
            k.edit(c);
            out = writeOf(c);
        }
        // If the edit went unnoticed, the pool would be written as read and the output would equal
        // the input. Checking this first separates a lost change from one written wrongly.
        ASSERT_NE(bytes, out);
        HY_ClassInfo again(long(out.size()), &out[0], false);
        EXPECT_TRUE(k.written(again));
    }
}

// An entry added to a read pool before any slot was asked for: the pool is
// written entry by entry, and every slot read is written with it.
TEST(HylaConstantPoolRead, AnAddBeforeAnySlotIsAskedForWritesEverySlot)
{
    ClassBuilder b;
    uint16_t t = b.klass("T");
    uint16_t u = b.utf8("u");
    uint16_t l = b.longConst(5);
    std::string bytes = b.build(t, 0);
    std::string out;
    uint16_t added = 0;
    {
        std::string copy = bytes;
        HY_ClassInfo c(long(copy.size()), &copy[0], false);
        c.parse();
        // This add is the first use of the pool after the parse. The five slots read before it
        // must still be filled in from the bytes, or the output would lack their content.
        added = c.getConstantPool().addConstantInteger(3);
        out = writeOf(c);
    }
    // The growth is the five bytes of the new Integer and nothing else. The checks after it read
    // the old entries back by their old indexes, so their slots did not move either.
    ASSERT_EQ(bytes.size() + 5, out.size());
    HY_ClassInfo again(long(out.size()), &out[0], false);
    HY_ConstantPool &p = again.getConstantPool();
    EXPECT_EQ(CPT_Class, p[t].getType());
    EXPECT_STREQ("u", p[u].getUtf8());
    EXPECT_EQ(5, static_cast<HY_ConstantLong &>(p[l]).getValue());
    EXPECT_EQ(3, static_cast<HY_ConstantInteger &>(p[added]).getValue());
}

// However a read pool's slots are reached (by index, in a walk of every slot,
// through the lists by tag or a find-or-add getter, in any order), each slot
// gives one entry, the same one every time, numbered as its slot and of the
// kind its tag byte says.
TEST(HylaConstantPoolRead, EachSlotGivesOneEntryHoweverItIsReached)
{
    ClassBuilder b;
    uint16_t t = b.klass("T");
    uint16_t u = b.utf8("u");
    uint16_t l = b.longConst(5);
    uint16_t s = b.rawEntry(Bytes().u1(8).u2(u));
    uint16_t last = b.utf8("last");
    std::string bytes = b.build(t, 0);
    // Each row is a different first contact with a freshly read pool. The checks after it are the
    // same for all rows, so the entries may not depend on which route came first.
    const struct {
        const char *what;
        std::function<void(HY_ConstantPool &)> first;
    } orders[] = {
        {"by index, last slot first", [&](HY_ConstantPool &p) { (void)p[last]; }},
        {"lists by tag", [](HY_ConstantPool &p) { (void)p.getEntryByType(CPT_String); }},
        {"find-or-add", [](HY_ConstantPool &p) { EXPECT_EQ(1u, p.getConstantUtf8("T")); }},
        {"an add", [](HY_ConstantPool &p) { (void)p.addConstantInteger(3); }},
    };
    for (const auto &o : orders) {
        SCOPED_TRACE(o.what);
        std::string copy = bytes;
        HY_ClassInfo c(long(copy.size()), &copy[0], false);
        c.parse();
        HY_ConstantPool &p = c.getConstantPool();
        o.first(p);
        // Sixteen places are enough: the pool has slots 0 to 7, and the row that adds an Integer
        // brings it to 8. Slot 0 is left out of the loop below and its place stays null.
        HY_ConstantPoolEntry *at[16] = {};
        for (uint32_t n = 1; n < p.getSize(); ++n)
            at[n] = &p[uint16_t(n)];
        HY_Vector::Enumeration *e = p.getEnumeration();
        // The walk visits slot 0 and the second slot of the Long too, so the counter stays equal
        // to the slot number. The Long is at 4, and slots 0 and 5 are the two that must give the
        // Invalid type.
        for (uint16_t n = 0; e->hasMoreElements(); ++n) {
            auto *entry = static_cast<HY_ConstantPoolEntry *>(e->nextElement());
            if (n == 0 || n == l + 1) {
                EXPECT_EQ(CPT_Invalid, entry->getType()) << n;
                continue;
            }
            // Comparing addresses rather than contents shows that the walk hands out the same
            // objects as the index did and makes no second entry for a slot.
            EXPECT_EQ(at[n], entry) << n;
            EXPECT_EQ(n, entry->getIndex());
        }
        EXPECT_EQ(CPT_Class, p[t].getType());
        EXPECT_STREQ("u", p[u].getUtf8());
        EXPECT_EQ(5, static_cast<HY_ConstantLong &>(p[l]).getValue());
        EXPECT_STREQ("u", p[s].getUtf8());
        EXPECT_STREQ("last", p[last].getUtf8());
        // The find-or-add getters have to arrive at the entries already handed out: "u" at its own
        // slot with the same address, and the String that points at it under its old index instead
        // of a new one.
        EXPECT_EQ(at[u], &p[uint16_t(p.getConstantUtf8("u"))]);
        EXPECT_EQ(s, p.getConstantString("u"));
    }
}
