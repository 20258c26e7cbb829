// The link's lock: exclusion and re-entrance with threads contending for it, a
// waiter that goes on to sleep in the inner lock when the hold lasts, and the
// inner lock's exclusion kept for whoever enters it directly.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ovlinklock.h"

namespace {

// Stands for the JVM raw monitor: re-entrant, a waiter sleeps in it. It counts
// its holds and the threads waiting in lock(), and says when it is deleted.
class CountingLock : public OVLock {
public:
    explicit CountingLock(std::atomic<bool> *deleted = nullptr) : deleted(deleted) {}
    ~CountingLock() override
    {
        if (deleted != nullptr)
            *deleted = true;
    }
    void lock() override
    {
        ++waiting;
        mutex.lock();
        --waiting;
        ++entered;
    }
    void unlock() override
    {
        ++left;
        mutex.unlock();
    }

    std::atomic<int> waiting{0};
    std::atomic<long> entered{0};
    std::atomic<long> left{0};

private:
    std::recursive_mutex mutex;
    std::atomic<bool> *deleted;
};

// Waits, bounded, until the condition holds; false when it never did.
template <class Condition>
bool eventually(Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(LinkLock, ThreadsContendingForItAreKeptApartAndEachHoldHoldsTheInnerLock)
{
    auto *inner = new CountingLock();
    OVLinkLock lock(inner);
    const int threads = 8;
    const long rounds = 20000;
    long counter = 0; // guarded by lock, plain on purpose
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<long> nested{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&, t] {
            for (long r = 0; r < rounds; ++r) {
                lock.lock();
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                // A frame that nests in another (a holder starting another).
                const bool nest = (r + t) % 3 == 0;
                if (nest) {
                    lock.lock();
                    ++nested;
                }
                ++counter;
                inside.fetch_sub(1);
                if (nest)
                    lock.unlock();
                lock.unlock();
            }
        });
    for (std::thread &sender : senders)
        sender.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, threads * rounds);
    // Every hold, nested ones too, went through the inner lock and was given back.
    EXPECT_EQ(inner->entered.load(), threads * rounds + nested.load());
    EXPECT_EQ(inner->left.load(), inner->entered.load());
}

// A hold that lasts: the waiter stops spinning and sleeps in the inner lock,
// and has the lock once the holder gives it back. The holder took either the
// link lock or the inner lock directly (another user of the raw monitor).
TEST(LinkLock, AWaiterOnALongHoldSleepsInTheInnerLockAndHasTheLockOnceItIsFree)
{
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "the holder entered the inner lock directly"
                            : "the holder took the link lock");
        auto *inner = new CountingLock();
        OVLinkLock lock(inner);
        std::mutex step;
        std::condition_variable changed;
        bool release = false;
        std::atomic<bool> held{false};
        std::atomic<bool> waiterHas{false};
        std::thread holder([&] {
            OVLock *taken = direct ? static_cast<OVLock *>(inner) : &lock;
            taken->lock();
            held = true;
            std::unique_lock<std::mutex> guard(step);
            changed.wait(guard, [&] { return release; });
            guard.unlock();
            taken->unlock();
        });
        ASSERT_TRUE(eventually([&] { return held.load(); }));
        std::thread waiter([&] {
            lock.lock();
            waiterHas = true;
            lock.unlock();
        });
        ASSERT_TRUE(eventually([&] { return inner->waiting.load() == 1; }))
            << "the waiter never went on to the inner lock";
        EXPECT_FALSE(waiterHas);
        {
            std::lock_guard<std::mutex> guard(step);
            release = true;
        }
        changed.notify_all();
        holder.join();
        waiter.join();
        EXPECT_TRUE(waiterHas);
        // The lock is free again, and a thread that spun out gave no claim back
        // that it did not hold: the next one takes it at once.
        lock.lock();
        lock.unlock();
        EXPECT_EQ(inner->left.load(), inner->entered.load());
    }
}

TEST(LinkLock, DeletesItsInnerLock)
{
    std::atomic<bool> deleted{false};
    {
        OVLinkLock lock(new CountingLock(&deleted));
        lock.lock();
        lock.unlock();
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}

} // namespace
