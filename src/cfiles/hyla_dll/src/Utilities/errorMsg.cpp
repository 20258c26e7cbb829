// Failed checks, the recovery point and the warning and error records.

#include "errorMsg.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "collection.h"
#include "enumeration.h"
#include "fixedSizeHeap.h"
#include "recovery.h"
#include "ut_io.h"

#define HY_ERRORMSG_SOURCE "Utilities\\errorMsg"

int hyla_debug_level = 0;

namespace hyla {

HY_THREAD_STATE int callDepth = 0;

namespace {

// Class files arrive on many JVM threads, so each thread registers its own
// recovery point.
HY_THREAD_STATE jmp_buf *recoveryPoint = nullptr;

// A newest-first list of records whose nodes and enumerations are plain heap
// objects, not the library's pooled list nodes: the records outlive
// finalize_hyla_dll, which takes the pools' heaps away, and a caller may still
// ask for them afterwards.
class RecordList : public HY_Collection {
    struct Node {
        HY_ErrorMsg *record;
        Node *next;
    };

public:
    class Walk : public HY_Enumeration {
    public:
        explicit Walk(RecordList *list) : HY_Enumeration(list), list(list), current(list->head) {}
        bool hasMoreElements() override { return current != nullptr; }
        void *peekNextElement() override { return current != nullptr ? current->record : nullptr; }
        void *nextElement() override
        {
            if (current == nullptr)
                return nullptr;
            HY_ErrorMsg *m = current->record;
            current = current->next;
            return m;
        }
        void setToStart() override { current = list->head; }

    private:
        RecordList *list;
        const Node *current;
    };

    void finalize() override {}
    void prepend(HY_ErrorMsg *m)
    {
        head = new Node{m, head};
        ++count;
    }
    HY_ErrorMsg *first() const { return head != nullptr ? head->record : nullptr; }
    HY_ErrorMsg *removeFirst()
    {
        Node *n = head;
        if (n == nullptr)
            return nullptr;
        head = n->next;
        --count;
        HY_ErrorMsg *m = n->record;
        delete n;
        return m;
    }
    // The list owns every enumeration it hands out, for as long as it lives.
    HY_Enumeration *getEnumeration()
    {
        walks.push_back(nullptr);
        Walk *w = new Walk(this);
        walks.back() = w;
        return w;
    }

private:
    Node *head = nullptr;
    std::vector<Walk *> walks;
};

// The record heap and the two record lists exist from load on and are never
// destroyed: JVM threads may still record while the process exits, and the
// records stay readable after finalize_hyla_dll.
struct Records {
    FixedSizeHeap *heap;
    RecordList *warnings;
    RecordList *errors;
    Records()
        : heap(new FixedSizeHeap(sizeof(HY_ErrorMsg), 10, 10)), warnings(new RecordList()),
          errors(new RecordList())
    {}
};

Records &records()
{
    static Records *r = new Records();
    return *r;
}

// Made when the library is loaded.
const bool recordsMade = (records(), true);

// The utility library's formatted output writes each message whole, so lines
// of different threads never mix.
void printDebug(const char *format, int code, const char *text, const char *file, int line)
{
    if (hyla_debug_level == 0)
        return;
    UT_fprintf(stderr, format, code, file, line, text);
    fflush(stderr);
}

} // namespace

[[noreturn]] void leaveFailedCall()
{
    jmp_buf *env = recoveryPoint;
    if (env == nullptr) {
        UT_fprintf(stderr, "%s", "Unrecoverable Orvane error, exiting.\n");
        fflush(stderr);
        exit(1);
    }
    recoveryPoint = nullptr;
    longjmp(*env, 1);
}

void printInternalError(const char *condition, const char *file, int line)
{
    UT_fprintf(stderr, "Internal Orvane HYLA error (%s) at (%s:%d)\n", condition, file, line);
    fflush(stderr);
}

void recoverableError(int code, const char *text, const char *file, int line)
{
    printDebug("DBG: HYLA - Error occured (%d) at (%s:%d): %s\n", code, text, file, line);
    HY_AddError(code, text);
}

void recordedWarning(int code, const char *text, const char *file, int line)
{
    printDebug("DBG: HYLA - Warning occured (%d) at (%s:%d): %s\n", code, text, file, line);
    HY_AddWarning(code, text);
}

} // namespace hyla

