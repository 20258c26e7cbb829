// Class files: the input is the bytes of one class file.
//
// Each input is constructed over, written back unparsed, validated, parsed,
// queried (names, superclass, interfaces, fields and methods with their
// descriptors, code sizes, exception and line-number tables, attributes,
// source file, the searches), sized and written. Properties checked:
// - an unparsed class writes back byte for byte, with the input's length;
// - the write length is what the write writes, and a class written twice gives
//   the same bytes;
// - what the library writes it reads again: the written class is valid, it
//   answers every query as the class it was written from did, and written
//   once more it gives the same bytes again;
// - every object a class takes from the library's pools goes back when the
//   class is destroyed, also after a failed read;
// - a failed check ends at the caller's recovery point, never in a crash.
//
// Then the code of every method is parsed into instructions and basic blocks
// and laid out anew around inserted nops (relayout below):
// - code that does not parse ends in the library's error, and so does every
//   later use of it; parsing changes nothing the class writes;
// - the blocks are the instructions cut at the leaders the rules name;
// - the offset check refuses only what it may refuse (code past 65535 bytes, a
//   method with frames, a table entry past the code), and a refused or failed
//   check lets no class be written;
// - a laid-out class writes the same bytes twice, reads again, and each of its
//   methods holds the instructions as read, each at the place a model of the
//   layout computes from the insertions, with its jumps, switch targets,
//   exception and line entries moved there and nothing else but the nops.

#include <setjmp.h>

#include <map>
#include <string>
#include <vector>

#include "basicBlock.h"
#include "classInfo.h"
#include "code.h"
#include "codeChangeTable.h"
#include "errorMsg.h"
#include "exceptionTable.h"
#include "fixedSizeHeap.h"
#include "fuzz_support.h"
#include "hyla_recovery_point.h"
#include "hyla.h"
#include "instructionBranch.h"
#include "javaSignature.h"
#include "lineNumberTable.h"
#include "linkList.h"
#include "list.h"
#include "memberInfo.h"

