// The class file: validation of Code attributes as the class is read, the
// version gate, attribute order on writing, the write-length contract, the
// broken state after a failed read, isValid, and the class's queries and edits.

#include <string.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "byteCodeOStream.h"
#include "classInfo.h"
#include "hyla_class_builder.h"
#include "hyla_test_support.h"
#include "ov_test_support.h"

using hyla_test::assertFailed;
using hyla_test::Bytes;
using hyla_test::ClassBuilder;
using hyla_test::DebugLevel;
using hyla_test::failsInLibrary;
using hyla_test::failureText;
using hyla_test::internalError;

namespace {

// The place name that failed checks of the class itself carry; checks made in members and line
// tables report under names of their own.
const char *const SRC = "ClassInfo\\classInfo";

// The buffer is sized by getWriteLength because write insists on exactly that length. For a class
// not yet read, the result is the input bytes as they were given.
std::string writeOf(HY_ClassInfo &c)
{
    std::string out(c.getWriteLength(), '\0');
    c.write(out.size(), &out[0]);
    return out;
}

// Warnings and errors stay recorded until cleared, so a leftover from one case would satisfy
// HY_HasWarning or HY_HasError in the next. The loops run until both records are empty.
void clearRecords()
{
    while (HY_HasWarning())
        HY_ClearLastWarning();
    while (HY_HasError())
        HY_ClearLastError();
}

// The failure text of reading the class, "<no failure>" when it reads.
std::string parseFailure(std::string bytes)
{
    // Many of the checks met while reading are assertions, whose text appears only with the debug
    // level raised.
    DebugLevel debug(1);
    // The true asks for a copy of the bytes, so reading leaves the string alone. The string must
    // not be empty, as its first byte is addressed.
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    HY_ClassInfo *cp = &c;
    return failureText([&] { cp->parse(); });
}

// One method with a Code attribute, to be varied by the validation cases.
struct CodeCase {
    const char *what;
    uint16_t flags;
    const char *name;
    const char *desc;
    uint16_t locals;
    // The range is half-open: start is covered, end is not, so end may equal the code length while
    // the handler may not. An empty vector means no exception table entry.
    std::vector<uint16_t> handler; // start, end, handler, catch type (0xffff: pool size)
    const char *failure;           // the failed check's text, or nullptr
};

// Builds a class with one method whose code is 10 bytes long and whose stack size is 2; flags,
// name, descriptor, locals and handler come from the case. Position 10 is thus the first one
// outside the code.
std::string codeClass(const CodeCase &k)
{
    ClassBuilder b;
    uint16_t self = b.klass("V");
    uint16_t super = b.klass("java/lang/Object");
    uint16_t code = b.utf8("Code");
    uint16_t name = b.utf8(k.name);
    uint16_t desc = b.utf8(k.desc);
    std::vector<std::vector<uint16_t>> handlers;
    // The 0xffff is replaced by the pool count, the first index outside the pool. This must come
    // after the last entry has been added, since each new entry raises the count.
    if (!k.handler.empty()) {
        std::vector<uint16_t> h = k.handler;
        if (h[3] == 0xffff)
            h[3] = b.poolCount();
        handlers.push_back(h);
    }
    b.method(k.flags, name, desc,
             {ClassBuilder::attribute(
                 code, ClassBuilder::code(2, k.locals, std::string(10, '\0'), handlers))});
    return b.build(self, super);
}

// An int takes one argument slot, so n is also the number of slots the descriptor needs in a
// static method.
std::string manyInts(int n)
{
    return "(" + std::string(size_t(n), 'I') + ")V";
}

} // namespace

TEST(HylaClassFile, CodeIsValidatedAsTheClassIsRead)
{
    // The cases keep pointers from c_str(), so both strings have to outlive the table.
    const std::string ints256 = manyInts(256), ints255 = manyInts(255);
    // Argument slots decide the smallest number of locals: a long or double counts two, and an
    // instance method adds one for this. (JJ)V gives 2 + 2 + 1 = 5, so 5 locals pass and 4 fail.
    // The case with 256 slots has 300 locals, so that the limit of 255 is what fails and not the
    // comparison with the locals.
    const CodeCase cases[] = {
        {"a range may end at the code length", 1, "m", "()V", 1, {0, 10, 5, 0}, nullptr},
        {"a handler at the code length", 1, "m", "()V", 1, {0, 5, 10, 0}, "handler < codelength"},
        {"a range that starts where it ends",
         1,
         "m",
         "()V",
         1,
         {3, 3, 5, 0},
         "(start >= 0) && (start < end)"},
        {"a catch type equal to the pool size",
         1,
         "m",
         "()V",
         1,
         {0, 5, 5, 0xffff},
         "(catchtype >= 0) && (catchtype < poolsize)"},
        {"two longs and this need five locals", 1, "m", "(JJ)V", 5, {}, nullptr},
        {"two longs and this in four locals", 1, "m", "(JJ)V", 4, {}, "num_locs >= args_size"},
        {"a static double needs two", 8, "m", "(D)V", 1, {}, "num_locs >= args_size"},
        {"the class initialiser needs none", 8, "<clinit>", "()V", 0, {}, nullptr},
        {"an initialiser not marked static counts no this", 0, "<clinit>", "()V", 0, {}, nullptr},
        {"255 argument slots", 8, "m", ints255.c_str(), 255, {}, nullptr},
        {"256 argument slots", 8, "m", ints256.c_str(), 300, {}, "args_size <= 255"},
    };
    for (const CodeCase &k : cases) {
        std::string bytes = codeClass(k);
        std::string text = parseFailure(bytes);
        if (k.failure == nullptr) {
            EXPECT_EQ("<no failure>", text) << k.what;
        } else {
            EXPECT_NE(std::string::npos, text.find(assertFailed(k.failure, SRC))) << k.what << text;
        }
        // The read above may have left records, and the warning expected below must come from
        // isValid alone.
        clearRecords();
        // A second object is needed because the first one was consumed by parseFailure; isValid
        // reads this one itself.
        HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
        EXPECT_EQ(k.failure == nullptr, c.isValid()) << k.what;
        // An invalid class makes isValid return false and record a warning with code 1, without
        // the failure reaching the caller.
        EXPECT_EQ(k.failure != nullptr, HY_HasWarning() != 0) << k.what;
        if (k.failure != nullptr) {
            HY_ErrorMsg w = HY_GetLastWarning();
            EXPECT_EQ(1, w.code);
            EXPECT_STREQ("Class failed isValid() check", w.text);
        }
        clearRecords();
    }
}

