// The new layout of code with insertions: where instructions, jumps, switch
// padding, the exception and line tables and the stack-map frames go; what
// checkOffsets refuses; and writes that leave the caller's bytes alone and come
// out the same each time.

#include <stdint.h>

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "code_fixture.h"
#include "hyla_test_support.h"
#include "instructionBranch.h"
#include "lineNumberTable.h"

using hyla_test::at;
using hyla_test::B;
using hyla_test::Bytes;
using hyla_test::CodeSpec;
using hyla_test::CodeUnderTest;
using hyla_test::failsInLibrary;
using hyla_test::listing;
using hyla_test::s4;
using hyla_test::writeWithin;
using hyla_test::writtenListing;

namespace {

HY_LinkList &nops(int n)
{
    static HY_Instruction nop(opc_nop);
    static HY_LinkList lists[8];
    HY_LinkList &l = lists[n];
    l.removeAll();
    for (int k = 0; k < n; ++k)
        l.append(&nop);
    return l;
}

// The data of the method's code attribute of that name in the written class.
std::string codeAttributeData(const std::string &bytes, const char *name)
{
    std::string copy = bytes;
    HY_ClassInfo c(long(copy.size()), &copy[0], true);
    HY_LinkList::Enumeration *e = c.findMethod("m")->getCode()->getAttributes();
    while (e->hasMoreElements()) {
        HY_Attribute *a = static_cast<HY_Attribute *>(e->nextElement());
        if (strcmp(a->getName(), name) == 0)
            return std::string(a->getAttribute(), a->getAttributeLength());
    }
    return "<none>";
}

// The written class, read back: "start,end,handler" of each exception entry
// and "pc=line" of each line entry.
std::string tables(const std::string &bytes)
{
    std::string copy = bytes;
    HY_ClassInfo c(long(copy.size()), &copy[0], true);
    HY_Code *code = c.findMethod("m")->getCode();
    std::string out;
    HY_LinkList::Enumeration *e = code->getExceptionTable()->getEnumeration();
    while (e->hasMoreElements()) {
        auto *x = static_cast<HY_ExceptionTable::Entry *>(e->nextElement());
        out += std::to_string(x->startPC) + "," + std::to_string(x->endPC) + "," +
               std::to_string(x->handlerPC) + " ";
    }
    if (code->hasLineNumberTable()) {
        HY_List::Enumeration *l = code->getLineNumberTable()->getEnumeration();
        while (l->hasMoreElements()) {
            auto *x = static_cast<HY_LineNumberTable::Entry *>(l->nextElement());
            out += std::to_string(x->startPC) + "=" + std::to_string(x->lineNumber) + " ";
        }
    }
    return out;
}

// goto 10; seven nops; 10 to 19 nops; 20 return. Handlers [0,10) -> 10 and
// [10,20) -> 20; lines at 0 and 10.
CodeSpec tenAndTwenty()
{
    CodeSpec s;
    s.code = B({0xa7, 0x00, 0x0a}) + std::string(17, '\0') + B({0xb1});
    s.handlers = {{0, 10, 10, 0}, {10, 20, 20, 0}};
    s.lines = {{0, 1}, {10, 2}};
    return s;
}

} // namespace

TEST(HylaCodeLayout, WithoutInsertionTheCodeIsWrittenAsRead)
{
    CodeUnderTest t(tenAndTwenty());
    t.code->parseBasicBlocks();
    EXPECT_TRUE(t.code->checkOffsets());
    EXPECT_EQ(nullptr, t.code->getChangeTable());
    EXPECT_EQ(t.bytes, writeWithin(&t.cls, SIZE_MAX));
}

