// The code's attributes that hold pcs, moved through the change table of the
// new layout, so that the JVM of today still loads and verifies the code:
// - StackMapTable: each frame moves with its instruction to where jumps land
//   (the start of the code inserted before it; a frame at pc 0 to the initial
//   offset), each Uninitialized(offset) to the new pc of its new instruction,
//   offset deltas widened where they outgrow their form; inserted code behind
//   an instruction that does not fall through gets a copy of the frame of the
//   instruction it runs into, or the layout cannot be written;
// - LocalVariableTable and LocalVariableTypeTable: ranges moved as the
//   exception table's are;
// - RuntimeVisible- and RuntimeInvisibleTypeAnnotations of the code: the
//   instructions they name moved, local-variable ranges as above, exception
//   handlers renumbered after added entries.
// Every read is checked against the end of the attribute: a malformed table
// ends in the library's error.

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "byteCodeIStream.h"
#include "classInfo.h"
#include "code.h"
#include "codeChangeTable.h"
#include "codeTables.h"
#include "lineNumberTable.h"
#include "recovery.h"

#define HY_TABLES_SOURCE "ClassInfo\\codeTables"

namespace {

void putU2(std::string &s, size_t at, uint32_t v)
{
    s[at] = char(v >> 8);
    s[at + 1] = char(v);
}

void appendU1(std::string &s, uint32_t v)
{
    s += char(v);
}

void appendU2(std::string &s, uint32_t v)
{
    s += char(v >> 8);
    s += char(v);
}

// ---- stack-map frames

enum FrameKind {
    SAME,
    SAME_LOCALS_1,
    SAME_LOCALS_1_EXTENDED,
    CHOP,
    SAME_EXTENDED,
    APPEND,
    FULL
};

struct Frame {
    uint32_t oldPC;
    uint8_t tag;
    FrameKind kind;
    std::string body;                  // the types after the offset delta
    std::vector<size_t> uninitialized; // where in body an Uninitialized offset stands
};

FrameKind kindOf(uint8_t tag)
{
    if (tag < 64)
        return SAME;
    if (tag < 128)
        return SAME_LOCALS_1;
    switch (tag) {
    case 247: return SAME_LOCALS_1_EXTENDED;
    case 248:
    case 249:
    case 250: return CHOP;
    case 251: return SAME_EXTENDED;
    case 255: return FULL;
    default: return APPEND;
    }
}

class FrameReader {
public:
    FrameReader(const HY_Attribute &a, const std::vector<bool> &starts, const char *code,
                uint32_t codeLength)
        : in(long(a.getAttributeLength()), const_cast<char *>(a.getAttribute())), starts(starts),
          code(code), codeLength(codeLength)
    {}

    std::vector<Frame> read()
    {
        std::vector<Frame> frames;
        uint16_t n = in.curr_u2bytes();
        int64_t previous = -1;
        for (uint16_t i = 0; i < n; ++i) {
            Frame f;
            f.tag = in.curr_u1byte();
            HY_CHECK_ASSERT(f.tag < 128 || f.tag >= 247, "a stack-map frame type of the format",
                            HY_TABLES_SOURCE);
            f.kind = kindOf(f.tag);
            uint32_t delta = f.tag < 64 ? f.tag : f.tag < 128 ? f.tag - 64u : in.curr_u2bytes();
            int32_t bodyStart = in.getCurrPos();
            switch (f.kind) {
            case SAME_LOCALS_1:
            case SAME_LOCALS_1_EXTENDED: readType(f, bodyStart); break;
            case APPEND:
                for (int k = 0; k < f.tag - 251; ++k)
                    readType(f, bodyStart);
                break;
            case FULL: {
                uint16_t locals = in.curr_u2bytes();
                for (uint16_t k = 0; k < locals; ++k)
                    readType(f, bodyStart);
                uint16_t stack = in.curr_u2bytes();
                for (uint16_t k = 0; k < stack; ++k)
                    readType(f, bodyStart);
                break;
            }
            default: break;
            }
            f.body.assign(in.getBuffer() + bodyStart, size_t(in.getCurrPos() - bodyStart));
            int64_t pc = previous < 0 ? int64_t(delta) : previous + delta + 1;
            HY_CHECK_ASSERT(pc < codeLength && starts[size_t(pc)],
                            "a stack-map frame at an instruction of the code", HY_TABLES_SOURCE);
            f.oldPC = uint32_t(pc);
            previous = pc;
            frames.push_back(f);
        }
        HY_CHECK_ASSERT(in.atEnd(), "bcs.eos()", HY_TABLES_SOURCE);
        return frames;
    }

private:
    void readType(Frame &f, int32_t bodyStart)
    {
        uint8_t type = in.curr_u1byte();
        HY_CHECK_ASSERT(type <= 8, "a verification type of the format", HY_TABLES_SOURCE);
        if (type == 7) {
            in.curr_u2bytes();
        } else if (type == 8) {
            f.uninitialized.push_back(size_t(in.getCurrPos() - bodyStart));
            uint16_t offset = in.curr_u2bytes();
            HY_CHECK_ASSERT(offset < codeLength && starts[offset] &&
                                static_cast<unsigned char>(code[offset]) == opc_new,
                            "Uninitialized(offset) names a new instruction", HY_TABLES_SOURCE);
        }
    }