TEST(HylaClassFile, ExceptionsAttributesAreCheckedOnlyWithCode)
{
    // Four combinations: with and without a Code attribute, each with a bad index and with a short
    // table. Both tables are malformed, yet they matter only when the method has code.
    for (bool withCode : {true, false}) {
        for (bool truncated : {false, true}) {
            ClassBuilder b;
            uint16_t self = b.klass("E");
            uint16_t code = b.utf8("Code");
            uint16_t exceptions = b.utf8("Exceptions");
            uint16_t name = b.utf8("m");
            uint16_t desc = b.utf8("()V");
            // Names a missing entry, or claims two entries and holds one.
            Bytes table = truncated ? Bytes().u2(2).u2(self) : Bytes().u2(1).u2(900);
            std::vector<Bytes> attrs = {ClassBuilder::attribute(exceptions, table)};
            if (withCode)
                attrs.insert(attrs.begin(),
                             ClassBuilder::attribute(
                                 code, ClassBuilder::code(0, 1, std::string(1, '\xb1'))));
            // Without code the flags are 0x401, public abstract; with code the method is plain
            // public.
            b.method(withCode ? 1 : 0x401, name, desc, attrs);
            std::string text = parseFailure(b.build(self, 0));
            if (!withCode) {
                // With no Code attribute the malformed table goes through the read unnoticed, in
                // both forms.
                EXPECT_EQ("<no failure>", text) << truncated;
            } else if (truncated) {
                // The table is 4 bytes long: a count of 2 and one index. The second index would be
                // read at offset 4, and 4 + 2 exceeds 4.
                EXPECT_NE(std::string::npos, text.find("offset >= 0 && offset + 2 <= buflen"))
                    << text;
            } else {
                // Index 900 lies far beyond the few entries of this pool.
                EXPECT_NE(std::string::npos, text.find(assertFailed("except < poolsize", SRC)))
                    << text;
            }
        }
    }
}

TEST(HylaClassFile, CodeWhosePartsRunPastTheAttributeFails)
{
    // This builder holds the shared pool entries and gets no method itself; the loop copies it, so
    // each case yields a class with a single method.
    ClassBuilder b;
    uint16_t self = b.klass("K");
    uint16_t code = b.utf8("Code");
    uint16_t name = b.utf8("m");
    uint16_t desc = b.utf8("()V");
    uint16_t lines = b.utf8("LineNumberTable");
    Bytes good = ClassBuilder::code(1, 1, std::string(4, '\0'));
    // Each failure is a fragment of the check's text, looked up anywhere in the output. The
    // exception table case claims three entries but carries one of 8 bytes and 2 bytes of a
    // second. The nested attribute claims 50 bytes and has 2.
    struct {
        const char *what;
        Bytes body;
        const char *failure;
    } cases[] = {
        {"a code length past the attribute", Bytes().u2(1).u2(1).u4(400).raw(std::string(8, '\0')),
         "CODE_HEADER_LENGTH + code_length <= getAttributeLength()"},
        {"a fixed part longer than the attribute", Bytes().u2(1).u2(1), "CODE_HEADER_LENGTH"},
        {"an exception table past the attribute",
         Bytes().u2(1).u2(1).u4(1).u1(0xb1).u2(3).u2(0).u2(1).u2(0).u2(0).u2(0),
         "offset + 2 <= buflen"},
        {"a byte left after the nested attributes", Bytes().raw(good).u1(0), "bcs.eos()"},
        {"a nested attribute past the Code attribute",
         Bytes().u2(1).u2(1).u4(1).u1(0xb1).u2(0).u2(1).u2(lines).u4(50).u2(0),
         "currpos <= buflen"},
    };
    for (const auto &k : cases) {
        ClassBuilder c = b;
        c.method(1, name, desc, {ClassBuilder::attribute(code, k.body)});
        std::string text = parseFailure(c.build(self, 0));
        EXPECT_NE(std::string::npos, text.find(k.failure)) << k.what << ": " << text;
    }
}

TEST(HylaClassFile, OnlyVersionsFrom45OnAreRead)
{
    // 44 lies just below the limit and 45 on it; 0xffff, the largest 16-bit version, is accepted
    // too, so the gate has no upper end.
    for (uint16_t major : {44, 45, 52, 69, 0xffff}) {
        ClassBuilder b(major);
        uint16_t self = b.klass("A");
        std::string text = parseFailure(b.build(self, 0));
        if (major < 45)
            EXPECT_NE(std::string::npos, text.find("major_version >= REQUIRE_VERSION")) << text;
        else
            EXPECT_EQ("<no failure>", text) << major;
    }
    // The last magic byte is BF instead of BE. The length 10 is passed explicitly because the text
    // contains zero bytes, at which a plain C string would end.
    EXPECT_NE(std::string::npos, parseFailure(std::string("\xca\xfe\xba\xbf\0\0\0\x34\0\x01", 10))
                                     .find("magic == JAVA_MAGIC"));
}

TEST(HylaClassFile, ModelledAttributesAreWrittenFirst)
{
    ClassBuilder b;
    uint16_t self = b.klass("S");
    uint16_t source = b.utf8("SourceFile");
    uint16_t file1 = b.utf8("One.java");
    uint16_t file2 = b.utf8("Two.java");
    uint16_t cv = b.utf8("ConstantValue");
    uint16_t other = b.utf8("Other");
    uint16_t value = b.integer(9);
    uint16_t fname = b.utf8("f");
    uint16_t fdesc = b.utf8("I");
    Bytes otherAttr = ClassBuilder::attribute(other, Bytes().u1(7));
    Bytes cvAttr = ClassBuilder::attribute(cv, Bytes().u2(value));
    // The field holds Other before ConstantValue on purpose, so that writing has something to
    // move.
    b.field(8, fname, fdesc, {otherAttr, cvAttr});
    b.classAttribute(ClassBuilder::attribute(other, Bytes()));
    b.classAttribute(ClassBuilder::attribute(source, Bytes().u2(file1)));
    b.classAttribute(ClassBuilder::attribute(source, Bytes().u2(file2)));
    std::string bytes = b.build(self, 0);

    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    EXPECT_STREQ("One.java", c.getSourceFileName()) << "the first one counts";
    std::string out = writeOf(c);
    // Moving attributes changes their order but not the size, so input and output must be equally
    // long before their contents are compared.
    ASSERT_EQ(bytes.size(), out.size());

    // The same class as the library lays it out: ConstantValue first in the
    // field, the source file first among the class attributes; a second
    // SourceFile stays where it stood among the others.
    ClassBuilder e;
    // The entries are added in the same order as in the first builder. The indices fname, fdesc,
    // file1 and the rest come from that builder and fit this pool only if the order agrees.
    e.klass("S");
    e.utf8("SourceFile");
    e.utf8("One.java");
    e.utf8("Two.java");
    e.utf8("ConstantValue");
    e.utf8("Other");
    e.integer(9);
    e.utf8("f");
    e.utf8("I");
    e.field(8, fname, fdesc, {cvAttr, otherAttr});
    e.classAttribute(ClassBuilder::attribute(source, Bytes().u2(file1)));
    e.classAttribute(ClassBuilder::attribute(other, Bytes()));
    e.classAttribute(ClassBuilder::attribute(source, Bytes().u2(file2)));
    EXPECT_EQ(e.build(self, 0), out);

    HY_LinkList::Enumeration *attrs = c.getAttributes();
    // The list counts the modelled SourceFile along with the two others, so nothing vanished when
    // it was given its own form.
    EXPECT_EQ(3u, attrs->getSize());
    HY_Attribute *empty = nullptr;
    while (attrs->hasMoreElements()) {
        HY_Attribute *a = static_cast<HY_Attribute *>(attrs->nextElement());
        if (strcmp(a->getName(), "Other") == 0)
            empty = a;
    }
    ASSERT_NE(nullptr, empty);
    // An attribute without data still takes 6 bytes: 2 for the name index and 4 for the length.
    EXPECT_EQ(6u, empty->getWriteLength());
    // Attributes read from class bytes are told apart from those added through the library.
    EXPECT_FALSE(empty->isUserCreated());
}