TEST(HylaCodeLayout, BeforeCodeIsWhereJumpsAndHandlersLand)
{
    CodeUnderTest t(tenAndTwenty());
    at(t.code, 10)->addBefore(nops(3));
    EXPECT_TRUE(t.code->checkOffsets());
    EXPECT_NE(nullptr, t.code->getChangeTable());
    std::string written;
    std::string got = writtenListing(t.cls, &written);
    EXPECT_EQ("0:goto->10", got.substr(0, 10)) << "a jump to 10 runs the code before it";
    EXPECT_NE(std::string::npos, got.find(" 10:nop 11:nop 12:nop 13:nop")) << got;
    EXPECT_NE(std::string::npos, got.find(" 23:return")) << got;
    // [0,10) keeps its end, [10,20) covers the before-code; the line at 10 starts
    // at its instruction.
    EXPECT_EQ("0,10,10 10,23,23 0=1 13=2 ", tables(written));
}

TEST(HylaCodeLayout, AfterCodeBelongsToTheFallThroughPath)
{
    CodeSpec s = tenAndTwenty();
    s.code[7] = char(0x11); // sipush 0 at 7 ends at 10
    CodeUnderTest t(s);
    at(t.code, 7)->addAfter(nops(3));
    EXPECT_TRUE(t.code->checkOffsets());
    std::string written;
    EXPECT_EQ("0:goto->13", writtenListing(t.cls, &written).substr(0, 10))
        << "a jump to 10 skips the after-code of the sipush";
    EXPECT_EQ("0,13,13 13,23,23 0=1 13=2 ", tables(written))
        << "a range ending at 10 covers the after-code";
}

TEST(HylaCodeLayout, InitialOffsetIsWhereJumpsToPcZeroGo)
{
    struct Case {
        uint32_t initial;
        const char *listing;
        const char *tables;
    } cases[] = {
        {5, "0:nop 1:nop 2:nop 3:nop 4:nop 5:nop 6:goto->5 9:nop", "5,15,15 18=9 "},
        {0, "0:nop 1:nop 2:nop 3:nop 4:nop 5:nop 6:goto->0 9:nop", "0,15,15 18=9 "},
    };
    for (const Case &c : cases) {
        CodeSpec s;
        // 0 nop; 1 goto 0; 4..9 nops; 10 return with a handler (0, 10, 10)
        s.code = B({0x00, 0xa7, 0xff, 0xff}) + std::string(6, '\0') + B({0xb1});
        s.handlers = {{0, 10, 10, 0}};
        s.lines = {{10, 9}};
        CodeUnderTest t(s);
        t.code->addBefore(nops(5));
        at(t.code, 10)->addBefore(nops(3));
        t.code->setInitialOffset(c.initial);
        EXPECT_TRUE(t.code->checkOffsets());
        std::string written;
        EXPECT_EQ(c.listing, writtenListing(t.cls, &written).substr(0, strlen(c.listing)));
        EXPECT_EQ(c.tables, tables(written)) << "the 3 bytes at 10 are the handler's first";
    }
}

TEST(HylaCodeLayout, SwitchPaddingFollowsTheNewPcAtEveryPcModuloFour)
{
    for (int k = 0; k < 4; ++k) {
        for (int inserted = 0; inserted < 4; ++inserted) {
            CodeSpec s;
            // k nops; iconst_0; tableswitch 0..0 to the return after it, default too
            int at_ = k + 1;
            int pad = 3 - at_ % 4;
            int length = 1 + pad + 16;
            s.code = std::string(size_t(k), '\0') + B({0x03, 0xaa}) +
                     std::string(size_t(pad), '\0') + s4(length) + s4(0) + s4(0) + s4(length) +
                     B({0xb1});
            CodeUnderTest t(s);
            if (inserted > 0)
                at(t.code, uint32_t(at_))->addBefore(nops(inserted));
            else
                at(t.code, 0)->addBefore(nops(0));
            at(t.code, uint32_t(at_ + length))->addBefore(nops(1));
            ASSERT_TRUE(t.code->checkOffsets());
            int newAt = at_ + inserted;
            int newPad = 3 - newAt % 4;
            int newReturn = newAt + 1 + newPad + 16;
            std::string want = std::to_string(newAt) + ":tableswitch->" +
                               std::to_string(newReturn) + "," + std::to_string(newReturn);
            std::string got = writtenListing(t.cls);
            EXPECT_NE(std::string::npos, got.find(want))
                << got << " (switch at " << at_ << ", " << inserted << " inserted)";
            EXPECT_NE(std::string::npos, got.find(std::to_string(newReturn + 1) + ":return"))
                << got;
            EXPECT_EQ(t.code->getCodeLength() + uint32_t(inserted + 1 + newPad - pad),
                      hyla_test::writtenCodeLength(t.cls));
        }
    }
}