namespace {

// Runs f inside a recovery point; true when the library failed.
template <class F>
bool fails(F &&f)
{
    return hyla_test::failsInLibrary(f);
}

// A text answer of the library, "<fails>" when the query failed, "<null>" for
// no text.
template <class F>
std::string text(F &&f)
{
    const char *t = nullptr;
    if (fails([&] { t = f(); }))
        return "<fails>";
    return t != nullptr ? t : "<null>";
}

template <class F>
std::string number(F &&f)
{
    unsigned long n = 0;
    if (fails([&] { n = static_cast<unsigned long>(f()); }))
        return "<fails>";
    return std::to_string(n);
}

// Calls f with each element of the enumeration (none for a NULL one); false
// when the library failed on the way.
template <class T, class E, class F>
bool each(E *e, F &&f)
{
    if (e == nullptr)
        return true;
    for (;;) {
        T *element = nullptr;
        if (fails([&] {
                element = e->hasMoreElements() ? static_cast<T *>(e->nextElement()) : nullptr;
            }))
            return false;
        if (element == nullptr)
            return true;
        f(element);
    }
}

// The method's code as the queries see it: sizes, then the exception and the
// line-number entries.
std::string codeOf(HY_MethodInfo *m)
{
    std::string out;
    bool has = false;
    if (fails([&] { has = m->hasCode(); }))
        return "<fails>";
    if (!has)
        return "no code";
    out += " stack " + number([&] { return m->getMaxStack(); });
    out += " locals " + number([&] { return m->getMaxLocals(); });
    out += " length " + number([&] { return m->getCode()->getCodeLength(); });
    HY_ExceptionTable *table = nullptr;
    HY_LinkList::Enumeration *tries = nullptr;
    if (fails([&] {
            table = m->hasExceptionTable() ? m->getExceptionTable() : nullptr;
            tries = table != nullptr ? table->getEnumeration() : nullptr;
        }) ||
        !each<const HY_ExceptionTable::Entry>(tries, [&](const HY_ExceptionTable::Entry *entry) {
            out += " try " + std::to_string(entry->startPC) + "-" + std::to_string(entry->endPC) +
                   ">" + std::to_string(entry->handlerPC) + ":" + std::to_string(entry->catchType);
        }))
        return out + " <fails>";
    HY_List::Enumeration *lines = nullptr;
    if (fails([&] {
            lines = m->hasLineNumberTable() ? m->getLineNumberTable()->getEnumeration() : nullptr;
        }) ||
        !each<const HY_LineNumberTable::Entry>(lines, [&](const HY_LineNumberTable::Entry *entry) {
            out +=
                " line " + std::to_string(entry->startPC) + ":" + std::to_string(entry->lineNumber);
        }))
        return out + " <fails>";
    return out;
}

// The attributes of a member or class, by name and length.
std::string attributesOf(HY_LinkList::Enumeration *e)
{
    std::string out;
    if (!each<const HY_Attribute>(e, [&](const HY_Attribute *a) {
            out += " " + text([&] { return a->getName(); }) + "/" +
                   number([&] { return a->getAttributeLength(); });
        }))
        out += " <fails>";
    return out;
}

template <class Member>
std::string memberOf(Member *m)
{
    std::string out = text([&] { return m->getName(); });
    out += " " + text([&] {
               const char *d = nullptr;
               HY_Signature s = m->getSignature();
               d = s.getUtf8();
               return d;
           });
    out += " flags " + number([&] { return static_cast<uint16_t>(m->getAccessFlags()); });
    HY_LinkList::Enumeration *attributes = nullptr;
    if (fails([&] { attributes = m->getAttributes(); }))
        return out + " <fails>";
    return out + attributesOf(attributes);
}

// Everything the queries say of a class, one line per part.
std::string summary(HY_ClassInfo *c)
{
    std::string out;
    out += "version " + number([&] { return c->getMajorVersion(); }) + "." +
           number([&] { return c->getMinorVersion(); }) + "\n";
    out += "class " + text([&] { return c->getName(); }) + " extends " +
           text([&] { return c->getSuperClassName(); }) + " flags " +
           number([&] { return static_cast<uint16_t>(c->getAccessFlags()); }) + "\n";
    out += "system " + number([&] { return c->isSystemClass(); }) + " finalize " +
           number([&] { return c->hasFinalizeMethod(); }) + " size " +
           number([&] { return c->sizeOf(); }) + "\n";
    out += "source " + text([&] { return c->getSourceFileName(); }) + "\n";

    HY_Vector::Enumeration *e = nullptr;
    if (fails([&] { e = c->getInterfaceNames(); }) || !each<const char>(e, [&](const char *name) {
            out += std::string("interface ") + name + "\n";
        }))
        out += "interfaces <fails>\n";
    if (fails([&] { e = c->getFields(); }) || !each<HY_FieldInfo>(e, [&](HY_FieldInfo *f) {
            out += "field " + memberOf(f) + " size " + number([&] { return f->sizeOf(); }) +
                   " constant " + number([&] { return f->hasConstantValue(); }) + "\n";
        }))
        out += "fields <fails>\n";
    if (fails([&] { e = c->getMethods(); }) || !each<HY_MethodInfo>(e, [&](HY_MethodInfo *m) {
            out += "method " + memberOf(m) + " " + codeOf(m) + "\n";
            // The search by name and descriptor finds a method of that name and
            // descriptor (the first such, which may be an earlier one).
            const char *name = nullptr;
            const HY_MethodInfo *found = nullptr;
            const HY_MethodInfo *byName = nullptr;
            if (!fails([&] {
                    name = m->getName();
                    HY_Signature s = m->getSignature();
                    found = c->findMethod(name, s);
                    byName = c->findMethod(name);
                }))
                FUZZ_CHECK(found != nullptr && byName != nullptr,
                           "the method \"%s\" is not found by its name and descriptor", name);
        }))
        out += "methods <fails>\n";

    HY_LinkList::Enumeration *attributes = nullptr;
    if (!fails([&] { attributes = c->getAttributes(); }))
        out += "attributes" + attributesOf(attributes) + "\n";
    else
        out += "attributes <fails>\n";
    const HY_ClassAttribute *source = nullptr;
    if (!fails([&] { source = c->findAttribute("SourceFile"); }))
        out += std::string("SourceFile ") + (source != nullptr ? "found" : "none") + "\n";
    return out;
}

// The bytes the class writes; false when the library failed.
bool writeOut(HY_ClassInfo *c, std::string *out)
{
    uint32_t length = 0;
    if (fails([&] { length = c->getWriteLength(); }))
        return false;
    if (length > (64u << 20))
        return false; // a claimed length the fuzzer's memory cannot hold
    out->assign(length, '\0');
    char *buffer = &(*out)[0];
    return !fails([&] { c->write(length, buffer); });
}

// The objects the library holds between two inputs, list nodes left out: the
// warnings and errors of the last input are cleared and the descriptor cache
// emptied (both hold pooled objects that outlive the class they came from).
// The nodes are left out because the pools keep the objects a class gave
// back in lists, first in first out, so as objects cycle through them the
// nodes that hold them move between the lists and the free-node list in a
// period; an object (or an enumeration) that a class fails to give back stays
// for good.
unsigned long liveAtRest()
{
    while (HY_HasWarning())
        (void)HY_ClearLastWarning();
    while (HY_HasError())
        (void)HY_ClearLastError();
    {
        HY_Signature reset("()V");
        (void)fails([&] { reset.parse(); });
    }
    unsigned long parked = 0;
    for (const HY_AbstractList::Node *n = HY_LinkList::unused->getHeadNode(); n != nullptr;
         n = n->getNext())
        ++parked;
    // The live count leaves out the parked nodes already; take out the others.
    return HY_CountLiveObjects() + parked - HY_LinkList::Node::fsHeap->getInUse() -
           HY_List::Node::fsHeap->getInUse();
}

// One use of the bytes as a caller makes it: constructed over, written
// unparsed, validated, queried and written, and what was written read, queried
// and written again.
void readAndWrite(const uint8_t *data, size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    {
        // Unparsed, the class is its bytes.
        HY_ClassInfo c(static_cast<long>(size), &bytes[0], false);
        std::string same;
        FUZZ_CHECK(writeOut(&c, &same) && same == bytes, "the unparsed class wrote %zu bytes",
                   same.size());
    }

    std::string first;
    std::string before;
    bool written = false;
    {
        HY_ClassInfo *c = new HY_ClassInfo(static_cast<long>(size), &bytes[0], true);
        if (c->isValid()) {
            before = summary(c);
            written = writeOut(c, &first);
            if (written) {
                std::string again;
                FUZZ_CHECK(writeOut(c, &again) && again == first,
                           "the class written twice gave different bytes");
            }
        }
        delete c;
    }
    if (!written || before.find("<fails>") != std::string::npos)
        return;
    HY_ClassInfo *d = new HY_ClassInfo(static_cast<long>(first.size()), &first[0], true);
    FUZZ_CHECK(d->isValid(), "the library cannot read the class it wrote");
    const std::string after = summary(d);
    FUZZ_CHECK(after == before, "the written class answers differently:\n%s\nwas\n%s",
               after.c_str(), before.c_str());
    std::string second;
    FUZZ_CHECK(writeOut(d, &second) && second == first,
               "the written class, read and written again, gave different bytes");
    delete d;
}

// ---- the code layer

// Opcodes by what the rules of basic blocks and of the layout say of them.
bool isBranchOpcode(int op)
{
    return (op >= 153 && op <= 168) || op == 198 || op == 199 || op == 200 || op == 201;
}

bool isSwitchOpcode(int op)
{
    return op == 170 || op == 171;
}

bool isReturnOpcode(int op)
{
    return op >= 172 && op <= 177;
}

// ret, athrow, the returns and the invokes end a block.
bool endsBlock(int op)
{
    return op == 169 || op == 191 || isReturnOpcode(op) || (op >= 182 && op <= 186);
}

bool fallsThrough(int op)
{
    return op != 167 && op != 200 && op != 169 && !isSwitchOpcode(op) && op != 191 &&
           !isReturnOpcode(op);
}

// One instruction as read.
struct Read {
    HY_Instruction *self = nullptr;
    uint32_t pc = 0;
    uint32_t length = 0;
    int opcode = 0;
    uint8_t width = 1;
    std::string bytes;
    uint32_t target = 0; // a branch's or a switch's default
    std::vector<int32_t> cases;
    std::vector<uint32_t> targets;
};

Read readOf(HY_Instruction *i)
{
    Read r;
    r.self = i;
    r.pc = i->getPC();
    r.length = uint32_t(i->getBufferLength());
    r.opcode = i->getOpcode();
    r.width = i->getOperandWidth();
    if (isSwitchOpcode(r.opcode)) {
        HY_InstructionSwitch *s = static_cast<HY_InstructionSwitch *>(i);
        r.target = s->getTargetPC();
        for (uint32_t k = 0; k < s->getNbrCases(); ++k) {
            r.cases.push_back(s->getCase(k));
            r.targets.push_back(s->getTarget(k));
        }
    } else if (isBranchOpcode(r.opcode)) {
        r.target = static_cast<HY_InstructionBranch *>(i)->getTargetPC();
    } else {
        r.bytes.assign(i->getBuffer(), size_t(r.length));
    }
    return r;
}

std::vector<Read> readAll(const HY_LinkList &list)
{
    std::vector<Read> out;
    for (HY_LinkList::Node *n = list.getHeadLinkNode(); n != nullptr;
         n = n == list.getTailNode() ? nullptr : n->getNextNode())
        out.push_back(readOf(static_cast<HY_Instruction *>(n->getContent())));
    return out;
}

// A method's code as read, the nops inserted into it and the layout a model
// computes from them.
struct Method {
    HY_MethodInfo *method = nullptr;
    HY_Code *code = nullptr;
    bool parsed = false;
    uint32_t length = 0;
    uint16_t stack = 0;
    uint16_t locals = 0;
    bool frames = false;
    std::vector<Read> instructions;
    std::vector<int64_t> indexAt; // pc -> index of the instruction there, -1
    std::vector<HY_ExceptionTable::Entry> tries;
    std::vector<std::pair<uint16_t, uint16_t>> lines;
    // Bytes of nops inserted before and after each instruction, and the
    // branches widened by the offset check (their added bytes counted after).
    std::vector<uint32_t> before;
    std::vector<uint32_t> after;
    std::vector<bool> widened;
    uint32_t nops = 0;
    // The model's layout.
    std::vector<uint32_t> newPC;
    std::vector<uint32_t> newTarget;
    uint32_t newLength = 0;

