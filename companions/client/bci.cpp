// The client's rewriting of the application's classes as they load, with the
// class-file library, and the counts of the events the rewritten code makes.

#include "bci.h"

#include <setjmp.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "classInfo.h"
#include "errorMsg.h"
#include "instruction.h"
#include "lineNumberTable.h"
#include "ov_hash.h"
#include "ut_timing.h"
#include "ut_wildcard.h"

namespace client_bci {

namespace {

bool methods = false;
bool lines = false;
UT_Regexp *pattern = nullptr;

// The hits of one method's lines, sorted by line.
struct LineCounts {
    std::vector<uint16_t> lines;
    std::vector<uint32_t> hits; // added to atomically
};

// A method record's client words: [0] entries, [1] exits (added to
// atomically), [2] its LineCounts (set before the class is handed back, read
// only afterwards).
const int ENTRIES = 0;
const int EXITS = 1;
const int LINES = 2;

// Classes load on many threads while the class-file library serves one at a
// time: this lock serialises every use of the library and guards the
// rewritten methods and the statistics below.
std::mutex rewriteLock;
std::vector<AG_HashedMethod *> rewritten;
unsigned long classesSeen = 0;
unsigned long classesRewritten = 0;
unsigned long classesRefused = 0;
int64_t hookNanos = 0;

// The methods each thread is in, innermost last (the events of the rewritten
// code come on the thread that runs it).
thread_local std::vector<const OVAPI_Method *> inside;

const char *intern(const char *text)
{
    return AG_HashString(text);
}

// The records of one class and its methods, added to the agent's tables under
// agent lock 0 (the tables take no lock of their own).
struct Records {
    AG_HashedClass *cls = nullptr;
    std::vector<AG_HashedMethod *> methods;
};

AG_HashedMethod *methodRecord(Records &r, const char *name, const char *signature)
{
    AG_HashedMethod *m = new AG_HashedMethod();
    m->set_vmid((vmid_)m);
    m->data.name = const_cast<char *>(intern(name));
    m->data.signature = const_cast<char *>(intern(signature));
    m->data.declaringClass = &r.cls->data;
    r.methods.push_back(m);
    return m;
}

void addRecords(Records &r)
{
    r.cls->data.methodCount = int32_t(r.methods.size());
    r.cls->data.methods = new OVAPI_Method *[r.methods.size() + 1];
    AG_Lock(__FILE__, __LINE__, AG_LOCK_AGENT);
    r.cls->data.classId = AG_CreateClassID();
    AG_AddHashedClass(r.cls);
    for (size_t k = 0; k < r.methods.size(); ++k) {
        r.methods[k]->data.methodId = AG_CreateMethodID();
        r.cls->data.methods[k] = &r.methods[k]->data;
        AG_AddHashedMethod(r.methods[k]);
    }
    AG_UnLock(__FILE__, __LINE__, AG_LOCK_AGENT);
}

// A push of an int: bipush, sipush or ldc_w of an Integer of the pool.
HY_Instruction pushInt(HY_ConstantPool &pool, int v)
{
    if (v >= -128 && v <= 127) {
        HY_Instruction i(opc_bipush);
        i.setSignedOperand(1, v);
        return i;
    }
    if (v >= -32768 && v <= 32767) {
        HY_Instruction i(opc_sipush);
        i.setSignedOperand(1, v);
        return i;
    }
    HY_Instruction i(opc_ldc_w);
    i.setUnsignedOperand(1, pool.getConstantInteger(v));
    return i;
}

HY_Instruction invokeStatic(uint16_t index)
{
    HY_Instruction i(opc_invokestatic);
    i.setUnsignedOperand(1, index);
    return i;
}

// Rewrites every method with code; false when the class is left as it was.
bool instrument(HY_ClassInfo &c, Records &r)
{
    const char *bci = AG_GetOVAPIInterface()->GetHYLAClass();
    HY_ConstantPool &pool = c.getConstantPool();
    uint16_t entry = pool.getConstantMethodref(bci, "methodEntry0", "(J)V");
    uint16_t exit = pool.getConstantMethodref(bci, "methodExit0", "(J)V");
    uint16_t exception = pool.getConstantMethodref(bci, "methodExitException0", "(J)V");
    uint16_t line = lines ? pool.getConstantMethodref(bci, "lineExecute0", "(I)V") : 0;
    HY_Vector::Enumeration *ms = c.getMethods();
    while (ms->hasMoreElements()) {
        HY_MethodInfo *m = static_cast<HY_MethodInfo *>(ms->nextElement());
        if (!m->hasCode())
            continue;
        HY_Code *code = m->getCode();
        AG_HashedMethod *record = methodRecord(r, m->getName(), m->getSignature().getUtf8());
        uint16_t self = pool.getConstantLong(int64_t(intptr_t(record)));
        HY_Instruction load(opc_ldc2_w);
        load.setUnsignedOperand(1, self);
        HY_LinkList call;
        HY_Instruction enter = invokeStatic(entry);
        call.append(&load);
        call.append(&enter);
        code->addBefore(call);
        HY_Instruction leave = invokeStatic(exit);
        HY_LinkList callExit;
        callExit.append(&load);
        callExit.append(&leave);
        code->addAfter(callExit);
        if (!m->isConstructor() && strcmp(m->getName(), HY_MethodInfo::INIT_METHOD_NAME) != 0) {
            HY_Instruction thrown = invokeStatic(exception);
            HY_Instruction rethrow(opc_athrow);
            HY_LinkList handler;
            handler.append(&load);
            handler.append(&thrown);
            handler.append(&rethrow);
            code->addCatchAll(handler);
        }
        // The entry call runs once: jumps back to pc 0 land after it.
        code->setInitialOffset(load.getWriteLength() + enter.getWriteLength());
        if (lines && code->hasLineNumberTable()) {
            std::map<uint32_t, uint16_t> starts;
            HY_List::Enumeration *e = code->getLineNumberTable()->getEnumeration();
            while (e->hasMoreElements()) {
                auto *x = static_cast<HY_LineNumberTable::Entry *>(e->nextElement());
                starts[x->startPC] = x->lineNumber;
            }
            LineCounts *counts = new LineCounts();
            const HY_LinkList &list = code->getInstructionList();
            HY_Instruction callLine = invokeStatic(line);
            for (HY_LinkList::Node *n = list.getHeadLinkNode(); n != nullptr;
                 n = n == list.getTailNode() ? nullptr : n->getNextNode()) {
                HY_Instruction *i = static_cast<HY_Instruction *>(n->getContent());
                auto at = starts.find(i->getPC());
                if (at == starts.end())
                    continue;
                HY_Instruction push = pushInt(pool, at->second);
                HY_LinkList lineCall;
                lineCall.append(&push);
                lineCall.append(&callLine);
                i->addBefore(lineCall);
                counts->lines.push_back(at->second);
            }
            std::sort(counts->lines.begin(), counts->lines.end());
            counts->lines.erase(std::unique(counts->lines.begin(), counts->lines.end()),
                                counts->lines.end());
            counts->hits.assign(counts->lines.size(), 0);
            record->data.clientWords[LINES] = intptr_t(counts);
        }
        // Two words for the record's long, with the exception under it in the
        // handler; the library leaves max stack to whoever inserts.
        code->setMaxStack(uint16_t(std::max(code->getMaxStack() + 2, 3)));
    }
    return c.checkCodeOffsets();
}

bool isApplicationClass(const HY_ClassInfo &c)
{
    const char *name = c.getName();
    if (c.isSystemClass() || strncmp(name, "com/orvane/", 11) == 0)
        return false;
    return pattern == nullptr || UT_RegexpMatch(pattern, name) != 0;
}

} // namespace

bool configure(const char *kinds, const char *classes, std::string &why)
{
    methods = lines = false;
    std::string list = kinds != nullptr ? kinds : "";
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string kind =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (kind == "methods") {
            methods = true;
        } else if (kind == "lines") {
            lines = true;
        } else {
            why = "unknown -ov_client_bci kind \"" + kind + "\" (want methods, lines)";
            methods = lines = false;
            return false;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Lines are counted per method: the method events come with them.
    methods = methods || lines;
    if (classes != nullptr)
        pattern = UT_RegexpMakeExpr(classes, 0);
    return true;
}

bool enabled()
{
    return methods;
}

bool countsLines()
{
    return lines;
}

void rewrite(AG_ClassBytes *bytes)
{
    if (!methods || bytes == nullptr || bytes->bytes == nullptr || bytes->length <= 0)
        return;
    std::lock_guard<std::mutex> hold(rewriteLock);
    int64_t started = UT_GetCurrentThreadTime();
    ++classesSeen;
    // The library's failures end at this recovery point; the class object and
    // the records live outside the calls that can fail.
    HY_ClassInfo *c = new HY_ClassInfo(bytes->length, (char *)bytes->bytes, false);
    Records *r = new Records();
    jmp_buf env;
    jmp_buf *previous = HY_SetjmpEnv(&env);
    volatile bool done = false;
    if (setjmp(env) == 0) {
        if (isApplicationClass(*c)) {
            r->cls = new AG_HashedClass();
            r->cls->set_vmid((vmid_)r->cls);
            r->cls->data.name = const_cast<char *>(intern(c->getName()));
            if (instrument(*c, *r)) {
                uint32_t length = c->getWriteLength();
                unsigned char *fresh = (unsigned char *)bytes->allocate(length);
                if (fresh != nullptr) {
                    c->write(length, (char *)fresh);
                    bytes->newBytes = fresh;
                    bytes->newLength = int32_t(length);
                    done = true;
                }
            } else {
                ++classesRefused;
            }
        }
        HY_SetjmpEnv(previous);
    } else {
        HY_SetjmpEnv(previous);
        ++classesRefused;
    }
    if (done) {
        addRecords(*r);
        rewritten.insert(rewritten.end(), r->methods.begin(), r->methods.end());
        ++classesRewritten;
    } else {
        // Records of a class handed back unchanged are never called.
        for (AG_HashedMethod *m : r->methods) {
            delete reinterpret_cast<LineCounts *>(m->data.clientWords[LINES]);
            delete m;
        }
        delete r->cls;
    }
    delete r;
    delete c;
    hookNanos += UT_GetCurrentThreadTime() - started;
}

void methodEntry(const OVAPI_Method *m)
{
    if (m == nullptr)
        return;
    __atomic_add_fetch(&const_cast<OVAPI_Method *>(m)->clientWords[ENTRIES], 1, __ATOMIC_RELAXED);
    inside.push_back(m);
}

void methodExit(const OVAPI_Method *m)
{
    if (m == nullptr)
        return;
    __atomic_add_fetch(&const_cast<OVAPI_Method *>(m)->clientWords[EXITS], 1, __ATOMIC_RELAXED);
    // Frames that an exception left without their exit event go with it.
    auto at = std::find(inside.rbegin(), inside.rend(), m);
    if (at != inside.rend())
        inside.erase(std::next(at).base(), inside.end());
}

void line(int32_t number)
{
    if (inside.empty())
        return;
    LineCounts *counts = reinterpret_cast<LineCounts *>(inside.back()->clientWords[LINES]);
    if (counts == nullptr)
        return;
    auto at = std::lower_bound(counts->lines.begin(), counts->lines.end(), uint16_t(number));
    if (at != counts->lines.end() && *at == uint16_t(number))
        __atomic_add_fetch(&counts->hits[size_t(at - counts->lines.begin())], 1u, __ATOMIC_RELAXED);
}

namespace {

std::vector<const OVAPI_Method *> calledMethods()
{
    std::lock_guard<std::mutex> hold(rewriteLock);
    std::vector<const OVAPI_Method *> out;
    for (const AG_HashedMethod *m : rewritten)
        if (__atomic_load_n(&m->data.clientWords[ENTRIES], __ATOMIC_RELAXED) > 0)
            out.push_back(&m->data);
    return out;
}

std::string nameOf(const OVAPI_Method *m)
{
    return std::string(m->declaringClass->name) + "." + m->name + m->signature;
}

} // namespace

void writeSections(UT_SFFile *file)
{
    if (!methods)
        return;
    std::vector<const OVAPI_Method *> called = calledMethods();
    UT_SFStartSection(file, "methods", int32_t(called.size()), 0);
    for (const OVAPI_Method *m : called) {
        UT_SFWriteString(file, m->declaringClass->name);
        UT_SFWriteString(file, m->name);
        UT_SFWriteString(file, m->signature);
        UT_SFWriteJint(file, int32_t(__atomic_load_n(&m->clientWords[ENTRIES], __ATOMIC_RELAXED)));
        UT_SFWriteJint(file, int32_t(__atomic_load_n(&m->clientWords[EXITS], __ATOMIC_RELAXED)));
    }
    if (!lines)
        return;
    UT_SFStartSection(file, "lines", int32_t(called.size()), 0);
    for (const OVAPI_Method *m : called) {
        const LineCounts *counts = reinterpret_cast<const LineCounts *>(m->clientWords[LINES]);
        UT_SFWriteString(file, m->declaringClass->name);
        UT_SFWriteString(file, m->name);
        UT_SFWriteString(file, m->signature);
        int32_t n = counts != nullptr ? int32_t(counts->lines.size()) : 0;
        UT_SFWriteJint(file, n);
        for (int32_t k = 0; k < n; ++k) {
            UT_SFWriteJint(file, counts->lines[size_t(k)]);
            UT_SFWriteJint(file,
                           int32_t(__atomic_load_n(&counts->hits[size_t(k)], __ATOMIC_RELAXED)));
        }
    }
}

void writeRecord(void (*writeLine)(const std::string &line))
{
    if (!methods)
        return;
    for (const OVAPI_Method *m : calledMethods()) {
        writeLine("calls " + nameOf(m) + " " +
                  std::to_string(__atomic_load_n(&m->clientWords[ENTRIES], __ATOMIC_RELAXED)) +
                  " " + std::to_string(__atomic_load_n(&m->clientWords[EXITS], __ATOMIC_RELAXED)));
        const LineCounts *counts = reinterpret_cast<const LineCounts *>(m->clientWords[LINES]);
        if (!lines || counts == nullptr)
            continue;
        std::string text = "lines " + nameOf(m);
        for (size_t k = 0; k < counts->lines.size(); ++k)
            text += " " + std::to_string(counts->lines[k]) + ":" +
                    std::to_string(__atomic_load_n(&counts->hits[k], __ATOMIC_RELAXED));
        writeLine(text);
    }
}

std::string statistics()
{
    std::lock_guard<std::mutex> hold(rewriteLock);
    return "bci classes=" + std::to_string(classesSeen) +
           " rewritten=" + std::to_string(classesRewritten) +
           " refused=" + std::to_string(classesRefused) + " hook_ns=" + std::to_string(hookNanos);
}

} // namespace client_bci
