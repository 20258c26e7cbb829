// Set-up and tear-down of the library's heaps and pools.

#include "hyla.h"

#include "basicBlock.h"
#include "classInfo.h"
#include "instructionBranch.h"
#include "fixedSizeHeap.h"
#include "linkList.h"
#include "list.h"
#include "memoryBuffer.h"
#include "recovery.h"
#include "vector.h"

namespace hyla {

// Builds the shared heaps and pools of the library's classes once per process and takes them down
// once. initialize_hyla_dll() must come before any class-file object is made, and
// finalize_hyla_dll() after the last use. Two flags carry the state: initialized_dll rises at the
// end of set-up, tornDown at the start of teardown, and neither falls again. Containers and
// constructors elsewhere ask for them through the small query functions.
void bitSetEnumerationHeapInit();
void bitSetEnumerationHeapFini();
void signatureCacheReset();
extern unsigned long unusedNodes;
extern unsigned long liveListEnumerations;

namespace {
// Separate from initialized_dll so that destructors running during or after teardown can tell that
// the heaps are going or gone.
bool tornDown = false;
}

bool libraryInitialized()
{
    // Stays true after teardown; a caller that needs usable heaps must ask libraryTornDown() as
    // well.
    return initialized_dll;
}
bool libraryTornDown()
{
    return tornDown;
}

void requireInitialized(const char *file, int line)
{
    // Passes only between the end of set-up and the start of teardown. A class_init() that called
    // this would fail, because the flag is still false while the class_init() calls run.
    if (!initialized_dll || tornDown)
        HY_InternalError("initialized_dll", file, line);
}

} // namespace hyla

// Set once by initialize_hyla_dll and never cleared.
bool initialized_dll = false;

void initialize_hyla_dll(void)
{
    hyla::guarded([] {
        // A repeated call does nothing. That includes a call after finalize_hyla_dll(), so the
        // library cannot be set up a second time in one process.
        if (initialized_dll)
            return;
        // List nodes and containers come first, ahead of the classes built on them.
        // finalize_hyla_dll() runs exactly this sequence backwards, so a class added here needs
        // its class_fini() at the mirrored place there.
        HY_LinkList::Node::class_init();
        HY_LinkList::Enumeration::class_init();
        HY_LinkList::class_init();
        HY_List::Node::class_init();
        HY_Vector::class_init();
        HY_MemoryBuffer::class_init();
        hyla::bitSetEnumerationHeapInit();
        HY_ConstantClass::class_init();
        HY_ConstantDouble::class_init();
        HY_ConstantFieldref::class_init();
        HY_ConstantFloat::class_init();
        HY_ConstantInteger::class_init();
        HY_ConstantInterfaceMethodref::class_init();
        HY_ConstantLong::class_init();
        HY_ConstantMethodref::class_init();
        HY_ConstantNameAndType::class_init();
        HY_ConstantString::class_init();
        HY_ConstantUtf8::class_init();
        // The entries of the later class-file versions.
        HY_ConstantMethodHandle::class_init();
        HY_ConstantMethodType::class_init();
        HY_ConstantDynamic::class_init();
        HY_ConstantInvokeDynamic::class_init();
        HY_ConstantModule::class_init();
        HY_ConstantPackage::class_init();
        HY_ConstantPool::class_init();
        HY_ClassAttribute::class_init();
        HY_MemberAttribute::class_init();
        HY_CodeAttribute::class_init();
        HY_SourceFile::class_init();
        HY_Instruction::class_init();
        HY_InstructionBranch::class_init();
        HY_InstructionSwitch::class_init();
        HY_BasicBlock::class_init();
        // The heap for the entries is set up before the table class that uses them, and taken down
        // after it; the line number table below does the same.
        HY_ExceptionTable::entry_heap_init();
        HY_ExceptionTable::class_init();
        HY_LineNumberTable::entry_heap_init();
        HY_LineNumberTable::class_init();
        HY_Code::class_init();
        HY_ConstantValue::class_init();
        HY_MemberInfo::class_init();
        HY_FieldInfo::class_init();
        HY_MethodInfo::class_init();
        HY_ClassInfo::class_init();
        // Set last, so if a step above fails by exception the library does not count as
        // initialized.
        initialized_dll = true;
    });
}

void finalize_hyla_dll(void)
{
    hyla::guarded([] {
        // Also covers a second call and a call without set-up, either of which would otherwise run
        // the class_fini() calls on heaps that are not there.
        if (!initialized_dll || hyla::tornDown)
            return;
        // From here on no heap is trusted: containers that outlive the library
        // forget their nodes instead of walking memory that is about to go.
        hyla::signatureCacheReset();
        // Must precede the first class_fini(): pooled objects destroyed below may own containers,
        // and HY_Vector::removeAll() reads this flag to decide whether to delete its index. The
        // signature cache is reset before it, while containers still release their memory
        // normally.
        hyla::tornDown = true;
        HY_ClassInfo::class_fini();
        HY_MethodInfo::class_fini();
        HY_FieldInfo::class_fini();
        HY_MemberInfo::class_fini();
        HY_ConstantValue::class_fini();
        HY_Code::class_fini();
        HY_LineNumberTable::class_fini();
        HY_LineNumberTable::entry_heap_fini();
        HY_ExceptionTable::class_fini();
        HY_ExceptionTable::entry_heap_fini();
        HY_BasicBlock::class_fini();
        HY_InstructionSwitch::class_fini();
        HY_InstructionBranch::class_fini();
        HY_Instruction::class_fini();
        HY_SourceFile::class_fini();
        HY_CodeAttribute::class_fini();
        HY_MemberAttribute::class_fini();
        HY_ClassAttribute::class_fini();
        HY_ConstantPool::class_fini();
        HY_ConstantPackage::class_fini();
        HY_ConstantModule::class_fini();
        HY_ConstantInvokeDynamic::class_fini();
        HY_ConstantDynamic::class_fini();
        HY_ConstantMethodType::class_fini();
        HY_ConstantMethodHandle::class_fini();
        HY_ConstantUtf8::class_fini();
        HY_ConstantString::class_fini();
        HY_ConstantNameAndType::class_fini();
        HY_ConstantMethodref::class_fini();
        HY_ConstantLong::class_fini();
        HY_ConstantInterfaceMethodref::class_fini();
        HY_ConstantInteger::class_fini();
        HY_ConstantFloat::class_fini();
        HY_ConstantFieldref::class_fini();
        HY_ConstantDouble::class_fini();
        HY_ConstantClass::class_fini();
        hyla::bitSetEnumerationHeapFini();
        // Heaps of the basic containers go last, after the classes above that may hold such
        // containers.
        HY_MemoryBuffer::class_fini();
        HY_Vector::class_fini();
        HY_List::Node::class_fini();
        HY_LinkList::class_fini();
        HY_LinkList::Enumeration::class_fini();
        HY_LinkList::Node::class_fini();
    });
}

void HY_clearPools(void) {}
void HY_PrintHeaps(void) {}

unsigned long HY_CountLiveObjects(void)
{
    // Corrects the heaps' total by two counters kept elsewhere: with 120 elements in use, 20
    // unused nodes and 3 live list enumerations the result is 103. The arithmetic is unsigned, so
    // a passing wrap in the subtraction is undone by the addition.
    return FixedSizeHeap::totalInUse() - hyla::unusedNodes + hyla::liveListEnumerations;
}