TEST(HylaCodeLayout, CodeAfterTheLastReturnNeedsAFrameFromVersion50On)
{
    CodeSpec old;
    old.code = B({0x00, 0xb1});
    CodeUnderTest t(old);
    at(t.code, 1)->addAfter(nops(2));
    EXPECT_TRUE(t.code->checkOffsets()) << "version 49 code is verified by inference";
    EXPECT_EQ("0:nop 1:return 2:nop 3:nop", writtenListing(t.cls));

    CodeSpec framed = old;
    framed.major = 52;
    CodeUnderTest u(framed);
    at(u.code, 1)->addAfter(nops(2));
    EXPECT_FALSE(u.code->checkOffsets()) << "dead code with no frame to give it";
    EXPECT_EQ("<refused>", writtenListing(u.cls)) << "and it is never written";
}

TEST(HylaCodeLayout, AfterCodeBehindAGotoTakesTheFrameOfWhatFollows)
{
    CodeSpec s;
    s.major = 52;
    // 0 iconst_0; 1 ifeq 7; 4 goto 8; 7 nop; 8 return; frames at 7 and 8 (same)
    s.code = B({0x03, 0x99, 0x00, 0x06, 0xa7, 0x00, 0x04, 0x00, 0xb1});
    s.attributes = {{"StackMapTable", Bytes().u2(2).u1(7).u1(0)}};
    CodeUnderTest t(s);
    at(t.code, 4)->addAfter(nops(2));
    ASSERT_TRUE(t.code->checkOffsets());
    std::string written;
    EXPECT_EQ("0:iconst_0 1:ifeq->9 4:goto->10 7:nop 8:nop 9:nop 10:return",
              writtenListing(t.cls, &written));
    // Frames at 7 (the copy of the frame at old 7), 9 and 10: deltas 7, 1, 0.
    EXPECT_EQ(B({0, 3, 7, 1, 0}), codeAttributeData(written, "StackMapTable"));
}

TEST(HylaCodeLayout, WideningOneBranchCanWidenAnotherInTheNextPass)
{
    CodeSpec s;
    // 0 goto 32758; 3 iconst_0; 4 ifeq 32765; nops; 32758 return; nops; 32765 return
    std::string code = B({0xa7, 0x7f, 0xf6, 0x03, 0x99, 0x7f, 0xf9});
    code.resize(32758, '\0');
    code += B({0xb1, 0, 0, 0, 0, 0, 0, 0xb1});
    s.code = code;
    // Over the caller's own bytes: widening must leave them as they are.
    std::string bytes = hyla_test::codeClass(s);
    std::string original = bytes;
    HY_ClassInfo c(long(bytes.size()), &bytes[0], false);
    HY_Code *widened = c.findMethod("m")->getCode();
    at(widened, 100)->addBefore(nops(7));
    ASSERT_TRUE(c.checkCodeOffsets());
    EXPECT_EQ(original, bytes) << "the class bytes stay as they were";
    CodeUnderTest t(s);
    at(t.code, 100)->addBefore(nops(7));
    ASSERT_TRUE(t.code->checkOffsets());
    EXPECT_EQ(writeWithin(&c, SIZE_MAX), writeWithin(&t.cls, SIZE_MAX));
    std::string got = writtenListing(t.cls);
    // The ifeq jumps 6 ahead onto a goto_w, a goto +8 skips it; then the goto,
    // whose jump now passes those 8 bytes too, becomes three nops and a goto_w.
    EXPECT_EQ("0:nop 1:nop 2:nop 3:goto_w->32778 8:iconst_0 9:ifeq->15 12:goto->20 "
              "15:goto_w->32785",
              got.substr(0, got.find(" 20:nop")));
    EXPECT_EQ(opc_nop, at(t.code, 0)->getOpcode()) << "the goto is three nops of its own";
    EXPECT_TRUE(static_cast<HY_InstructionBranch *>(at(t.code, 4))->isTargetOffset());

    // In a method with frames the conditional form would need two frames of its
    // own: the layout is refused.
    CodeSpec framed = s;
    framed.major = 52;
    framed.code[0] = framed.code[1] = framed.code[2] = 0;
    framed.attributes = {{"StackMapTable", Bytes().u2(2).u1(251).u2(32758).u1(6)}};
    CodeUnderTest u(framed);
    at(u.code, 100)->addBefore(nops(7));
    EXPECT_FALSE(u.code->checkOffsets());
}