    int64_t indexOf(uint32_t pc) const { return pc < indexAt.size() ? indexAt[pc] : -1; }

    // An exception or line entry whose pc lies past the code, which the layout
    // may have no place for.
    bool pastTheCode() const
    {
        for (const HY_ExceptionTable::Entry &e : tries)
            if (e.startPC >= length || e.endPC > length || e.handlerPC >= length)
                return true;
        for (const auto &l : lines)
            if (l.first >= length)
                return true;
        return false;
    }

    // Where a jump to an old pc lands: before the code inserted before the
    // instruction there, after the code inserted after the one before it; the
    // end of the code is the end of the new code. -1 for a pc that is no
    // instruction's.
    int64_t targetOf(uint32_t pc) const
    {
        if (pc == length)
            return newLength;
        int64_t k = indexOf(pc);
        return k < 0 ? -1 : int64_t(newTarget[size_t(k)]);
    }

    void layOut()
    {
        int64_t shift = 0;
        uint32_t pending = 0;
        newPC.assign(instructions.size(), 0);
        newTarget.assign(instructions.size(), 0);
        for (size_t k = 0; k < instructions.size(); ++k) {
            const Read &x = instructions[k];
            shift += pending + before[k];
            newPC[k] = uint32_t(x.pc + shift);
            newTarget[k] = uint32_t(newPC[k] - before[k]);
            if (isSwitchOpcode(x.opcode)) {
                // The table after the opcode stays on a multiple of four.
                int64_t c = int64_t(x.pc) + 1;
                int64_t moved = c + shift;
                shift += (((moved + 3) & ~int64_t(3)) - moved) - (((c + 3) & ~int64_t(3)) - c);
            }
            pending = after[k] + (widened[k] ? (x.opcode == 167 || x.opcode == 168 ? 5 : 8) : 0);
        }
        newLength = uint32_t(length + shift + pending);
    }
};

// The code of m as read: instructions, exception and line entries. False
// when the library failed on the way.
bool readCode(Method *r)
{
    HY_Code *code = r->code;
    const HY_LinkList *list = nullptr;
    HY_ExceptionTable *table = nullptr;
    if (fails([&] {
            list = &code->getInstructionList();
            r->length = code->getCodeLength();
            r->stack = code->getMaxStack();
            r->locals = code->getMaxLocals();
            r->frames = code->getStackMapTable() != nullptr;
            table = code->getExceptionTable();
        }))
        return false;
    r->instructions = readAll(*list);
    r->indexAt.assign(size_t(r->length) + 1, -1);
    for (size_t k = 0; k < r->instructions.size(); ++k)
        r->indexAt[r->instructions[k].pc] = int64_t(k);
    const HY_LinkList &entries = table->getEntries();
    for (HY_LinkList::Node *n = entries.getHeadLinkNode(); n != nullptr;
         n = n == entries.getTailNode() ? nullptr : n->getNextNode())
        r->tries.push_back(*static_cast<const HY_ExceptionTable::Entry *>(n->getContent()));
    HY_List::Enumeration *lines = nullptr;
    if (fails([&] {
            lines =
                code->hasLineNumberTable() ? code->getLineNumberTable()->getEnumeration() : nullptr;
        }))
        return false;
    return each<const HY_LineNumberTable::Entry>(lines, [&](const HY_LineNumberTable::Entry *e) {
        r->lines.emplace_back(e->startPC, e->lineNumber);
    });
}

// The blocks are the instructions in order, cut at every leader: the first
// instruction, every jump and switch target, every handler, and the
// instruction after a branch, a switch, ret, athrow, a return or an invoke.
void checkBlocks(const Method &m, const HY_LinkList &blocks)
{
    std::vector<bool> leader(size_t(m.length) + 1, false);
    leader[0] = true;
    for (const Read &x : m.instructions) {
        if (isBranchOpcode(x.opcode) || isSwitchOpcode(x.opcode)) {
            leader[x.target] = true;
            for (uint32_t t : x.targets)
                leader[t] = true;
        }
        if (isBranchOpcode(x.opcode) || isSwitchOpcode(x.opcode) || endsBlock(x.opcode))
            leader[x.pc + x.length] = true;
    }
    for (const HY_ExceptionTable::Entry &e : m.tries)
        leader[e.handlerPC] = true;
    size_t k = 0;
    for (HY_LinkList::Node *n = blocks.getHeadLinkNode(); n != nullptr;
         n = n == blocks.getTailNode() ? nullptr : n->getNextNode()) {
        const HY_BasicBlock *b = static_cast<const HY_BasicBlock *>(n->getContent());
        FUZZ_CHECK(!b->isEmpty(), "an empty basic block");
        bool first = true;
        for (HY_LinkList::Node *i = b->getHeadLinkNode(); i != nullptr;
             i = i == b->getTailNode() ? nullptr : i->getNextNode()) {
            FUZZ_CHECK(k < m.instructions.size() && i->getContent() == m.instructions[k].self,
                       "the blocks do not hold the instructions in order (at %zu)", k);
            FUZZ_CHECK(leader[m.instructions[k].pc] == first,
                       "the instruction at %u %s a block, against the rules", m.instructions[k].pc,
                       first ? "starts" : "does not start");
            first = false;
            ++k;
        }
    }
    FUZZ_CHECK(k == m.instructions.size(), "the blocks hold %zu of %zu instructions", k,
               m.instructions.size());
}

// k nops, as a client builds them.
HY_Instruction &nop()
{
    static HY_Instruction *n = new HY_Instruction(opc_nop);
    return *n;
}

// Inserts nops into a method's code in one of six ways (by its place among the
// methods with code): at the method's entry; before every block; before every
// instruction; before every return and before every block's last
// instruction; after every instruction that falls through; after every
// instruction but the last (code behind one that does not fall through runs
// into the next, whose frame it takes). Records where they go; false when the
// library failed.
bool insertNops(Method *m, size_t place, const HY_LinkList &list, uint32_t k)
{
    HY_Code *code = m->code;
    const int mode = int(place % 6);
    std::map<const void *, size_t> index;
    for (size_t i = 0; i < m->instructions.size(); ++i)
        index[m->instructions[i].self] = i;
    m->before.assign(m->instructions.size(), 0);
    m->after.assign(m->instructions.size(), 0);
    m->widened.assign(m->instructions.size(), false);
    const HY_LinkList *blocks = nullptr;
    if (fails([&] { blocks = &code->getBasicBlockList(); }))
        return false;
    std::vector<HY_BasicBlock *> blockList;
    for (HY_LinkList::Node *n = blocks->getHeadLinkNode(); n != nullptr;
         n = n == blocks->getTailNode() ? nullptr : n->getNextNode())
        blockList.push_back(static_cast<HY_BasicBlock *>(n->getContent()));
    switch (mode) {
    case 0: m->before[0] += k; break;
    case 1:
        for (HY_BasicBlock *b : blockList)
            m->before[index[b->getFirstInstruction()]] += k;
        break;
    case 2:
        for (uint32_t &b : m->before)
            b += k;
        break;
    case 3:
        for (size_t i = 0; i < m->instructions.size(); ++i)
            if (isReturnOpcode(m->instructions[i].opcode))
                m->before[i] += k;
        for (HY_BasicBlock *b : blockList)
            m->before[index[b->getLastInstruction()]] += k;
        break;
    default:
        for (size_t i = 0; i < m->instructions.size(); ++i)
            if (fallsThrough(m->instructions[i].opcode) ||
                (mode == 5 && i + 1 < m->instructions.size()))
                m->after[i] += k;
        break;
    }
    // A wide prefix and the instruction it widens are one instruction of the
    // JVM: code before the widened one goes before the prefix, code after the
    // prefix after the widened one.
    for (size_t i = 0; i < m->instructions.size(); ++i) {
        if (m->instructions[i].width > 1 && i > 0) {
            m->before[i - 1] += m->before[i];
            m->before[i] = 0;
        }
        if (m->instructions[i].opcode == 196 && i + 1 < m->instructions.size()) {
            m->after[i + 1] += m->after[i];
            m->after[i] = 0;
        }
    }
    for (size_t i = 0; i < m->instructions.size(); ++i)
        m->nops += m->before[i] + m->after[i];
    const std::vector<Read> &instructions = m->instructions;
    return !fails([&] {
        switch (mode) {
        case 0: code->addBefore(list); break;
        case 1:
            for (HY_BasicBlock *b : blockList)
                b->addBefore(list);
            break;
        case 2:
            for (const Read &x : instructions)
                x.self->addBefore(list);
            break;
        case 3:
            code->addAfter(list);
            for (HY_BasicBlock *b : blockList)
                b->addAfter(list);
            break;
        default:
            for (size_t i = 0; i < instructions.size(); ++i)
                if (fallsThrough(instructions[i].opcode) ||
                    (mode == 5 && i + 1 < instructions.size()))
                    instructions[i].self->addAfter(list);
            break;
        }
    });
}

// The laid-out code read back from the written class against the model: each
// instruction as read at its new pc (a widened branch in its widened form),
// with its targets moved; the inserted nops and nothing else between them; the
// exception and line entries moved.
void checkLayout(const Method &m, HY_Code *written)
{
    const HY_LinkList *list = nullptr;
    uint32_t length = 0;
    uint16_t stack = 0;
    uint16_t locals = 0;
    HY_ExceptionTable *table = nullptr;
    HY_List::Enumeration *lines = nullptr;
    FUZZ_CHECK(!fails([&] {
        list = &written->getInstructionList();
        length = written->getCodeLength();
        stack = written->getMaxStack();
        locals = written->getMaxLocals();
        table = written->getExceptionTable();
        lines = written->hasLineNumberTable() ? written->getLineNumberTable()->getEnumeration()
                                              : nullptr;
    }),
               "the laid-out code of %s does not parse", m.method->getName());
    FUZZ_CHECK(length == m.newLength, "the laid-out code is %u bytes, the model's %u", length,
               m.newLength);
    FUZZ_CHECK(stack == m.stack && locals == m.locals, "max stack or max locals changed");
    std::vector<Read> now = readAll(*list);
    std::map<uint32_t, size_t> at;
    for (size_t k = 0; k < now.size(); ++k)
        at[now[k].pc] = k;
    std::vector<bool> seen(now.size(), false);
    auto expect = [&](uint32_t pc, int opcode, int64_t target) -> const Read & {
        auto found = at.find(pc);
        FUZZ_CHECK(found != at.end(), "no instruction at %u of the laid-out code", pc);
        const Read &r = now[found->second];
        FUZZ_CHECK(r.opcode == opcode, "at %u: opcode %d, %d expected", pc, r.opcode, opcode);
        if (target >= 0)
            FUZZ_CHECK(r.target == uint32_t(target), "at %u: target %u, %lld expected", pc,
                       r.target, static_cast<long long>(target));
        seen[found->second] = true;
        return r;
    };
    for (size_t k = 0; k < m.instructions.size(); ++k) {
        const Read &x = m.instructions[k];
        const uint32_t p = m.newPC[k];
        const int64_t target =
            isBranchOpcode(x.opcode) || isSwitchOpcode(x.opcode) ? m.targetOf(x.target) : -1;
        if (m.widened[k] && (x.opcode == 167 || x.opcode == 168)) {
            // goto and jsr: three nops and the 32-bit form.
            for (uint32_t q = 0; q < 3; ++q)
                expect(p + q, 0, -1);
            expect(p + 3, x.opcode == 167 ? 200 : 201, target);
            continue;
        }
        if (m.widened[k]) {
            // A condition: over a goto onto a goto_w to the target.
            expect(p, x.opcode, p + 6);
            expect(p + 3, 167, p + 11);
            expect(p + 6, 200, target);
            continue;
        }
        const Read &r = expect(p, x.opcode, isSwitchOpcode(x.opcode) ? -1 : target);
        if (isSwitchOpcode(x.opcode)) {
            FUZZ_CHECK(r.target == uint32_t(target) && r.cases == x.cases &&
                           r.targets.size() == x.targets.size(),
                       "the switch at %u is not the one at %u as read", p, x.pc);
            for (size_t c = 0; c < x.targets.size(); ++c)
                FUZZ_CHECK(int64_t(r.targets[c]) == m.targetOf(x.targets[c]),
                           "case %zu of the switch at %u goes to %u", c, p, r.targets[c]);
        } else if (!isBranchOpcode(x.opcode)) {
            FUZZ_CHECK(r.bytes == x.bytes && r.width == x.width,
                       "the instruction at %u is not the one at %u as read", p, x.pc);
        }
    }
    uint32_t nops = 0;
    for (size_t k = 0; k < now.size(); ++k) {
        if (seen[k])
            continue;
        FUZZ_CHECK(now[k].opcode == 0, "the laid-out code holds opcode %d at %u, not inserted",
                   now[k].opcode, now[k].pc);
        ++nops;
    }
    FUZZ_CHECK(nops == m.nops, "%u nops in the laid-out code, %u inserted", nops, m.nops);

    const HY_LinkList &entries = table->getEntries();
    size_t k = 0;
    for (HY_LinkList::Node *n = entries.getHeadLinkNode(); n != nullptr;
         n = n == entries.getTailNode() ? nullptr : n->getNextNode(), ++k) {
        FUZZ_CHECK(k < m.tries.size(), "the laid-out code has more exception entries");
        const HY_ExceptionTable::Entry &was = m.tries[k];
        const HY_ExceptionTable::Entry *e =
            static_cast<const HY_ExceptionTable::Entry *>(n->getContent());
        const uint16_t pcs[3][2] = {
            {was.startPC, e->startPC}, {was.endPC, e->endPC}, {was.handlerPC, e->handlerPC}};
        for (const auto &pc : pcs) {
            int64_t want = m.targetOf(pc[0]);
            FUZZ_CHECK(want < 0 || pc[1] == want, "exception entry %zu: %u moved to %u, not %lld",
                       k, pc[0], pc[1], static_cast<long long>(want));
        }
        FUZZ_CHECK(e->catchType == was.catchType, "exception entry %zu: catch type changed", k);
    }
    FUZZ_CHECK(k == m.tries.size(), "the laid-out code has %zu exception entries, not %zu", k,
               m.tries.size());
    std::vector<std::pair<uint16_t, uint16_t>> moved;
    FUZZ_CHECK(each<const HY_LineNumberTable::Entry>(lines,
                                                     [&](const HY_LineNumberTable::Entry *e) {
                                                         moved.emplace_back(e->startPC,
                                                                            e->lineNumber);
                                                     }),
               "the laid-out line table does not read");
    FUZZ_CHECK(moved.size() == m.lines.size(), "the laid-out line table has %zu entries, not %zu",
               moved.size(), m.lines.size());
    for (size_t l = 0; l < moved.size(); ++l) {
        int64_t i = m.indexOf(m.lines[l].first);
        FUZZ_CHECK(moved[l].second == m.lines[l].second &&
                       (i < 0 || moved[l].first == m.newPC[size_t(i)]),
                   "line entry %zu: %u=%u became %u=%u", l, m.lines[l].first, m.lines[l].second,
                   moved[l].first, moved[l].second);
    }
}

std::vector<HY_MethodInfo *> methodsOf(HY_ClassInfo *c)
{
    std::vector<HY_MethodInfo *> out;
    HY_Vector::Enumeration *e = nullptr;
    if (!fails([&] { e = c->getMethods(); }))
        (void)each<HY_MethodInfo>(e, [&](HY_MethodInfo *m) { out.push_back(m); });
    return out;
}

// The code of every method parsed into instructions and blocks, nops inserted
// (except into the methods of skip, by their place among the methods with
// code) and the class laid out anew and written. The methods whose layout was
// refused are marked in refusedOut.
void relayout(const uint8_t *data, size_t size, const std::vector<bool> &skip,
              std::vector<bool> *refusedOut)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    HY_ClassInfo *c = new HY_ClassInfo(static_cast<long>(size), &bytes[0], true);
    std::string plain;
    if (!c->isValid() || !writeOut(c, &plain)) {
        delete c;
        return;
    }
    uint16_t major = 0;
    (void)fails([&] { major = c->getMajorVersion(); });
    HY_LinkList list;
    const uint32_t k = 1 + uint32_t(size % 3);
    for (uint32_t n = 0; n < k; ++n)
        list.append(&nop());

