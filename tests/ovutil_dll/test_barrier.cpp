// The process-wide barrier, judged by the processor itself: two threads each
// store to a word of their own and then load the other's (the store-buffer
// test). One side orders its store and load with a compiler barrier only, the
// other calls UT_ProcessBarrier between them; then in every round at least one
// of the two must see the other's store.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ut_barrier.h"

namespace {

struct Round {
    std::atomic<int> cheapWord{0};
    std::atomic<int> rareWord{0};
    int cheapSaw = 0;
    int rareSaw = 0;
};

} // namespace

TEST(ProcessBarrier, AnotherThreadsStoreAndLoadStayInOrder)
{
    if (UT_ProcessBarrierAvailable() == 0)
        GTEST_SKIP() << "the system offers this process no barrier";
    EXPECT_NE(UT_ProcessBarrierAvailable(), 0) << "the answer stays the same";

    const int rounds = 20000;
    static Round round[rounds];
    // Each side waits for the round to open, so both run it at once.
    std::atomic<int> opened{-1};
    std::atomic<int> cheapDone{-1};
    std::thread cheap([&] {
        for (int i = 0; i < rounds; i++) {
            while (opened.load(std::memory_order_acquire) < i) {
            }
            round[i].cheapWord.store(1, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            round[i].cheapSaw = round[i].rareWord.load(std::memory_order_relaxed);
            cheapDone.store(i, std::memory_order_release);
        }
    });
    int neither = 0;
    for (int i = 0; i < rounds; i++) {
        opened.store(i, std::memory_order_release);
        round[i].rareWord.store(1, std::memory_order_relaxed);
        UT_ProcessBarrier();
        round[i].rareSaw = round[i].cheapWord.load(std::memory_order_relaxed);
        while (cheapDone.load(std::memory_order_acquire) < i) {
        }
        if (round[i].cheapSaw == 0 && round[i].rareSaw == 0)
            neither++;
    }
    cheap.join();
    EXPECT_EQ(neither, 0) << "rounds in which neither thread saw the other's store";
}