    ByteCodeIStream in;
    const std::vector<bool> &starts;
    const char *code;
    uint32_t codeLength;
};

// The frame's types with every Uninitialized offset moved to its new's new pc.
std::string movedBody(const Frame &f, const CodeChangeTable &cc)
{
    std::string body = f.body;
    for (size_t at : f.uninitialized) {
        uint32_t old = (uint32_t(static_cast<unsigned char>(body[at])) << 8) |
                       static_cast<unsigned char>(body[at + 1]);
        putU2(body, at, cc.newPC(old));
    }
    return body;
}

// The frame in its own form (relative to the frame before it as read), the
// delta widened where it outgrows the tag.
void encodeOriginal(std::string &out, const Frame &f, uint32_t delta, const CodeChangeTable &cc)
{
    switch (f.kind) {
    case SAME:
    case SAME_EXTENDED:
        if (f.kind == SAME && delta <= 63) {
            appendU1(out, delta);
        } else {
            appendU1(out, 251);
            appendU2(out, delta);
        }
        return;
    case SAME_LOCALS_1:
    case SAME_LOCALS_1_EXTENDED:
        if (f.kind == SAME_LOCALS_1 && delta <= 63) {
            appendU1(out, 64 + delta);
        } else {
            appendU1(out, 247);
            appendU2(out, delta);
        }
        out += movedBody(f, cc);
        return;
    default:
        appendU1(out, f.tag);
        appendU2(out, delta);
        out += movedBody(f, cc);
        return;
    }
}

// A frame of the same state as the frame before it in the new table.
void encodeIdentical(std::string &out, const Frame &f, uint32_t delta, const CodeChangeTable &cc)
{
    switch (f.kind) {
    case SAME_LOCALS_1:
    case SAME_LOCALS_1_EXTENDED:
    case FULL: encodeOriginal(out, f, delta, cc); return;
    default:
        if (delta <= 63) {
            appendU1(out, delta);
        } else {
            appendU1(out, 251);
            appendU2(out, delta);
        }
        return;
    }
}

struct Placed {
    uint32_t newPC;
    size_t frame;
    bool copy;
};

// ---- local variables

void moveRange(std::string &s, size_t at, uint32_t codeLength, const CodeChangeTable &cc)
{
    uint32_t start =
        (uint32_t(static_cast<unsigned char>(s[at])) << 8) | static_cast<unsigned char>(s[at + 1]);
    uint32_t length = (uint32_t(static_cast<unsigned char>(s[at + 2])) << 8) |
                      static_cast<unsigned char>(s[at + 3]);
    HY_CHECK_ASSERT(start + length <= codeLength, "a local variable's range lies in the code",
                    HY_TABLES_SOURCE);
    uint32_t newStart = cc.newTargetPC(start);
    uint32_t newEnd = cc.newTargetPC(start + length);
    putU2(s, at, newStart);
    putU2(s, at + 2, newEnd - newStart);
}

std::string movedLocalVariables(const HY_Attribute &a, uint32_t codeLength,
                                const CodeChangeTable &cc)
{
    ByteCodeIStream in(long(a.getAttributeLength()), const_cast<char *>(a.getAttribute()));
    uint16_t n = in.curr_u2bytes();
    HY_CHECK_ASSERT(a.getAttributeLength() == 2u + 10u * n,
                    "a local-variable table of 2 + 10 * count bytes", HY_TABLES_SOURCE);
    std::string s(a.getAttribute(), a.getAttributeLength());
    for (uint32_t k = 0; k < n; ++k)
        moveRange(s, 2 + 10 * size_t(k), codeLength, cc);
    return s;
}

// ---- type annotations

class TypeAnnotationMover {
public:
    TypeAnnotationMover(const HY_Attribute &a, uint32_t codeLength, const CodeChangeTable &cc,
                        const HY_ExceptionTable &handlers)
        : in(long(a.getAttributeLength()), const_cast<char *>(a.getAttribute())),
          out(a.getAttribute(), a.getAttributeLength()), codeLength(codeLength), cc(cc),
          handlers(handlers)
    {}