    std::vector<Method> methods;
    for (HY_MethodInfo *mi : methodsOf(c)) {
        Method m;
        m.method = mi;
        bool has = false;
        if (fails([&] { has = mi->hasCode(); }) || !has)
            continue;
        m.code = mi->getCode();
        m.parsed = readCode(&m);
        if (!m.parsed) {
            // Code that does not parse stays unusable, and takes no insertion.
            HY_Code *code = m.code;
            FUZZ_CHECK(fails([&] { (void)code->getInstructionList(); }),
                       "code that failed to parse parsed the second time");
            FUZZ_CHECK(fails([&] { code->addBefore(list); }),
                       "code that failed to parse took an insertion");
        } else {
            const HY_LinkList *blocks = nullptr;
            HY_Code *code = m.code;
            FUZZ_CHECK(!fails([&] { blocks = &code->getBasicBlockList(); }),
                       "the instructions of %s parse, its blocks do not", mi->getName());
            checkBlocks(m, *blocks);
        }
        methods.push_back(std::move(m));
    }
    std::string parsed;
    FUZZ_CHECK(writeOut(c, &parsed) && parsed == plain,
               "parsing the code changed what the class writes");

    refusedOut->assign(methods.size(), false);
    bool inserted = false;
    for (size_t place = 0; place < methods.size(); ++place) {
        Method &m = methods[place];
        m.parsed = m.parsed && !m.instructions.empty() && !(place < skip.size() && skip[place]);
        if (!m.parsed)
            continue;
        FUZZ_CHECK(insertNops(&m, place, list, k), "inserting nops into %s failed",
                   m.method->getName());
        inserted = true;
    }
    if (!inserted) {
        delete c;
        return;
    }
    bool refused = false;
    for (size_t place = 0; place < methods.size(); ++place) {
        Method &m = methods[place];
        if (!m.parsed)
            continue;
        bool fits = false;
        HY_Code *code = m.code;
        const CodeChangeTable *table = nullptr;
        if (fails([&] { fits = code->checkOffsets(); })) {
            refused = (*refusedOut)[place] = true;
            continue;
        }
        if (!fits) {
            (void)fails([&] { table = code->getChangeTable(); });
            FUZZ_CHECK(m.frames || major >= 50 || m.pastTheCode() ||
                           (table != nullptr && table->getNewLength() > HY_Code::MAX_CODE_LENGTH),
                       "the layout of %s was refused without cause", m.method->getName());
            refused = (*refusedOut)[place] = true;
            continue;
        }
        for (size_t i = 0; i < m.instructions.size(); ++i)
            m.widened[i] =
                isBranchOpcode(m.instructions[i].opcode) &&
                static_cast<HY_InstructionBranch *>(m.instructions[i].self)->isTargetOffset();
        m.layOut();
    }
    if (refused) {
        // No class comes out of a layout that failed its check (its write length
        // may still be answered: the branch that does not reach stops the write).
        HY_ClassInfo *cls = c;
        uint32_t length = 0;
        if (fails([&] { length = cls->getWriteLength(); }) || length > (64u << 20))
            length = uint32_t(plain.size()) + 65536;
        std::string buffer(length, '\0');
        char *out = &buffer[0];
        FUZZ_CHECK(fails([&] { cls->write(length, out); }), "a refused layout was written");
        delete c;
        return;
    }
    std::string first;
    FUZZ_CHECK(writeOut(c, &first), "the laid-out class does not write");
    std::string again;
    FUZZ_CHECK(writeOut(c, &again) && again == first,
               "the laid-out class written twice gave different bytes");
    HY_ClassInfo *d = new HY_ClassInfo(static_cast<long>(first.size()), &first[0], true);
    FUZZ_CHECK(d->isValid(), "the library cannot read the class it laid out");
    std::vector<HY_MethodInfo *> writtenMethods = methodsOf(d);
    size_t at = 0;
    for (HY_MethodInfo *mi : writtenMethods) {
        bool has = false;
        FUZZ_CHECK(!fails([&] { has = mi->hasCode(); }), "a laid-out method does not answer");
        if (!has)
            continue;
        FUZZ_CHECK(at < methods.size(), "the laid-out class has more methods with code");
        const Method &m = methods[at++];
        if (m.parsed)
            checkLayout(m, mi->getCode());
    }
    FUZZ_CHECK(at == methods.size(), "the laid-out class has fewer methods with code");
    std::string second;
    FUZZ_CHECK(writeOut(d, &second) && second == first,
               "the laid-out class, read and written again, gave different bytes");
    delete d;
    delete c;
}

