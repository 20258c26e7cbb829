// Set-up and tear-down of the library's heaps and pools.

#include "hyla.h"

#include "fixedSizeHeap.h"
#include "linkList.h"
#include "list.h"
#include "memoryBuffer.h"
#include "recovery.h"
#include "vector.h"

namespace hyla {

void bitSetEnumerationHeapInit();
void bitSetEnumerationHeapFini();
void signatureCacheReset();
extern unsigned long unusedNodes;
extern unsigned long liveListEnumerations;

namespace {
bool tornDown = false;
}

bool libraryInitialized() { return initialized_dll; }
bool libraryTornDown() { return tornDown; }

void requireInitialized(const char *file, int line) {
  if (!initialized_dll || tornDown) HY_InternalError("initialized_dll", file, line);
}

}  // namespace hyla

// Set once by initialize_hyla_dll and never cleared.
bool initialized_dll = false;

void initialize_hyla_dll(void) {
  hyla::guarded([] {
    if (initialized_dll) return;
    HY_LinkList::Node::class_init();
    HY_LinkList::Enumeration::class_init();
    HY_LinkList::class_init();
    HY_List::Node::class_init();
    HY_Vector::class_init();
    HY_MemoryBuffer::class_init();
    hyla::bitSetEnumerationHeapInit();
    initialized_dll = true;
  });
}

void finalize_hyla_dll(void) {
  hyla::guarded([] {
    if (!initialized_dll || hyla::tornDown) return;
    // From here on no heap is trusted: containers that outlive the library
    // forget their nodes instead of walking memory that is about to go.
    hyla::signatureCacheReset();
    hyla::tornDown = true;
    hyla::bitSetEnumerationHeapFini();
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

unsigned long HY_CountLiveObjects(void) {
  return FixedSizeHeap::totalInUse() - hyla::unusedNodes + hyla::liveListEnumerations;
}