    std::string move()
    {
        uint16_t n = in.curr_u2bytes();
        for (uint16_t k = 0; k < n; ++k)
            typeAnnotation();
        HY_CHECK_ASSERT(in.atEnd(), "bcs.eos()", HY_TABLES_SOURCE);
        return out;
    }

private:
    void typeAnnotation()
    {
        uint8_t target = in.curr_u1byte();
        switch (target) {
        case 0x40: // local variable
        case 0x41: // resource variable
        {
            uint16_t count = in.curr_u2bytes();
            for (uint16_t k = 0; k < count; ++k) {
                size_t at = size_t(in.getCurrPos());
                in.curr_sNbytes(6);
                moveRange(out, at, codeLength, cc);
            }
            break;
        }
        case 0x42: { // exception parameter: an index into the exception table
            size_t at = size_t(in.getCurrPos());
            uint16_t index = in.curr_u2bytes();
            putU2(out, at, handlers.currentIndexOf(index));
            break;
        }
        case 0x43: // instanceof, new, method references: the instruction itself
        case 0x44:
        case 0x45:
        case 0x46: moveOffset(); break;
        case 0x47: // casts and type arguments of calls and method references
        case 0x48:
        case 0x49:
        case 0x4A:
        case 0x4B:
            moveOffset();
            in.curr_u1byte();
            break;
        default: HY_AssertFailed("a type annotation target of code", HY_TABLES_SOURCE, __LINE__);
        }
        uint8_t path = in.curr_u1byte();
        in.curr_sNbytes(2 * int32_t(path));
        annotation();
    }

    void moveOffset()
    {
        size_t at = size_t(in.getCurrPos());
        uint16_t offset = in.curr_u2bytes();
        HY_CHECK_ASSERT(offset < codeLength, "a type annotation's instruction lies in the code",
                        HY_TABLES_SOURCE);
        putU2(out, at, cc.newPC(offset));
    }

    void annotation()
    {
        in.curr_u2bytes();
        uint16_t pairs = in.curr_u2bytes();
        for (uint16_t k = 0; k < pairs; ++k) {
            in.curr_u2bytes();
            elementValue(0);
        }
    }