TEST(HylaCodeLayout, CodePastTheLimitIsRefusedAndNeverWritten)
{
    CodeSpec s;
    s.code = std::string(65500, '\0') + B({0xb1});
    CodeUnderTest t(s);
    for (int k = 0; k < 7; ++k)
        at(t.code, 1000)->addBefore(nops(7));
    EXPECT_FALSE(t.code->checkOffsets());
    EXPECT_FALSE(t.cls.checkCodeOffsets());
    HY_ClassInfo *c = &t.cls;
    EXPECT_TRUE(failsInLibrary([&] { (void)c->getWriteLength(); }));
}

TEST(HylaCodeLayout, WritesAreRepeatableAndLeaveTheCallersBytesAlone)
{
    CodeSpec s = tenAndTwenty();
    std::string bytes = hyla_test::codeClass(s);
    std::string original = bytes;
    HY_ClassInfo c(long(bytes.size()), &bytes[0], false);
    HY_Code *code = c.findMethod("m")->getCode();
    at(code, 10)->addBefore(nops(3));
    ASSERT_TRUE(c.checkCodeOffsets());
    std::string first = writeWithin(&c, SIZE_MAX);
    std::string second = writeWithin(&c, SIZE_MAX);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second) << "no table moved twice";
    // max stack and locals are in the body as read; everything else of the
    // caller's bytes is as it was.
    EXPECT_EQ(original, bytes);
    EXPECT_EQ("0,10,10 10,23,23 0=1 13=2 ", tables(second));

    // An exception entry added without insertion is kept and counted.
    CodeUnderTest t(tenAndTwenty());
    t.code->getExceptionTable()->addEntry(3, 5, 20, 0);
    std::string written = writeWithin(&t.cls, SIZE_MAX);
    EXPECT_EQ(t.bytes.size() + 8, written.size());
    EXPECT_EQ("3,5,20 0,10,10 10,20,20 0=1 10=2 ", tables(written));
}

TEST(HylaCodeLayout, MalformedFramesEndInTheLibrarysError)
{
    struct Case {
        const char *what;
        Bytes frames;
    } cases[] = {
        {"cut short", Bytes().u2(2).u1(7)},
        {"a reserved frame type", Bytes().u2(1).u1(200)},
        {"a frame inside an instruction", Bytes().u2(1).u1(2)},
        {"a frame past the code", Bytes().u2(1).u1(251).u2(500)},
        {"uninitialized at no new", Bytes().u2(1).u1(64 + 7).u1(8).u2(0)},
        {"a verification type of no kind", Bytes().u2(1).u1(64 + 7).u1(9)},
        {"bytes left over", Bytes().u2(1).u1(7).u1(0)},
    };
    for (const Case &c : cases) {
        CodeSpec s;
        s.major = 52;
        s.code = B({0x03, 0x99, 0x00, 0x06, 0xa7, 0x00, 0x04, 0x00, 0xb1});
        s.attributes = {{"StackMapTable", c.frames}};
        CodeUnderTest t(s);
        at(t.code, 8)->addBefore(nops(1));
        HY_Code *code = t.code;
        EXPECT_TRUE(failsInLibrary([&] { (void)code->checkOffsets(); })) << c.what;
    }
}