// What a read class writes reads back as the same class: written again it
// gives the same bytes, wherever the input held the attributes the library
// moves to the front, and however many SourceFile attributes it held.
TEST(HylaClassFile, WritingAReadClassTwiceGivesTheSameBytes)
{
    struct Layout {
        const char *what;
        // The letters are consumed from left to right, and each S takes the next of three file
        // names, so a layout may hold at most three S.
        std::string classAttributes; // S: a SourceFile (the next file name), O: another
        bool membersSpecialLast;     // ConstantValue and Code after the other attributes
    } layouts[] = {
        {"no attributes", "", false},      {"one SourceFile after another attribute", "OS", true},
        {"two SourceFiles", "SS", false},  {"three SourceFiles among others", "OSOSS", true},
        {"SourceFile last", "OOS", false},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.what);
        ClassBuilder b;
        uint16_t self = b.klass("T");
        uint16_t super = b.klass("java/lang/Object");
        uint16_t source = b.utf8("SourceFile"), other = b.utf8("Other"),
                 cv = b.utf8("ConstantValue"), code = b.utf8("Code");
        uint16_t name = b.utf8("x"), fdesc = b.utf8("I"), mdesc = b.utf8("()V");
        uint16_t value = b.integer(3);
        std::vector<uint16_t> files;
        for (int i = 0; i < 3; ++i)
            files.push_back(b.utf8("F" + std::to_string(i) + ".java"));
        Bytes o = ClassBuilder::attribute(other, Bytes().u1(1));
        Bytes v = ClassBuilder::attribute(cv, Bytes().u2(value));
        // Stack 0 and locals 0 suffice, since the method is static without arguments and its one
        // instruction, 0xb1, is return.
        Bytes body =
            ClassBuilder::attribute(code, ClassBuilder::code(0, 0, std::string(1, '\xb1')));
        if (l.membersSpecialLast) {
            b.field(8, name, fdesc, {o, v});
            b.method(8, name, mdesc, {o, o, body});
        } else {
            b.field(8, name, fdesc, {v, o});
            b.method(8, name, mdesc, {body, o});
        }
        size_t file = 0;
        for (char k : l.classAttributes)
            b.classAttribute(k == 'S' ? ClassBuilder::attribute(source, Bytes().u2(files[file++]))
                                      : o);
        std::string bytes = b.build(self, super);

        // The first write may reorder what was read. The second object starts from that output, so
        // a further difference would mean that the written order is not stable.
        HY_ClassInfo first(long(bytes.size()), &bytes[0], true);
        std::string once = writeOf(first);
        HY_ClassInfo second(long(once.size()), &once[0], true);
        std::string twice = writeOf(second);
        EXPECT_EQ(once, twice);
        // Without an S in the layout there is no source file to ask for. Otherwise F0 must stay
        // the one that counts, even after the first write has moved it to the front.
        if (file > 0) {
            EXPECT_STREQ("F0.java", first.getSourceFileName()) << "the first one counts";
            EXPECT_STREQ("F0.java", second.getSourceFileName());
        }
    }
}

TEST(HylaClassFile, WriteWantsABufferOfExactlyTheWriteLength)
{
    ClassBuilder b;
    uint16_t self = b.klass("W");
    // Bytes after the end of the class show whether the write length comes from the input or from
    // the model.
    std::string bytes = b.build(self, 0) + "trailing bytes";
    HY_ClassInfo unparsed(long(bytes.size()), &bytes[0], true);
    EXPECT_EQ(bytes.size(), unparsed.getWriteLength()) << "unparsed: the bytes as given";
    EXPECT_EQ(bytes, writeOf(unparsed));

    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    // Reading switches the class from its given bytes to its model, so the trailing text no longer
    // counts.
    c.parse();
    uint32_t len = c.getWriteLength();
    EXPECT_EQ(bytes.size() - strlen("trailing bytes"), len);
    // One spare byte lets the write run to its end before the length check fails, and the result
    // can then be looked at.
    std::string larger(len + 1, 'x');
    HY_ClassInfo *cp = &c;
    char *buf = &larger[0];
    DebugLevel debug(1);
    EXPECT_NE(std::string::npos,
              failureText([&] { cp->write(len + 1, buf); }).find("len == getWriteLength()"));
    EXPECT_EQ(bytes.substr(0, len), larger.substr(0, len)) << "written before the check";
    // A length that is one too small must fail as well; the check asks for equality, not merely
    // for enough room.
    EXPECT_NE("<no failure>", failureText([&] { cp->write(len - 1, buf); }));
    EXPECT_NE(std::string::npos, failureText([&] {
                                     cp->write(len, nullptr);
                                 }).find(internalError("buf != NULL", SRC)));
}

TEST(HylaClassFile, FailedReadLeavesTheClassBrokenForGood)
{
    ClassBuilder b;
    uint16_t self = b.klass("B");
    std::string bytes = b.build(self, 0);
    // Cutting off three bytes makes the read run past the end and fail partway through.
    bytes.resize(bytes.size() - 3);
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    HY_ClassInfo *cp = &c;
    EXPECT_TRUE(failsInLibrary([&] { cp->parse(); }));
    EXPECT_TRUE(c.isBroken());
    // This is an internal error, which prints at any debug level, so no DebugLevel is needed for
    // the comparisons below.
    const std::string broken = internalError("!broken", SRC);
    EXPECT_NE(std::string::npos, failureText([&] { (void)cp->getName(); }).find(broken));
    EXPECT_NE(std::string::npos, failureText([&] { (void)cp->getWriteLength(); }).find(broken));
    // Queries, edits and writes alike are refused after the failed read, so that nobody works with
    // a half-read model.
    EXPECT_NE(std::string::npos,
              failureText([&] { cp->addMethod("m", HY_Signature("()V")); }).find(broken));
    char buf[64];
    char *bp = buf;
    EXPECT_NE(std::string::npos, failureText([&] { cp->write(sizeof buf, bp); }).find(broken));
    clearRecords();
    // isValid is the exception among the calls here: on a broken class it returns false with a
    // warning instead of failing.
    EXPECT_FALSE(c.isValid());
    EXPECT_TRUE(HY_HasWarning());
    clearRecords();
}

TEST(HylaClassFile, IsValidKeepsTheModelItsEditsAndTheCallersRecoveryPoint)
{
    ClassBuilder b;
    uint16_t self = b.klass("I");
    std::string bytes = b.build(self, 0);
    // isValid reads a class that has not been read, and the class counts as modified from then on
    // although nothing was edited.
    HY_ClassInfo fresh(long(bytes.size()), &bytes[0], true);
    EXPECT_FALSE(fresh.isModified());
    EXPECT_TRUE(fresh.isValid());
    EXPECT_TRUE(fresh.isParsed());
    EXPECT_TRUE(fresh.isModified());

    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    // If isValid read the bytes again, this added field would be lost or the members would be
    // there twice. Two calls in a row show that neither happens.
    c.addField("added", HY_Signature("J"));
    uint32_t len = c.getWriteLength();
    EXPECT_TRUE(c.isValid());
    EXPECT_TRUE(c.isValid());
    EXPECT_EQ(1u, c.getFields()->getSize()) << "read once, the edit kept";
    EXPECT_TRUE(static_cast<HY_FieldInfo *>(c.getFields()->nextElement())->isUserCreated());
    EXPECT_EQ(len, c.getWriteLength());
    // The added field is a long, which accounts for the 8 bytes.
    EXPECT_EQ(8u, c.sizeOf());

    std::string bad = bytes;
    // Overwriting the first magic byte is enough to make the read fail.
    bad[0] = 0;
    HY_ClassInfo wrong(long(bad.size()), &bad[0], true);
    clearRecords();
    // HY_SetjmpEnv registers a recovery point and returns the one before it. The buffer is never
    // filled by setjmp, so isValid has to handle the failure itself; only the address of the
    // buffer is compared.
    jmp_buf mine;
    jmp_buf *previous = HY_SetjmpEnv(&mine);
    EXPECT_FALSE(wrong.isValid());
    // Putting the earlier recovery point back also returns the one registered until now, which
    // must still be this test's own.
    EXPECT_EQ(&mine, HY_SetjmpEnv(previous)) << "the caller's recovery point stays registered";
    ASSERT_TRUE(HY_HasWarning());
    EXPECT_EQ(1, HY_GetLastWarning().code);
    clearRecords();
}