using hyla::guarded;

jmp_buf *HY_SetjmpEnv(jmp_buf *env)
{
    jmp_buf *previous = hyla::recoveryPoint;
    hyla::recoveryPoint = env;
    return previous;
}

void HY_ErrorDetected(void)
{
    if (hyla::callDepth > 0)
        throw hyla::HY_CheckFailure();
    hyla::leaveFailedCall();
}

void HY_InternalError(const char *condition, const char *file, int line)
{
    hyla::printInternalError(condition, file, line);
    HY_ErrorDetected();
}

void HY_AssertFailed(const char *condition, const char *file, int line)
{
    if (hyla_debug_level != 0) {
        UT_fprintf(stderr, "DBG: HYLA - Assert failed (%s) at (%s:%d)\n", condition, file, line);
        fflush(stderr);
    }
    HY_ErrorDetected();
}

int HY_SetDebugLevel(int level)
{
    hyla_debug_level = level;
    return level;
}

namespace {

void addRecord(hyla::RecordList *list, int code, const char *text)
{
    hyla::Records &r = hyla::records();
    HY_ErrorMsg *m = static_cast<HY_ErrorMsg *>(r.heap->getElement());
    m->code = code;
    m->text = text;
    try {
        list->prepend(m);
    } catch (...) {
        r.heap->putElement(m);
        throw;
    }
}

HY_ErrorMsg lastRecord(hyla::RecordList *list, const char *condition, int line)
{
    if (list->isEmpty())
        HY_InternalError(condition, HY_ERRORMSG_SOURCE, line);
    return *list->first();
}

HY_ErrorMsg clearRecord(hyla::RecordList *list, const char *condition, int line)
{
    if (list->isEmpty())
        HY_InternalError(condition, HY_ERRORMSG_SOURCE, line);
    HY_ErrorMsg *m = list->removeFirst();
    HY_ErrorMsg copy = *m;
    hyla::records().heap->putElement(m);
    return copy;
}

} // namespace

void HY_AddWarning(int warnno, const char *text)
{
    HY_CHECK_INTERNAL(warnno > 0, "warnno > 0", HY_ERRORMSG_SOURCE);
    addRecord(hyla::records().warnings, warnno, text);
}

void HY_AddError(int err, const char *text)
{
    HY_CHECK_INTERNAL(err < 0, "err < 0", HY_ERRORMSG_SOURCE);
    addRecord(hyla::records().errors, err, text);
}

int HY_HasWarning(void)
{
    return hyla::records().warnings->isEmpty() ? 0 : 1;
}
int HY_HasError(void)
{
    return hyla::records().errors->isEmpty() ? 0 : 1;
}

HY_ErrorMsg HY_GetLastWarning(void)
{
    return guarded(
        [] { return lastRecord(hyla::records().warnings, "HY_HasWarning()", __LINE__); });
}

HY_ErrorMsg HY_GetLastError(void)
{
    return guarded([] { return lastRecord(hyla::records().errors, "HY_HasError()", __LINE__); });
}

HY_ErrorMsg HY_ClearLastWarning(void)
{
    return guarded(
        [] { return clearRecord(hyla::records().warnings, "HY_HasWarning()", __LINE__); });
}

HY_ErrorMsg HY_ClearLastError(void)
{
    return guarded([] { return clearRecord(hyla::records().errors, "HY_HasError()", __LINE__); });
}

HY_Enumeration &HY_GetWarning()
{
    return guarded(
        []() -> HY_Enumeration & { return *hyla::records().warnings->getEnumeration(); });
}

HY_Enumeration &HY_GetError()
{
    return guarded([]() -> HY_Enumeration & { return *hyla::records().errors->getEnumeration(); });
}
