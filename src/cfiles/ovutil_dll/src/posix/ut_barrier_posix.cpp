// The process-wide memory barrier: the kernel's private expedited membarrier,
// which interrupts every processor that runs a thread of the process.

#include "ut_barrier.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

pthread_once_t registerOnce = PTHREAD_ONCE_INIT;
// Written once inside pthread_once, which orders it before every later reader.
bool available = false;

long membarrier(int command)
{
    return syscall(SYS_membarrier, command, 0, 0);
}

void registerProcess()
{
    long commands = membarrier(MEMBARRIER_CMD_QUERY);
    available = commands >= 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
                membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

} // namespace

UT_API int UT_ProcessBarrierAvailable(void)
{
    pthread_once(&registerOnce, registerProcess);
    return available ? 1 : 0;
}

UT_API void UT_ProcessBarrier(void)
{
    if (UT_ProcessBarrierAvailable() == 0) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return;
    }
    // A child forked from the registered process registers again.
    if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
        (membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) != 0 ||
         membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0))
        std::atomic_thread_fence(std::memory_order_seq_cst);
}