TEST(HylaClassFile, SuperClassOfObjectAndSystemPackages)
{
    ClassBuilder b;
    uint16_t object = b.klass("java/lang/Object");
    uint16_t other = b.klass("p/Other");
    // The same class is built twice: once with superclass index 0, which belongs to the root
    // class, and once with a superclass that java/lang/Object must not have.
    std::string root = b.build(object, 0), wrong = b.build(object, other);
    HY_ClassInfo c(long(root.size()), &root[0], true);
    // The root class answers with an empty name, not with NULL, so callers may compare it as text.
    EXPECT_STREQ("", c.getSuperClassName());
    HY_ClassInfo w(long(wrong.size()), &wrong[0], true);
    HY_ClassInfo *wp = &w;
    EXPECT_NE(std::string::npos, failureText([&] {
                                     (void)wp->getSuperClassName();
                                 }).find(internalError("super_class == 0", SRC)));

    // The package prefixes match with their slash, not as bare beginnings: com/sun/X is a system
    // class and com/sunny/X is not. The same goes for jdkx/X, and a class without a package is no
    // system class.
    const struct {
        const char *name;
        bool system;
    } names[] = {{"java/lang/X", true}, {"sun/misc/X", true},     {"javax/swing/X", true},
                 {"com/sun/X", true},   {"jdk/internal/X", true}, {"jdkx/X", false},
                 {"org/X", false},      {"com/sunny/X", false},   {"X", false}};
    for (const auto &n : names) {
        ClassBuilder k;
        uint16_t self = k.klass(n.name);
        uint16_t super = k.klass("java/lang/Object");
        std::string bytes = k.build(self, super);
        HY_ClassInfo cls(long(bytes.size()), &bytes[0], true);
        EXPECT_EQ(n.system, cls.isSystemClass()) << n.name;
        EXPECT_STREQ("java/lang/Object", cls.getSuperClassName());
    }
}

TEST(HylaClassFile, NamesThatAreNoUtf8EntryAreErrors)
{
    // Member names and descriptors: a Class entry records error -1 and fails the
    // read; an index past the pool fails it too.
    for (uint16_t desc : {uint16_t(1), uint16_t(2), uint16_t(900)}) {
        ClassBuilder b;
        uint16_t self = b.klass("N"); // #1 Utf8 N, #2 Class N
        uint16_t name = b.utf8("f");
        // The descriptor index runs through three kinds: 1 is a Utf8 entry, 2 a Class entry, 900
        // no entry at all.
        b.field(0, name, desc);
        clearRecords();
        std::string text = parseFailure(b.build(self, 0));
        if (desc == 1) {
            // The text N is no valid descriptor, yet it is accepted: the read looks at the kind of
            // the entry here, not at its content.
            EXPECT_EQ("<no failure>", text);
        } else if (desc == 2) {
            EXPECT_NE("<no failure>", text);
            ASSERT_TRUE(HY_HasError());
            EXPECT_STREQ("Can't set the attribute name index to a non ConstantUtf8 entry",
                         HY_GetLastError().text);
        } else {
            EXPECT_NE(std::string::npos, text.find("pool[n] != NULL")) << text;
        }
        clearRecords();
    }

    ClassBuilder a;
    uint16_t s = a.klass("N");
    a.classAttribute(ClassBuilder::attribute(s, Bytes())); // named by a Class entry
    EXPECT_NE(std::string::npos,
              parseFailure(a.build(s, 0)).find("(*pool)[n].getType() == CPT_Utf8"));
    ClassBuilder z;
    uint16_t t = z.klass("N");
    // Slot 0 of a constant pool is unused by the class-file format, so an attribute cannot take
    // its name from it.
    z.classAttribute(ClassBuilder::attribute(0, Bytes())); // named by slot 0
    EXPECT_NE(std::string::npos, parseFailure(z.build(t, 0)).find("pool[n] != NULL"));
    ClassBuilder y;
    uint16_t u = y.klass("N");
    uint16_t other = y.utf8("Other");
    // The length claims 1000 bytes where a single one follows, so stepping over the data would
    // leave the class bytes.
    y.classAttribute(Bytes().u2(other).u4(1000).u1(1)); // longer than the class bytes
    EXPECT_NE(std::string::npos, parseFailure(y.build(u, 0)).find("currpos <= buflen"));

    // A Class entry whose name is no Utf8 entry makes no NULL name.
    ClassBuilder x;
    // Tag 7 marks a Class entry, and its name index 1 points back at the entry itself, which is
    // the first in this pool. The name therefore leads to a Class entry instead of text.
    uint16_t bad = x.rawEntry(Bytes().u1(7).u2(1));
    std::string bytes2 = x.build(bad, 0);
    HY_ClassInfo c(long(bytes2.size()), &bytes2[0], true);
    HY_ClassInfo *cp = &c;
    DebugLevel debug(1);
    // The read gives no failure by itself; the bad name comes to light when it is asked for,
    // directly or through isSystemClass.
    EXPECT_NE(std::string::npos,
              failureText([&] { (void)cp->getName(); }).find("getClassName() != NULL"));
    EXPECT_NE(std::string::npos,
              failureText([&] { (void)cp->isSystemClass(); }).find("getClassName() != NULL"));
}