TEST(HylaCodeLayout, ACatchAllHandlerComesLastAndHasAFrameOfItsOwn)
{
    CodeSpec s;
    s.major = 52;
    // 0 iconst_0; 1 ifeq 7; 4 goto 8; 7 nop; 8 return; a handler [0,4) -> 7;
    // frames at 7 (one stack item: a Throwable) and 8
    s.code = B({0x03, 0x99, 0x00, 0x06, 0xa7, 0x00, 0x04, 0x00, 0xb1});
    uint16_t throwable = 0;
    hyla_test::codeClass(s, &throwable);
    s.handlers = {{0, 4, 7, throwable}};
    s.attributes = {{"StackMapTable", Bytes().u2(2).u1(64 + 7).u1(7).u2(throwable).u1(0)}};
    CodeUnderTest t(s);
    HY_Instruction thrown(opc_athrow);
    HY_LinkList handler;
    handler.append(&thrown);
    t.code->addCatchAll(handler);
    t.code->setInitialOffset(0);
    ASSERT_TRUE(t.code->checkOffsets());
    std::string written;
    EXPECT_EQ("0:iconst_0 1:ifeq->7 4:goto->8 7:nop 8:return 9:athrow",
              writtenListing(t.cls, &written));
    // After the method's own handler: [0, 9) to the athrow.
    EXPECT_EQ("0,4,7 0,9,9 ", tables(written));
    // Its frame: a full frame of no locals and a Throwable on the stack.
    EXPECT_EQ(Bytes()
                  .u2(3)
                  .u1(64 + 7)
                  .u1(7)
                  .u2(throwable)
                  .u1(0)
                  .u1(255)
                  .u2(0)
                  .u2(0)
                  .u2(1)
                  .u1(7)
                  .u2(throwable)
                  .str(),
              codeAttributeData(written, "StackMapTable"));

    // A constructor cannot have one: before its super call no handler may
    // leave this uninitialized.
    CodeSpec ctor;
    ctor.code = B({0xb1});
    std::string bytes = hyla_test::codeClass(ctor);
    size_t at = bytes.find(std::string("\x01\x00\x01m", 4));
    ASSERT_NE(std::string::npos, at);
    bytes.replace(at, 4, std::string("\x01\x00\x06<init>", 9));
    HY_ClassInfo c(long(bytes.size()), &bytes[0], true);
    HY_Code *code = c.findMethod("<init>")->getCode();
    EXPECT_TRUE(failsInLibrary([&] { code->addCatchAll(handler); }));
}

TEST(HylaCodeLayout, TableEntriesPastTheCodeAreMovedOrRefusedBeforeTheWrite)
{
    // The reader takes exception and line entries past the code as they stand:
    // moved, they must still have a place among the 65535 pcs of a Code
    // attribute, or the layout is refused before anything is written.
    struct Case {
        const char *what;
        std::vector<std::vector<uint16_t>> handlers;
        std::vector<std::pair<uint16_t, uint16_t>> lines;
        bool fits;
        const char *tables;
    } cases[] = {
        {"a line entry past the code", {}, {{0, 1}, {300, 2}}, true, "0=1 302=2 "},
        {"a line entry that would pass 65535", {}, {{0, 1}, {65534, 2}}, false, ""},
        {"a handler range ending past the code", {{0, 300, 1, 0}}, {}, true, "0,302,1 "},
        {"a handler range that would end past 65535", {{0, 65535, 1, 0}}, {}, false, ""},
    };
    for (const Case &c : cases) {
        CodeSpec s;
        s.code = B({0x00, 0xb1}); // nop; return
        s.handlers = c.handlers;
        s.lines = c.lines;
        CodeUnderTest t(s);
        at(t.code, 1)->addBefore(nops(2));
        EXPECT_EQ(c.fits, t.code->checkOffsets()) << c.what;
        std::string written = writeWithin(&t.cls, SIZE_MAX);
        if (c.fits)
            EXPECT_EQ(c.tables, tables(written)) << c.what;
        else
            EXPECT_EQ("", written) << c.what << ": never written";
    }
}