    void elementValue(int depth)
    {
        // Values nest; a depth no class file needs ends a malicious one early.
        HY_CHECK_ASSERT(depth < 256, "element values nested at most 256 deep", HY_TABLES_SOURCE);
        uint8_t tag = in.curr_u1byte();
        switch (tag) {
        case 'B':
        case 'C':
        case 'D':
        case 'F':
        case 'I':
        case 'J':
        case 'S':
        case 'Z':
        case 's':
        case 'c': in.curr_u2bytes(); break;
        case 'e':
            in.curr_u2bytes();
            in.curr_u2bytes();
            break;
        case '@':
            in.curr_u2bytes();
            {
                uint16_t pairs = in.curr_u2bytes();
                for (uint16_t k = 0; k < pairs; ++k) {
                    in.curr_u2bytes();
                    elementValue(depth + 1);
                }
            }
            break;
        case '[': {
            uint16_t count = in.curr_u2bytes();
            for (uint16_t k = 0; k < count; ++k)
                elementValue(depth + 1);
            break;
        }
        default: HY_AssertFailed("an element value tag of the format", HY_TABLES_SOURCE, __LINE__);
        }
    }

    ByteCodeIStream in;
    std::string out;
    uint32_t codeLength;
    const CodeChangeTable &cc;
    const HY_ExceptionTable &handlers;
};

bool named(const HY_Attribute *a, const char *name)
{
    return strcmp(a->getName(), name) == 0;
}

} // namespace