TEST(HylaClassFile, IndexSettersRefuseEntriesOfTheWrongKind)
{
    ClassBuilder b;
    uint16_t self = b.klass("R");
    uint16_t source = b.utf8("SourceFile");
    uint16_t file = b.utf8("R.java");
    uint16_t fname = b.utf8("f");
    uint16_t desc = b.utf8("I");
    uint16_t cv = b.utf8("ConstantValue");
    uint16_t value = b.integer(1);
    uint16_t value2 = b.integer(2);
    b.field(8, fname, desc, {ClassBuilder::attribute(cv, Bytes().u2(value))});
    b.classAttribute(ClassBuilder::attribute(source, Bytes().u2(file)));
    std::string bytes = b.build(self, 0);
    HY_ClassInfo c(long(bytes.size()), &bytes[0], false); // edits go into these bytes
    clearRecords();

    // A member's setter fails the whole call on a wrong entry kind, unlike the attribute setters
    // further down. In both cases an error is recorded and the old index stays.
    HY_FieldInfo *f = static_cast<HY_FieldInfo *>(c.getFields()->nextElement());
    HY_FieldInfo *fp = f;
    EXPECT_TRUE(failsInLibrary([&] { fp->setNameIndex(self); }));
    ASSERT_TRUE(HY_HasError());
    EXPECT_EQ(-1, HY_GetLastError().code);
    EXPECT_STREQ("Can't set the attribute name index to a non ConstantUtf8 entry",
                 HY_GetLastError().text);
    EXPECT_EQ(fname, f->getNameIndex());
    clearRecords();

    // The attribute setters record the error and return, changing nothing.
    HY_SourceFile *s = c.getSourceFile();
    s->setNameIndex(self);
    EXPECT_EQ(source, s->getNameIndex());
    EXPECT_STREQ("Can't set the attribute name index to a non ConstantUtf8 entry",
                 HY_GetLastError().text);
    s->setSourceFileIndex(self);
    EXPECT_EQ(file, s->getSourceFileIndex());
    EXPECT_STREQ("Can't set the source file index to a non ConstantUtf8 entry",
                 HY_GetLastError().text);
    clearRecords();
    // A new file name is stored as a new pool entry, so the pool grows by one and the old text
    // R.java is left for whatever else refers to it.
    uint32_t size = c.getConstantPool().getSize();
    s->setSourceFileName("Renamed.java");
    EXPECT_EQ(size + 1, c.getConstantPool().getSize());
    EXPECT_STREQ("Renamed.java", c.getSourceFileName());

    // Fixed-size data is edited in place, in the caller's bytes here.
    ASSERT_TRUE(f->hasConstantValue());
    f->getConstantValue()->setConstantValueIndex(value2);
    EXPECT_NE(std::string::npos, bytes.find(std::string("\0\0\0\x02", 4).substr(2)));
    // Writing and reading again shows that both edits, the constant value index and the file name,
    // reach the output.
    std::string out = writeOf(c);
    HY_ClassInfo again(long(out.size()), &out[0], true);
    HY_FieldInfo *g = static_cast<HY_FieldInfo *>(again.getFields()->nextElement());
    EXPECT_EQ(value2, g->getConstantValue()->getConstantValueIndex());
    EXPECT_STREQ("Renamed.java", again.getSourceFileName());
    EXPECT_EQ(std::string(c.getBuffer(), 10), bytes.substr(0, 10));
}

TEST(HylaClassFile, AMemberHoldsOneConstantValueOrOneCode)
{
    ClassBuilder b;
    uint16_t self = b.klass("D");
    uint16_t cv = b.utf8("ConstantValue");
    uint16_t code = b.utf8("Code");
    uint16_t name = b.utf8("x");
    uint16_t desc = b.utf8("I");
    uint16_t mdesc = b.utf8("()V");
    uint16_t value = b.integer(5);
    // Both copies start from the same pool, so the indices taken above hold in either; each then
    // receives one faulty member of its own.
    ClassBuilder fields = b, methods = b;
    Bytes v = ClassBuilder::attribute(cv, Bytes().u2(value));
    // The second ConstantValue is refused during the read, so a field cannot end up with two
    // values to choose from.
    fields.field(8, name, desc, {v, v});
    EXPECT_NE(std::string::npos,
              parseFailure(fields.build(self, 0))
                  .find(internalError("constant_value == NULL", "ClassInfo\\memberInfo")));
    Bytes c = ClassBuilder::attribute(code, ClassBuilder::code(0, 1, std::string(1, '\xb1')));
    // A second Code attribute fails in the same way as the second ConstantValue, but through the
    // check for existing code.
    methods.method(1, name, mdesc, {c, c});
    EXPECT_NE(std::string::npos, parseFailure(methods.build(self, 0))
                                     .find(internalError("!hasCode()", "ClassInfo\\memberInfo")));
}

TEST(HylaClassFile, MethodKindsAndTheirCode)
{
    ClassBuilder b;
    uint16_t self = b.klass("M");
    uint16_t super = b.klass("java/lang/Object");
    uint16_t code = b.utf8("Code");
    uint16_t lines = b.utf8("LineNumberTable");
    uint16_t synthetic = b.utf8("Synthetic");
    uint16_t mainName = b.utf8("main"), finName = b.utf8("finalize"), init = b.utf8("<init>"),
             clinit = b.utf8("<clinit>");
    uint16_t mainDesc = b.utf8("([Ljava/lang/String;)V"), voidDesc = b.utf8("()V");
    Bytes table = ClassBuilder::attribute(lines, Bytes().u2(2).u2(0).u2(7).u2(1).u2(8));
    Bytes body = ClassBuilder::attribute(
        code, ClassBuilder::code(3, 4, std::string(2, '\0'), {{0, 1, 1, 0}}, {table}));
    // The methods differ in name and flags to show what decides each kind. A static main counts
    // although it is not public. finalize counts when protected but not when public. An <init>
    // marked final is no constructor.
    b.method(0x0008, mainName, mainDesc, {body}); // static, not public
    b.method(0x0001, finName, voidDesc);          // public finalize
    b.method(0x0004, finName, voidDesc, {ClassBuilder::attribute(synthetic, Bytes())});
    b.method(0x0010, init, voidDesc); // final <init>
    b.method(0x0001, init, voidDesc);
    b.method(0x0008, clinit, voidDesc);
    std::string bytes = b.build(self, super);
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    const struct {
        bool main, finalize, constructor, clinit, synthetic, code;
    } expected[] = {
        {true, false, false, false, false, true},  {false, false, false, false, false, false},
        {false, true, false, false, true, false},  {false, false, false, false, false, false},
        {false, false, true, false, false, false}, {false, false, false, true, false, false}};
    // The methods come in the order in which they were added, so the rows of the expected table
    // can be walked alongside.
    HY_Vector::Enumeration *ms = c.getMethods();
    for (const auto &e : expected) {
        HY_MethodInfo *m = static_cast<HY_MethodInfo *>(ms->nextElement());
        EXPECT_EQ(e.main, m->isMainMethod()) << m->getName();
        EXPECT_EQ(e.finalize, m->isFinalizeMethod()) << m->getName();
        EXPECT_EQ(e.constructor, m->isConstructor()) << m->getName();
        EXPECT_EQ(e.clinit, m->isClassInitMethod()) << m->getName();
        EXPECT_EQ(e.synthetic, m->isSynthetic()) << m->getName();
        EXPECT_EQ(e.code, m->hasCode()) << m->getName();
        EXPECT_FALSE(m->isUserCreated());
    }
    // The protected finalize alone makes this true; the public one was not recognised above.
    EXPECT_TRUE(c.hasFinalizeMethod());

    HY_MethodInfo *main = c.findMethod("main", HY_Signature("([Ljava/lang/String;)V"));
    ASSERT_NE(nullptr, main);
    EXPECT_EQ(3, main->getMaxStack());
    EXPECT_EQ(4, main->getMaxLocals());
    EXPECT_TRUE(main->hasExceptionTable());
    ASSERT_TRUE(main->hasLineNumberTable());
    HY_LineNumberTable *t = main->getLineNumberTable();
    EXPECT_EQ(2u, t->getSize());
    HY_List::Enumeration *e = t->getEnumeration();
    const HY_LineNumberTable::Entry *first =
        static_cast<const HY_LineNumberTable::Entry *>(e->nextElement());
    EXPECT_EQ(0, first->startPC);
    EXPECT_EQ(7, first->lineNumber);
    // The stack size is changed in the code just queried and must still be there after a write.
    main->setMaxStack(9);
    EXPECT_EQ(9, main->getMaxStack());
    HY_MethodInfo *plain = c.findMethod("finalize");
    HY_MethodInfo *pp = plain;
    // On a method without code, asking for its tables is harmless and gives false or NULL, whereas
    // asking for its locals is an internal error. Callers check hasCode first.
    EXPECT_FALSE(plain->hasLineNumberTable());
    EXPECT_EQ(nullptr, plain->getExceptionTable());
    EXPECT_NE(std::string::npos, failureText([&] {
                                     (void)pp->getMaxLocals();
                                 }).find(internalError("hasCode()", "ClassInfo\\memberInfo")));

    // A queried line table is written as it was read, stack size aside.
    std::string out = writeOf(c);
    HY_ClassInfo again(long(out.size()), &out[0], true);
    EXPECT_EQ(9, again.findMethod("main")->getMaxStack());
    EXPECT_EQ(2u, again.findMethod("main")->getLineNumberTable()->getSize());
    // The new stack size replaces a value of fixed width, so the length stays the same.
    EXPECT_EQ(bytes.size(), out.size());

    std::ostringstream text;
    // The flag 0x0020 means ACC_SUPER on a class and synchronized on a method. The text names bits
    // without regard to the owner, which is why the class prints as synchronized.
    text << c;
    EXPECT_NE(std::string::npos, text.str().find("public synchronized M extends java/lang/Object "
                                                 "{\n\tstatic main [([Ljava/lang/String;)V]\n"))
        << text.str();
}

