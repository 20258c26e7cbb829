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

#include <setjmp.h>

#include <string>

#include "classInfo.h"
#include "code.h"
#include "errorMsg.h"
#include "exceptionTable.h"
#include "fixedSizeHeap.h"
#include "fuzz_support.h"
#include "hyla_recovery_point.h"
#include "hyla.h"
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
void useOnce(const uint8_t *data, size_t size)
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (initialize_hyla_dll(), true);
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