// One use of the bytes: the class as read and written, then its code laid out;
// when the layout of some methods was refused, once more without insertions
// into those, which the others' layouts must not depend on.
void useOnce(const uint8_t *data, size_t size)
{
    readAndWrite(data, size);
    std::vector<bool> refused;
    relayout(data, size, std::vector<bool>(), &refused);
    bool any = false;
    for (bool r : refused)
        any = any || r;
    if (!any)
        return;
    std::vector<bool> again;
    relayout(data, size, refused, &again);
    for (bool r : again)
        FUZZ_CHECK(!r, "a layout accepted before was refused without the refused ones");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // HYLA_FUZZ_DEBUG=1 prints the text of every failed assertion, to see why
    // an input failed in the library.
    static const bool ready =
        (initialize_hyla_dll(),
         getenv("HYLA_FUZZ_DEBUG") != nullptr ? (void)HY_SetDebugLevel(1) : (void)0, true);
    (void)ready;
    if (size == 0)
        return 0;
    // The pools keep what a class gave back for the next class: after one use
    // of these bytes they hold what the bytes need, so a further use leaves
    // exactly as much at rest.
    useOnce(data, size);
    const unsigned long live = liveAtRest();
    useOnce(data, size);
    const unsigned long again = liveAtRest();
    FUZZ_CHECK(again == live, "a further use of the class kept %ld more pooled objects",
               static_cast<long>(again) - static_cast<long>(live));
    return 0;
}