TEST(HylaClassFile, LineTableWithBytesLeftOverFails)
{
    ClassBuilder b;
    uint16_t self = b.klass("L");
    uint16_t code = b.utf8("Code");
    uint16_t lines = b.utf8("LineNumberTable");
    uint16_t name = b.utf8("m"), desc = b.utf8("()V");
    // One entry of 4 bytes follows the count, then a byte that belongs to nothing.
    Bytes table = ClassBuilder::attribute(lines, Bytes().u2(1).u2(0).u2(3).u1(0));
    b.method(8, name, desc,
             {ClassBuilder::attribute(
                 code, ClassBuilder::code(0, 0, std::string(1, '\xb1'), {}, {table}))});
    std::string bytes = b.build(self, 0);
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    // Reading the class and fetching the table both succeed; the entries are interpreted when the
    // size is asked for, and the extra byte fails there.
    HY_LineNumberTable *t = c.findMethod("m")->getLineNumberTable();
    DebugLevel debug(1);
    EXPECT_NE(std::string::npos, failureText([&] {
                                     (void)t->getSize();
                                 }).find(assertFailed("bcs.eos()", "ClassInfo\\lineNumberTable")));
}

TEST(HylaExceptionTable, AddedEntriesOrderByEndThenStartDescending)
{
    HY_ExceptionTable t;
    std::ostringstream empty;
    empty << t;
    EXPECT_EQ("", empty.str());
    // The buffer starts with ones so that the two zero bytes of an empty table's count can be seen
    // to have been written.
    char buf[2] = {1, 1};
    {
        ByteCodeOStream out(2, buf);
        t.write(out);
    }
    EXPECT_EQ(0, buf[0]);
    EXPECT_EQ(0, buf[1]);

    // The entries are added out of order. The end decides first, so the range ending at 6 comes to
    // the front; of the two ending at 8, the one starting at 4 precedes the one starting at 2. The
    // JVM takes the first entry that matches, so the narrower range has to stand before the wider
    // one.
    t.addEntry(2, 8, 20, 0);
    t.addEntry(4, 8, 30, 0);
    t.addEntry(0, 6, 40, 3);
    // A 2-byte count and three entries of 8 bytes make 26.
    EXPECT_EQ(2u + 3 * 8, t.getWriteLength());
    std::ostringstream text;
    text << t;
    EXPECT_EQ("Exception Table : \n    StartPC\tEndPC\t    HandlerPC\tCatchType\n"
              "    0\t\t6\t    40\t\t3\n    4\t\t8\t    30\t\t0\n    2\t\t8\t    20\t\t0\n",
              text.str());
    t.finalize();
    EXPECT_EQ(0u, t.getSize());
}

TEST(HylaExceptionTable, AnEntryAddedToAReadClassIsWrittenAndTheJvmVerifiesIt)
{
    // Sample.run: [0, 14) -> 17 catches NumberFormatException around
    // Integer.parseInt. An entry for the call alone, [5, 10) -> 17 of the same
    // type, goes before it (it ends first).
    std::string bytes = ovtest::readFile(HYLA_SAMPLE_CLASS);
    // This catches an unreadable or empty sample file before its first byte is addressed.
    ASSERT_GT(bytes.size(), 100u);
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    // The index of the exception class in the pool serves as the catch type of the new entry.
    uint16_t type = c.getConstantPool().getConstantClass("java/lang/NumberFormatException");
    HY_MethodInfo *run = c.findMethod("run");
    ASSERT_NE(nullptr, run);
    ASSERT_EQ(1u, run->getExceptionTable()->getSize());
    run->getExceptionTable()->addEntry(5, 10, 17, type);

    std::string first = hyla_test::writeWithin(&c, SIZE_MAX);
    // Growth by exactly one entry also shows that the exception class was already in the pool; a
    // new pool entry would make the output longer.
    ASSERT_EQ(bytes.size() + HY_ExceptionTable::ENTRY_SIZE, first.size());
    EXPECT_EQ(first, hyla_test::writeWithin(&c, SIZE_MAX)) << "written twice, the same bytes";
    std::string file = std::string(OV_TEST_BINARY_DIR) + "/SampleWithEntry.class";
    ovtest::writeFile(file, first);

    int status = 0;
    std::string v =
        ovtest::runCommandAndErrors(std::string(HYLA_JAVAP) + " -c -v -p " + file, &status);
    ASSERT_EQ(0, status) << v;
    // The listing is cut down in three steps: from the header of run onward, from its exception
    // table onward, then up to the line number table.
    std::string table = v.substr(v.find("public void run();"));
    table = table.substr(table.find("Exception table:"));
    table = table.substr(0, table.find("LineNumberTable:"));
    // Runs of spaces shrink to one, so the comparison does not depend on how javap pads its
    // columns.
    std::string squeezed;
    for (char ch : table)
        if (ch != ' ' || squeezed.empty() || squeezed.back() != ' ')
            squeezed += ch;
    // The narrow range 5 to 10 comes before 0 to 14. The single space at the end is the
    // indentation of the LineNumberTable heading that was cut away.
    EXPECT_EQ("Exception table:\n from to target type\n"
              " 5 10 17 Class java/lang/NumberFormatException\n"
              " 0 14 17 Class java/lang/NumberFormatException\n ",
              squeezed);

    // Loaded by a class loader of its own under -Xverify:all: linking verifies
    // every method, run among them, before greet is called.
    std::string result = ovtest::runCommandAndErrors(std::string(HYLA_JAVA) + " -Xverify:all -cp " +
                                                         HYLA_LOADER_DIR + " RewrittenLoader " +
                                                         file + " Sample greet",
                                                     &status);
    // A class that fails verification would not get as far as running greet, so both the exit
    // status and the printed result count.
    EXPECT_EQ(0, status) << result;
    EXPECT_NE(std::string::npos, result.find("greet=hello")) << result;
}