HY_CodeTables *HY_Code::moveTables()
{
    std::unique_ptr<HY_CodeTables> t(new HY_CodeTables());
    const uint32_t codeLength = getCodeLength();
    const char *code = data + CODE_OFFSET;
    std::vector<bool> starts(size_t(codeLength) + 1, false);
    for (HY_LinkList::Node *n = opc.getHeadLinkNode(); n != nullptr;
         n = n == opc.getTailNode() ? nullptr : n->getNextNode())
        starts[static_cast<HY_Instruction *>(n->getContent())->pc] = true;

    const HY_Attribute *stackMap = nullptr;
    for (HY_LinkList::Node *n = codeAttributes.getHeadLinkNode(); n != nullptr;
         n = n == codeAttributes.getTailNode() ? nullptr : n->getNextNode()) {
        const HY_Attribute *a = static_cast<const HY_Attribute *>(n->getContent());
        if (named(a, "StackMapTable")) {
            HY_CHECK_ASSERT(stackMap == nullptr, "one StackMapTable in a Code attribute",
                            HY_TABLES_SOURCE);
            stackMap = a;
        } else if (named(a, "LocalVariableTable") || named(a, "LocalVariableTypeTable")) {
            t->moved.emplace_back(a, movedLocalVariables(*a, codeLength, *cc));
        } else if (named(a, "RuntimeVisibleTypeAnnotations") ||
                   named(a, "RuntimeInvisibleTypeAnnotations")) {
            t->moved.emplace_back(a,
                                  TypeAnnotationMover(*a, codeLength, *cc, exceptionTable).move());
        }
    }
    // Entries of the exception and line tables are moved as they are written;
    // one that lies past the code (the reader takes such a table as it
    // stands) may have no place in the new layout.
    for (HY_LinkList::Node *n = exceptionTable.getEntries().getHeadLinkNode(); n != nullptr;
         n = n == exceptionTable.getEntries().getTailNode() ? nullptr : n->getNextNode()) {
        const HY_ExceptionTable::Entry *e =
            static_cast<const HY_ExceptionTable::Entry *>(n->getContent());
        if (!cc->fits(e->startPC, true) || !cc->fits(e->endPC, true) ||
            !cc->fits(e->handlerPC, true)) {
            t->fits = false;
            t->problem = "every exception-table pc within 65535";
            return t.release();
        }
    }
    for (HY_LinkList::Node *n = codeAttributes.getHeadLinkNode(); n != nullptr;
         n = n == codeAttributes.getTailNode() ? nullptr : n->getNextNode()) {
        const HY_LineNumberTable *lines =
            dynamic_cast<const HY_LineNumberTable *>(static_cast<HY_Attribute *>(n->getContent()));
        if (lines == nullptr)
            continue;
        HY_List::Enumeration *e = lines->getEnumeration();
        while (e->hasMoreElements()) {
            const HY_LineNumberTable::Entry *x =
                static_cast<const HY_LineNumberTable::Entry *>(e->nextElement());
            if (!cc->fits(x->startPC, false)) {
                t->fits = false;
                t->problem = "every line-number pc within 65535";
                return t.release();
            }
        }
    }

    // Only the type-checking verifier of class files from version 50 on reads
    // frames; older code verifies by inference.
    if (getClass()->getMajorVersion() < 50)
        return t.release();

    std::vector<Frame> frames;
    if (stackMap != nullptr)
        frames = FrameReader(*stackMap, starts, code, codeLength).read();
    auto frameAt = [&](uint32_t pc) -> int64_t {
        auto it = std::lower_bound(frames.begin(), frames.end(), pc,
                                   [](const Frame &f, uint32_t p) { return f.oldPC < p; });
        return it != frames.end() && it->oldPC == pc ? it - frames.begin() : -1;
    };

    // Inserted code that no instruction falls into starts at a "dead" pc, which
    // needs a frame of its own: the frame of the instruction it runs into.
    std::vector<Placed> placed;
    for (const CodeChangeTable::Entry &e : cc->getEntries()) {
        if (e.isSwitchPadding)
            continue;
        bool alive = e.previous == nullptr || e.previous->fallsThrough();
        std::vector<uint32_t> dead;
        for (const HY_LinkList *list : {e.afterList, e.beforeList}) {
            if (list == nullptr)
                continue;
            for (HY_LinkList::Node *n = list->getHeadLinkNode(); n != nullptr;
                 n = n == list->getTailNode() ? nullptr : n->getNextNode()) {
                const HY_Instruction *i = static_cast<const HY_Instruction *>(n->getContent());
                if (!alive)
                    dead.push_back(i->pc);
                alive = i->fallsThrough();
            }
        }
        if (!alive && e.instruction != nullptr)
            dead.push_back(cc->newPC(e.instruction->pc));
        for (uint32_t q : dead) {
            if (catchAll != nullptr && q == catchAll->pc) {
                placed.push_back({q, SIZE_MAX, false});
                continue;
            }
            int64_t f = e.instruction != nullptr ? frameAt(e.instruction->pc) : -1;
            if (f < 0) {
                t->fits = false;
                t->problem = "inserted code behind an instruction that does not fall through "
                             "has a frame";
                return t.release();
            }
            if (q != cc->newTargetPC(e.instruction->pc))
                placed.push_back({q, size_t(f), true});
        }
    }
    if (frames.empty() && placed.empty())
        return t.release();
    // The catch-all handler's own frame: no locals, the exception on the stack.
    Frame handlerFrame;
    handlerFrame.oldPC = 0;
    handlerFrame.tag = 255;
    handlerFrame.kind = FULL;
    appendU2(handlerFrame.body, 0);
    appendU2(handlerFrame.body, 1);
    appendU1(handlerFrame.body, 7);
    appendU2(handlerFrame.body, throwableClass);
    for (size_t k = 0; k < frames.size(); ++k)
        placed.push_back({cc->newTargetPC(frames[k].oldPC), k, false});
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed &a, const Placed &b) { return a.newPC < b.newPC; });

    std::string out;
    appendU2(out, 0);
    int64_t previous = -1;
    const Placed *before = nullptr;
    for (const Placed &p : placed) {
        if (int64_t(p.newPC) <= previous) {
            t->fits = false;
            t->problem = "stack-map frames in increasing pc order";
            return t.release();
        }
        uint32_t delta = uint32_t(previous < 0 ? p.newPC : p.newPC - previous - 1);
        // A frame right after one with the same state (its copy, or the copy of
        // it) repeats that state; any other keeps its own form.
        const Frame &f = p.frame == SIZE_MAX ? handlerFrame : frames[p.frame];
        if (before != nullptr && before->frame == p.frame)
            encodeIdentical(out, f, delta, *cc);
        else
            encodeOriginal(out, f, delta, *cc);
        previous = p.newPC;
        before = &p;
    }
    HY_CHECK_ASSERT(placed.size() <= 65535, "at most 65535 stack-map frames", HY_TABLES_SOURCE);
    putU2(out, 0, uint32_t(placed.size()));
    t->moved.emplace_back(stackMap, out);
    return t.release();
}