TEST(HylaAccessFlags, TextNamesEachBitFromTheLowestUp)
{
    std::ostringstream text;
    // A bit without a name, here 0x1000, is printed as a hex number, and each item is followed by
    // a space, the last one included.
    text << HY_AccessFlags(0x0001 | 0x0008 | 0x0400 | 0x1000);
    EXPECT_EQ("public static abstract 0x1000 ", text.str());
    HY_AccessFlags f(HY_AccessFlags::ACC_NATIVE);
    EXPECT_TRUE(f.isNative());
    EXPECT_FALSE(f.isStatic());
    // The flags compare directly with a raw 16-bit value; native is 0x0100.
    EXPECT_TRUE(f == uint16_t(0x0100));
}

namespace {

// A class to add attributes to: static methods "a" (no code) and "b" (code),
// static fields "f" (no constant value) and "g" (one), no SourceFile.
struct EditClass {
    std::string bytes;
    // Pool indices kept for the tests, which use them as attribute names or pack them into
    // attribute data.
    uint16_t self, code, other, file, value;
    EditClass()
    {
        ClassBuilder b;
        self = b.klass("E");
        uint16_t super = b.klass("java/lang/Object");
        code = b.utf8("Code");
        other = b.utf8("Other");
        uint16_t cv = b.utf8("ConstantValue");
        file = b.utf8("E.java");
        value = b.integer(4);
        uint16_t a = b.utf8("a"), bn = b.utf8("b"), f = b.utf8("f"), g = b.utf8("g");
        uint16_t vdesc = b.utf8("()V"), idesc = b.utf8("I");
        b.method(8, a, vdesc);
        b.method(8, bn, vdesc,
                 {ClassBuilder::attribute(code, ClassBuilder::code(0, 0, std::string(1, '\xb1')))});
        b.field(8, f, idesc);
        b.field(8, g, idesc, {ClassBuilder::attribute(cv, Bytes().u2(value))});
        bytes = b.build(self, super);
    }
};

// Looks a field up by its name and gives NULL when there is none; the tests ask for names that
// EditClass defines.
HY_FieldInfo *fieldNamed(HY_ClassInfo &c, const char *name)
{
    HY_Vector::Enumeration *fs = c.getFields();
    while (fs->hasMoreElements()) {
        HY_FieldInfo *f = static_cast<HY_FieldInfo *>(fs->nextElement());
        if (strcmp(f->getName(), name) == 0)
            return f;
    }
    return nullptr;
}

// Counts the modelled attributes as well as the raw ones: a method with nothing but its Code gives
// 1.
uint32_t attributeCount(HY_MemberInfo *m)
{
    return m->getAttributes()->getSize();
}

} // namespace

// An attribute added under the name of one the library reads into its own form
// takes that form at once, so the class reads back as it was written; an owner
// that has one already refuses a second and keeps what it had.
TEST(HylaClassFile, AddedAttributesUnderInterpretedNamesTakeTheirForm)
{
    EditClass k;
    HY_ClassInfo c(long(k.bytes.size()), &k.bytes[0], true);
    HY_ClassInfo *cp = &c;
    // The data is a complete Code body with stack 2 and locals 1, so the values read back below
    // can be told apart.
    const std::string body = ClassBuilder::code(2, 1, std::string(1, '\xb1')).str();
    const char *bodyData = body.data();
    unsigned long bodyLength = body.size();

    HY_MethodInfo *a = c.findMethod("a");
    HY_MemberAttribute *added = a->addAttribute("Code", bodyLength, bodyData);
    ASSERT_TRUE(a->hasCode());
    // The pointer returned is the Code object itself, not a raw attribute kept beside it.
    EXPECT_EQ(static_cast<HY_MemberAttribute *>(a->getCode()), added);
    EXPECT_EQ(2, a->getMaxStack());
    EXPECT_EQ(1, a->getMaxLocals());
    EXPECT_TRUE(added->isUserCreated());

    HY_MethodInfo *b = c.findMethod("b");
    HY_MethodInfo *bp = b;
    uint16_t codeIndex = k.code;
    // The method b has code from the start, so a second Code is refused, and the count of 1 shows
    // that no raw attribute slipped in instead.
    EXPECT_NE(std::string::npos, failureText([&] {
                                     bp->addAttribute(codeIndex, bodyLength, bodyData);
                                 }).find(internalError("!hasCode()", "ClassInfo\\memberInfo")));
    EXPECT_EQ(1u, attributeCount(b));

    HY_FieldInfo *f = fieldNamed(c, "f");
    // A pool index in big-endian form. The high byte can be a plain 0 because this small pool
    // stays far below 256 entries.
    const char value[2] = {0, char(k.value)};
    f->addAttribute("ConstantValue", 2, value);
    ASSERT_TRUE(f->hasConstantValue());
    EXPECT_EQ(k.value, f->getConstantValue()->getConstantValueIndex());
    HY_FieldInfo *g = fieldNamed(c, "g");
    const char *vp = value;
    EXPECT_NE(std::string::npos,
              failureText([&] {
                  g->addAttribute("ConstantValue", 2, vp);
              }).find(internalError("constant_value == NULL", "ClassInfo\\memberInfo")));
    EXPECT_EQ(1u, attributeCount(g));

    // A name the library does not read into a form of its own stays raw.
    HY_MemberAttribute *raw = b->addAttribute("SourceFile", 1, "x");
    EXPECT_EQ(raw, b->findAttribute("SourceFile"));
    EXPECT_EQ(2u, attributeCount(b));

    const char file[2] = {0, char(k.file)};
    // On the class itself the same name is interpreted: the two bytes become the index of the file
    // name.
    c.addAttribute("SourceFile", 2, file);
    ASSERT_TRUE(c.hasSourceFile());
    EXPECT_STREQ("E.java", c.getSourceFileName());
    const char *fp = file;
    EXPECT_NE(std::string::npos,
              failureText([&] {
                  cp->addAttribute("SourceFile", 2, fp);
              }).find(internalError("sourceFile == NULL", "ClassInfo\\classInfo")));
    EXPECT_EQ(1u, c.getAttributes()->getSize());

    // The added attributes must survive as their own kinds: the output is read as a new class,
    // queried, and written again without a difference.
    std::string once = writeOf(c);
    HY_ClassInfo again(long(once.size()), &once[0], true);
    EXPECT_TRUE(again.findMethod("a")->hasCode());
    EXPECT_EQ(2, again.findMethod("a")->getMaxStack());
    EXPECT_TRUE(fieldNamed(again, "f")->hasConstantValue());
    EXPECT_STREQ("E.java", again.getSourceFileName());
    EXPECT_EQ(once, writeOf(again));
}

// A name index that is no Utf8 entry (or no entry at all) fails the call and
// adds nothing, for members and classes alike; the written class stays as it was.
TEST(HylaClassFile, AttributeNamesThatAreNoUtf8EntryAddNothing)
{
    EditClass k;
    HY_ClassInfo c(long(k.bytes.size()), &k.bytes[0], true);
    HY_ClassInfo *cp = &c;
    // The bytes written before any attempt are the measure for the end of the test.
    std::string before = writeOf(c);
    HY_MethodInfo *m = c.findMethod("b");
    HY_FieldInfo *f = fieldNamed(c, "g");
    const uint16_t classEntry = k.self, missing = 0;
    struct Case {
        const char *what;
        std::function<void()> add;
        // A Class entry used as a name fails and records error -1; index 0 names no entry and
        // fails without the record being looked at here.
        bool recordsError;
    } cases[] = {
        {"method, Class entry", [&] { m->addAttribute(classEntry, 1, "x"); }, true},
        {"field, Class entry", [&] { f->addAttribute(classEntry, 1, "x"); }, true},
        {"class, Class entry", [&] { cp->addAttribute(classEntry, 1, "x"); }, true},
        {"method, no entry", [&] { m->addAttribute(missing, 1, "x"); }, false},
        {"class, no entry", [&] { cp->addAttribute(missing, 1, "x"); }, false},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        clearRecords();
        // The failure has to come out of the call itself; a silent return would leave the caller
        // believing that the attribute was added.
        EXPECT_TRUE(failsInLibrary(t.add));
        if (t.recordsError) {
            ASSERT_TRUE(HY_HasError());
            EXPECT_EQ(-1, HY_GetLastError().code);
            EXPECT_STREQ("Can't set the attribute name index to a non ConstantUtf8 entry",
                         HY_GetLastError().text);
        }
        // The starting counts are one Code on the method, one ConstantValue on the field and
        // nothing on the class, and they must not move.
        EXPECT_EQ(1u, attributeCount(m));
        EXPECT_EQ(1u, attributeCount(f));
        EXPECT_EQ(0u, c.getAttributes()->getSize());
    }
    clearRecords();
    // Equal counts would not reveal a change elsewhere, such as a new pool entry, so the whole
    // output is compared too.
    EXPECT_EQ(before, writeOf(c));
}

// Each attribute count of the class file is 16 bits wide: 65535 attributes are
// written and read back, one more is refused when written (not wrapped).
TEST(HylaClassFile, AttributeCountsBeyondSixteenBitsAreRefusedOnWriting)
{
    struct Case {
        const char *owner;
        // The three counts are checked in different places, and the variable named in the
        // condition tells which one refused.
        const char *condition;
    } cases[] = {
        {"field", "f.attributes.getSize() <= USHRT_MAX"},
        {"method", "m.attributes.getSize() <= USHRT_MAX"},
        {"class", "attributes.getSize() <= USHRT_MAX"},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.owner);
        EditClass k;
        HY_ClassInfo c(long(k.bytes.size()), &k.bytes[0], true);
        HY_ClassInfo *cp = &c;
        std::string owner = t.owner;
        // The field f and the method a start without attributes, so the number added is the number
        // held. NULL selects the class as the owner.
        HY_MemberInfo *member = owner == "field" ? static_cast<HY_MemberInfo *>(fieldNamed(c, "f"))
                                : owner == "method" ? c.findMethod("a")
                                                    : nullptr;
        // An attribute without data keeps the output small: 65535 of them at 6 bytes come to
        // 393210 bytes.
        auto addOne = [&] {
            if (member != nullptr)
                member->addAttribute(k.other, 0, "");
            else
                cp->addAttribute(k.other, 0, "");
        };
        for (int i = 0; i < 65535; ++i)
            addOne();
        std::string out = writeOf(c);
        HY_ClassInfo again(long(out.size()), &out[0], true);
        uint32_t count = member == nullptr  ? again.getAttributes()->getSize()
                         : owner == "field" ? fieldNamed(again, "f")->getAttributes()->getSize()
                                            : again.findMethod("a")->getAttributes()->getSize();
        EXPECT_EQ(65535u, count);

        // Number 65536 is accepted into the list, since the limit is enforced on writing. Cut to
        // 16 bits, the count would be 0.
        addOne();
        DebugLevel debug(1);
        // Sizing the buffer and writing are both inside the guarded call, so a failure in either
        // of them is caught.
        std::string failure = failureText([&] {
            std::string buffer(cp->getWriteLength(), '\0');
            cp->write(buffer.size(), &buffer[0]);
        });
        EXPECT_NE(std::string::npos, failure.find(t.condition)) << failure;
    }
}

// The interface names are read on the first call, all of them or none: a
// failure leaves nothing that a later call would hand out as the list.
TEST(HylaClassFile, InterfaceNamesAreAllOrNothing)
{
    // Both classes list a/One and a/Two; the bad one adds a third interface whose index leads to a
    // Utf8 entry instead of a Class entry.
    ClassBuilder good, bad;
    for (ClassBuilder *b : {&good, &bad}) {
        uint16_t self = b->klass("I");
        (void)self;
        b->addInterface(b->klass("a/One"));
        b->addInterface(b->klass("a/Two"));
    }
    uint16_t notAClass = bad.utf8("a/Three");
    bad.addInterface(notAClass);
    std::string goodBytes = good.build(1, 0), badBytes = bad.build(1, 0);

    HY_ClassInfo g(long(goodBytes.size()), &goodBytes[0], true);
    // The second call must give the full list from its start again, not an enumeration that the
    // first call has used up.
    for (int call = 0; call < 2; ++call) {
        HY_Vector::Enumeration *names = g.getInterfaceNames();
        ASSERT_EQ(2u, names->getSize());
        EXPECT_STREQ("a/One", static_cast<const char *>(names->nextElement()));
        EXPECT_STREQ("a/Two", static_cast<const char *>(names->nextElement()));
    }

    HY_ClassInfo b(long(badBytes.size()), &badBytes[0], true);
    HY_ClassInfo *bp = &b;
    // The second call is the point here: it has to fail like the first, not hand out a list of the
    // two good names.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(failsInLibrary([&] { bp->getInterfaceNames(); }));
    }
}

// findAttribute gives the first attribute of the name, of a class or a member,
// the modelled ones included, and NULL for a name none has.
TEST(HylaClassFile, FindAttributeGivesTheFirstOfItsName)
{
    ClassBuilder b;
    uint16_t self = b.klass("F");
    uint16_t source = b.utf8("SourceFile"), file = b.utf8("F.java"), other = b.utf8("Other"),
             code = b.utf8("Code");
    uint16_t name = b.utf8("m"), desc = b.utf8("()V");
    // The two attributes named Other differ in length, 1 byte against 2, so the length tells which
    // of them was found.
    Bytes first = ClassBuilder::attribute(other, Bytes().u1(1));
    Bytes second = ClassBuilder::attribute(other, Bytes().u1(1).u1(2));
    b.method(8, name, desc,
             {first, second,
              ClassBuilder::attribute(code, ClassBuilder::code(0, 0, std::string(1, '\xb1')))});
    b.classAttribute(first);
    // SourceFile stands between the two others, so the search has to cope with a modelled
    // attribute in the middle of raw ones.
    b.classAttribute(ClassBuilder::attribute(source, Bytes().u2(file)));
    b.classAttribute(second);
    std::string bytes = b.build(self, 0);
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);

    const HY_ClassAttribute *o = c.findAttribute("Other");
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(1u, o->getAttributeLength());
    // The search returns the same object as getSourceFile, not a raw copy of it; Code is held to
    // the same rule below.
    EXPECT_EQ(static_cast<const HY_ClassAttribute *>(c.getSourceFile()),
              c.findAttribute("SourceFile"));
    EXPECT_EQ(nullptr, c.findAttribute("None"));

    HY_MethodInfo *m = c.findMethod("m");
    const HY_Attribute *mo = m->findAttribute("Other");
    ASSERT_NE(nullptr, mo);
    EXPECT_EQ(1u, mo->getAttributeLength());
    EXPECT_EQ(static_cast<const HY_Attribute *>(m->getCode()), m->findAttribute("Code"));
    EXPECT_EQ(nullptr, m->findAttribute("None"));
}
